#pragma once
// The output waiting in one stream socket: a chain of pooled socket buffers, filled at
// the tail and written from the head. It has a ceiling: at most buffer_limit buffers
// (64 x 31996 bytes, about 2 MB) wait in it, beside the one buffer the socket may be
// part-way through writing. A peer that stops reading cannot make the client grow
// its output without limit: output that would pass the ceiling is refused whole, and
// the socket fails the connection with "output queue full". Main thread only, like
// its socket.

#include <cstdint>

#include "net/socket_buffer.h"

class krel_socket_output_queue {
 public:
  static constexpr int32_t buffer_limit = 64;

  krel_socket_output_queue() = default;
  // Returns every buffer to the pool.
  ~krel_socket_output_queue();
  krel_socket_output_queue(const krel_socket_output_queue &) = delete;
  krel_socket_output_queue &operator=(const krel_socket_output_queue &) = delete;

  // Appends the bytes, filling the last buffer before taking new ones -> 1 when all
  // of them are queued, 0 when they would pass the ceiling (nothing queued then).
  int append(const void *bytes, int32_t count);
  // Queues a filled buffer whole (ownership passes) -> 1, or 0 at the ceiling (the
  // buffer goes back to the pool). An empty buffer is released and counts as queued.
  int append_buffer(krel_socket_buffer *buffer);
  // The oldest buffer (ownership passes to the caller), or null when empty.
  krel_socket_buffer *take();
  void clear();

  int32_t buffer_count() const { return count; }
  // Bytes queued and not yet handed out.
  int64_t queued_bytes() const { return bytes; }
  bool is_empty() const { return count == 0; }

 private:
  // Adds the buffer as the newest in the chain; the bytes are the caller's to count.
  void link_at_tail(krel_socket_buffer *buffer);

  krel_socket_buffer *head = nullptr;
  krel_socket_buffer *tail = nullptr;
  int32_t count = 0;
  int64_t bytes = 0;
};
