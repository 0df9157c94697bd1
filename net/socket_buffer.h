#pragma once
// The unit of a stream socket's output: one pooled buffer of at most 31996 data bytes,
// with the position up to which it has been written. Producers fill buffers and hand
// them to the socket; the socket writes as many as the kernel takes and keeps the one
// it could only partly write for the next writable iteration. Buffers come from one
// process-wide named pool, so steady traffic allocates nothing; the pool is locked, so
// any thread may fill buffers, but a buffer belongs to one thread at a time.

#include <openssl/types.h>

#include <cstdint>

#include "net/network_socket.h"

class krel_data_queue;

class krel_socket_buffer {
 public:
  // Data bytes a producer may fill.
  static constexpr int32_t capacity = 31996;
  static constexpr int32_t data_size = 32002;
  // Plain writes interrupted by a signal are retried at once, this many times in all.
  static constexpr int write_attempts = 5;

  // An empty buffer (header zeroed, data[32000] zero) from the pool, which grows when
  // it has none free.
  static krel_socket_buffer *get();
  // Back to the pool; null is ignored.
  static void release(krel_socket_buffer *buffer);
  // Every buffer of the chain back to the pool; the head becomes null.
  static void release_chain(krel_socket_buffer **head);
  // Moves at most the buffer's free space from a non-empty queue into it -> the count
  // moved (0 for an empty queue).
  static int32_t fill_from_queue(krel_socket_buffer *buffer, krel_data_queue *queue);

  // Appends at most the free space -> the count stored.
  int32_t append(const void *bytes, int32_t count);
  int32_t free_space() const { return capacity - length; }

  // Writes the unwritten part through the TLS connection (when given) or the plain
  // descriptor -> 0 all written, 1 some left for a later call (partial write, the
  // kernel or TLS wants to wait), -1 the connection failed (the buffer is spent).
  // A TLS write that must wait is retried with the same bytes, as the TLS library
  // requires.
  int try_write(SSL *ssl, krel_network_socket *socket);

  krel_socket_buffer *next;
  int16_t length;
  int16_t written;
  char data[data_size];
};

static_assert(sizeof(krel_socket_buffer) == 32016, "socket buffers fill pool objects of 32016 bytes");

// Buffers and bytes written completely, over all sockets.
extern uint64_t krel_socket_buffers_written_total;
extern uint64_t krel_socket_bytes_written_total;
