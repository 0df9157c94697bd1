/*
 * Stores a byte stream in a linked list of 4072-byte nodes: appends fill write_node at the tail,
 * reads advance the head node's read index. A node returns to the shared free list once its whole
 * data area has been written and read, or when the queue is cleared; a partly filled node that has
 * been read out stays at the head, because appends may still go to it. Two byte counts follow
 * every append, read and release, so that space and availability need no walk. The lock covers the
 * free list alone, not the queues.
 */
#include "runtime/data_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/report.h"
#include "runtime/string_buffer.h"

static_assert(sizeof(private_socket_queue_buffer) == 4088, "a node is its 16-byte header and 4072 data bytes");

namespace {

using node = private_socket_queue_buffer;
constexpr int32_t node_bytes = node::data_size;

// The free list is shared by the main thread's sockets and the worker threads'
// HTTP clients. Constant-initialised, so queues may be used during static
// construction and destruction.
struct free_list {
  std::mutex lock;
  node *top = nullptr;
  int64_t resting = 0;
  int64_t allocated = 0;
};

free_list nodes;

void report_socket(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_socket);
}

node *pop_free_node() {
  std::lock_guard<std::mutex> guard(nodes.lock);
  node *n = nodes.top;
  if (n != nullptr) {
    nodes.top = n->next;
    nodes.resting--;
  }
  return n;
}

node *allocate_node() {
  // The heap call runs outside the lock, so that a slow allocation does not hold up other threads;
  // the lock is taken only for the count.
  node *n = static_cast<node *>(std::malloc(sizeof(node)));
  if (n != nullptr) {
    std::lock_guard<std::mutex> guard(nodes.lock);
    nodes.allocated++;
  }
  return n;
}

}  // namespace

node *private_socket_queue_buffer::get_buffer() {
  node *n = pop_free_node();
  if (n == nullptr) n = allocate_node();
  if (n == nullptr) return nullptr;
  // Both sources need this reset: a recycled node still has the counts of its last use, and a new
  // one is uninitialised. Data past the first byte stays stale, so readers must stop at used.
  n->used = 0;
  n->read = 0;
  n->next = nullptr;
  n->data[0] = 0;
  return n;
}

void private_socket_queue_buffer::release_list(node **location) {
  if (location == nullptr || *location == nullptr) return;
  node *first = *location;
  node *last = first;
  int64_t count = 1;
  // The chain still belongs to the caller, so its end is found before locking; the lock then
  // covers only a splice of constant length.
  while (last->next != nullptr) {
    last = last->next;
    count++;
  }
  *location = nullptr;
  std::lock_guard<std::mutex> guard(nodes.lock);
  last->next = nodes.top;
  nodes.top = first;
  nodes.resting += count;
}

void private_socket_queue_buffer::release_chain(node **location) {
  release_list(location);
}

int64_t private_socket_queue_buffer::free_node_count() {
  std::lock_guard<std::mutex> guard(nodes.lock);
  return nodes.resting;
}

int64_t private_socket_queue_buffer::allocated_node_count() {
  std::lock_guard<std::mutex> guard(nodes.lock);
  return nodes.allocated;
}

krel_data_queue::krel_data_queue(int32_t node_limit) : node_limit(node_limit) {}

krel_data_queue::~krel_data_queue() {
  clear();
}

int krel_data_queue::try_create_new_buffer() {
  // With a limit of 2, the third node is refused and full is set; a limit of 0 or below never
  // refuses here.
  if (node_limit >= 1 && node_count >= node_limit) {
    full = 1;
    return 0;
  }
  node *n = node::get_buffer();
  if (n == nullptr) {
    notify_hook(
        "Error in krel_data_queue::try_create_new_buffer(), memory allocation fail in "
        "private_socket_queue_buffer::get_buffer().",
        krel_log_hardfail, krel_fac_socket);
    return 0;
  }
  write_node = n;
  full = 0;
  if (tail != nullptr) {
    tail->next = n;
  } else {
    head = n;
  }
  tail = n;
  node_count++;
  return 1;
}

