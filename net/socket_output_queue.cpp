/*
 * Keeps a first-in, first-out chain of buffers in which head, tail, count and bytes must change
 * together: an empty queue has both pointers null and both totals zero. Loose bytes are copied
 * into the last buffer, while whole buffers are linked in as they are.
 */
#include "net/socket_output_queue.h"

krel_socket_output_queue::~krel_socket_output_queue() {
  clear();
}

int krel_socket_output_queue::append(const void *bytes_in, int32_t byte_count) {
  if (byte_count <= 0) return 1;
  // Measured before anything is copied, so a refusal leaves the queue untouched. With 63 buffers
  // and 100 bytes free in the last, 32096 fit.
  int64_t room = (int64_t)(buffer_limit - count) * krel_socket_buffer::capacity;
  if (tail) room += tail->free_space();
  if (byte_count > room) return 0;
  const char *from = static_cast<const char *>(bytes_in);
  while (byte_count > 0) {
    if (!tail || tail->free_space() == 0) {
      link_at_tail(krel_socket_buffer::get());
    }
    int32_t stored = tail->append(from, byte_count);
    from += stored;
    byte_count -= stored;
    bytes += stored;
  }
  return 1;
}

int krel_socket_output_queue::append_buffer(krel_socket_buffer *buffer) {
  if (!buffer) return 1;
  if (buffer->length <= buffer->written) {
    krel_socket_buffer::release(buffer);
    return 1;
  }
  if (count >= buffer_limit) {
    krel_socket_buffer::release(buffer);
    return 0;
  }
  link_at_tail(buffer);
  // take() subtracts this same difference, so neither length nor written may be changed from
  // outside while the buffer is queued.
  bytes += buffer->length - buffer->written;
  return 1;
}

void krel_socket_output_queue::link_at_tail(krel_socket_buffer *buffer) {
  buffer->next = nullptr;
  if (tail) {
    tail->next = buffer;
  } else {
    head = buffer;
  }
  tail = buffer;
  count++;
}

krel_socket_buffer *krel_socket_output_queue::take() {
  krel_socket_buffer *buffer = head;
  if (!buffer) return nullptr;
  head = buffer->next;
  if (!head) tail = nullptr;
  buffer->next = nullptr;
  count--;
  bytes -= buffer->length - buffer->written;
  return buffer;
}

void krel_socket_output_queue::clear() {
  krel_socket_buffer::release_chain(&head);
  tail = nullptr;
  count = 0;
  bytes = 0;
}
