#pragma once
// Byte FIFO under every socket buffer and the RPC block framer. Bytes are appended at
// the tail and read from the head, in fixed-size nodes recycled through one
// process-wide free list, so that steady traffic allocates nothing. A queue may be
// bounded by a number of nodes; a bounded queue refuses bytes once its last allowed
// node is full and remembers that it did (the full flag).
//
// A queue belongs to one thread at a time; the free list behind all queues is shared
// by every thread and locked.

#include <cstdint>

class krel_string_buffer;

// One node of a data queue.
class private_socket_queue_buffer {
 public:
  static constexpr int32_t data_size = 4072;

  // Pops a node from the free list, or allocates one when the list is empty; the node
  // has used 0, read 0, next null and a 0 first data byte. Null when the heap fails.
  static private_socket_queue_buffer *get_buffer();
  // Pushes every node of the chain at *location onto the free list and leaves null
  // there. A null location is ignored.
  static void release_list(private_socket_queue_buffer **location);
  static void release_chain(private_socket_queue_buffer **location);

  // Nodes resting on the free list, and nodes ever taken from the heap; nodes are
  // never returned to the heap.
  static int64_t free_node_count();
  static int64_t allocated_node_count();

  int32_t used;                       // bytes written into data
  int32_t read;                       // bytes already consumed, 0 to used
  private_socket_queue_buffer *next;  // the next node towards the tail
  char data[data_size];
};

class krel_data_queue {
 public:
  // node_limit: the largest number of nodes; below 1 the queue grows without bound,
  // and a negative limit also makes get_remaining_space answer -1.
  explicit krel_data_queue(int32_t node_limit = -1);
  // Returns every node to the free list.
  ~krel_data_queue();
  krel_data_queue(const krel_data_queue &) = delete;
  krel_data_queue &operator=(const krel_data_queue &) = delete;

  // Opens a new write node at the tail -> 1, or 0 when the limit is reached (sets the
  // full flag) or the heap fails (hardfail report).
  int try_create_new_buffer();
  // -> 1 stored, 0 refused.
  int append_byte(unsigned char byte);
  // -> the number of bytes stored; stops at the first refusal.
  int append_bytes(const void *bytes, int count);
  // Appends the characters of text without its terminator -> the number stored.
  int append_text(const char *text);
  // Moves up to n bytes from the head into destination -> the number copied.
  int read_block(void *destination, int n);
  // Bytes not yet consumed. Kept as a count, as is the space: a reader that takes one
  // small frame at a time from a long queue must not walk the whole queue each time.
  int get_available_bytes();
  // Bytes that may still be appended under the limit (consumed bytes of the head node
  // still count against it); -1 for a negative limit.
  int get_remaining_space();
  int is_empty();
  // Returns every node to the free list and clears the full flag; the limit stays.
  void clear();
  // Copies the unread bytes as text into buffer without consuming them -> 1 when all
  // fitted, 0 on a 0 byte, a full buffer or a damaged node list.
  int copy_text_without_remove(krel_string_buffer &buffer);
  // Consumes one line (up to and including a newline, which is not stored) into
  // buffer -> the number of line bytes consumed. Data ending without a newline is
  // returned as a partial line.
  int get_line(krel_string_buffer &buffer);

  private_socket_queue_buffer *head = nullptr;        // oldest node
  private_socket_queue_buffer *write_node = nullptr;  // the node being filled; null when the last is full
  int32_t node_limit;
  int32_t node_count = 0;
  int32_t full = 0;  // an append was refused at the limit

 private:
  // True when the head node is read empty (reported with warning when nodes follow it).
  bool head_drained(const char *warning) const;
  void release_head();
  // The last node, so that a new node is linked without walking the list.
  private_socket_queue_buffer *tail = nullptr;
  // Bytes written into the nodes of the list, and those of them not yet consumed.
  int64_t stored_bytes = 0;
  int64_t unread_bytes = 0;
};