int krel_data_queue::append_byte(unsigned char byte) {
  if (write_node == nullptr && !try_create_new_buffer()) return 0;
  write_node->data[write_node->used++] = static_cast<char>(byte);
  // A full node stops being the write node at once, so a non-null write_node has room for at least
  // one byte; the next append opens a new node.
  if (write_node->used >= node_bytes) write_node = nullptr;
  stored_bytes++;
  unread_bytes++;
  return 1;
}

// Fills node by node with block copies; the result equals appending byte by byte
// and stopping at the first refusal.
int krel_data_queue::append_bytes(const void *bytes, int count) {
  if (count <= 0) return 0;
  if (bytes == nullptr) {
    report_socket("Error in krel_data_queue::append_bytes(), NULL data.", krel_log_sanity);
    return 0;
  }
  const char *source = static_cast<const char *>(bytes);
  int stored = 0;
  // 5000 bytes into an empty queue go as 4072 into the first node and 928 into a second. With a
  // limit of 1 the loop ends after 4072, and only those are counted.
  while (stored < count) {
    if (write_node == nullptr && !try_create_new_buffer()) break;
    int take = std::min(node_bytes - write_node->used, count - stored);
    std::memcpy(write_node->data + write_node->used, source + stored, static_cast<size_t>(take));
    write_node->used += take;
    stored += take;
    if (write_node->used >= node_bytes) write_node = nullptr;
  }
  stored_bytes += stored;
  unread_bytes += stored;
  return stored;
}

int krel_data_queue::append_text(const char *text) {
  if (text == nullptr) {
    report_socket("Error in krel_data_queue::append_text(), NULL text.", krel_log_sanity);
    return 0;
  }
  size_t length = std::strlen(text);
  int stored = 0;
  // A text longer than one call can count goes in int-sized pieces.
  while (length > 0) {
    int piece = static_cast<int>(std::min<size_t>(length, static_cast<size_t>(INT32_MAX)));
    int done = append_bytes(text, piece);
    stored = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(stored) + done, INT32_MAX));
    // A short count means the queue refused; going on with the next piece would leave a gap in the
    // text.
    if (done < piece) break;
    text += piece;
    length -= static_cast<size_t>(piece);
  }
  return stored;
}

// A head node read empty holds nothing to read; nodes behind it would mean a damaged
// list, which the caller's warning reports.
bool krel_data_queue::head_drained(const char *warning) const {
  // Needs a non-null head; callers test that first.
  if (head->read < head->used) return false;
  if (head->next != nullptr) report_socket(warning, krel_log_sanity);
  return true;
}

void krel_data_queue::release_head() {
  node *n = head;
  head = n->next;
  if (write_node == n) write_node = nullptr;
  if (tail == n) tail = nullptr;
  // The consumed bytes leave stored_bytes only here, with their node, which is why reading part of
  // a node frees no space under the limit.
  stored_bytes -= n->used;
  unread_bytes -= n->used - n->read;
  // Cut off from the queue first, since release_list takes the whole chain that follows.
  n->next = nullptr;
  node::release_list(&n);
  node_count--;
  // One node fewer means that a bounded queue can take a new one again.
  full = 0;
}

int krel_data_queue::read_block(void *destination, int n) {
  if (n <= 0 || head == nullptr) return 0;
  if (destination == nullptr) {
    report_socket("Error in krel_data_queue::read_block(), NULL destination.", krel_log_sanity);
    return 0;
  }
  if (head_drained("Warning in krel_data_queue::read_block(), top buffer empty in list of other buffers.")) return 0;
  char *out = static_cast<char *>(destination);
  int copied = 0;
  while (copied < n && head != nullptr) {
    node *h = head;
    int take = std::min(h->used - h->read, n - copied);
    std::memcpy(out + copied, h->data + h->read, static_cast<size_t>(take));
    h->read += take;
    unread_bytes -= take;
    copied += take;
    // Compared with the node's capacity, not with used: only a node that can take no more bytes
    // may go. Reading 4500 of 5000 bytes takes 4072, releases the first node, then takes 428 from
    // the second, which stays.
    if (h->read >= node_bytes) {
      release_head();
    } else if (h->read >= h->used) {
      if (h->next != nullptr) {
        report_socket("Warning in krel_data_queue::read_block(), more buffers in list than expected.", krel_log_sanity);
      }
      break;
    }
  }
  return copied;
}

int krel_data_queue::get_available_bytes() {
  if (head == nullptr) return 0;
  if (head_drained("Warning in krel_data_queue::get_available_bytes(), top buffer empty in list of other buffers."))
    return 0;
  return static_cast<int>(std::min<int64_t>(unread_bytes, INT32_MAX));
}

int krel_data_queue::get_remaining_space() {
  if (node_limit < 0) return -1;
  // With a limit of 2 and 5000 bytes stored, 8144 - 5000 = 3144 remain; once the first node is
  // released, 928 are stored and 7216 remain.
  const int64_t space = static_cast<int64_t>(node_limit) * node_bytes - stored_bytes;
  if (space < 0) {
    report_socket("Warning in krel_data_queue::get_remaining_space(), negative available space?", krel_log_sanity);
    return 0;
  }
  return static_cast<int>(std::min<int64_t>(space, INT32_MAX));
}

int krel_data_queue::is_empty() {
  // A single node read to its end also counts as empty, since it is kept for further appends.
  return head == nullptr || (head->next == nullptr && head->read >= head->used);
}

void krel_data_queue::clear() {
  // This also nulls head; the other pointers and counts must follow, or an append would write into
  // a node that is already on the free list.
  node::release_list(&head);
  write_node = nullptr;
  tail = nullptr;
  node_count = 0;
  full = 0;
  stored_bytes = 0;
  unread_bytes = 0;
}

int krel_data_queue::copy_text_without_remove(krel_string_buffer &buffer) {
  if (head == nullptr) return 1;
  if (head_drained(
          "Warning in krel_data_queue::copy_text_without_remove(), top buffer empty in list of other buffers."))
    return 0;
  static const char *const dest_full = "Warning in krel_data_queue::copy_text_without_remove(), dest buffer full.";
  // The returns above leave the buffer's earlier text in place; those below leave the part copied
  // so far.
  buffer.clear();
  for (node *n = head; n != nullptr; n = n->next) {
    for (int32_t i = n->read; i < n->used; i++) {
      char c = n->data[i];
      if (c == 0) {
        report_socket("Warning in krel_data_queue::copy_text_without_remove(), bailing on data zero.", krel_log_sanity);
        return 0;
      }
      if (buffer.is_full()) {
        report_socket(dest_full, krel_log_sanity);
        return 0;
      }
      buffer.append_char(c);
      // Text that exactly fills the buffer is answered with 0 too, even when no byte is left to
      // copy.
      if (buffer.is_full()) {
        report_socket(dest_full, krel_log_sanity);
        return 0;
      }
    }
  }
  return 1;
}

// For "ab\ncd" the first call stores "ab" and gives 2, the second stores "cd" and gives 2. An
// empty line gives 0, as does an empty queue.
int krel_data_queue::get_line(krel_string_buffer &buffer) {
  if (head == nullptr) return 0;
  if (head_drained("Warning in krel_data_queue::get_line(), top buffer empty in list of other buffers.")) return 0;
  buffer.clear();
  int count = 0;
  while (head != nullptr && head->read < head->used) {
    node *h = head;
    // The byte is taken out before the node may be released, because another thread can reuse the
    // node from then on.
    char c = h->data[h->read++];
    unread_bytes--;
    bool stop_after_byte = false;
    if (h->read >= node_bytes) {
      release_head();
    } else if (h->read >= h->used && h->next != nullptr) {
      report_socket("Warning in krel_data_queue::get_line(), more buffers in list than expected.", krel_log_sanity);
      stop_after_byte = true;
    }
    if (c == '\n') return count;
    count++;
    if (!buffer.is_full()) buffer.append_char(c);
    // The byte that fills the buffer ends the call; the rest of the line stays queued and comes
    // out as the next line.
    if (buffer.is_full()) {
      report_socket("Warning in krel_data_queue::get_line(), dest buffer full.", krel_log_sanity);
      return count;
    }
    if (stop_after_byte) return count;
  }
  return count;
}
