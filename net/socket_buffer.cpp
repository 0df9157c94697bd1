/*
 * Carries a stream socket's output in pooled buffers: bytes are added at length and sent from
 * written, so the unsent part is the span between the two. try_write picks the TLS or the plain
 * path, and both answer with the same three codes. Only a partial write advances written; a
 * complete one returns 0 and leaves it, so calling again on that buffer would send the same bytes
 * twice.
 */
#include "net/socket_buffer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>

#include "runtime/data_queue.h"
#include "runtime/object_pool.h"
#include "runtime/report.h"

uint64_t krel_socket_buffers_written_total = 0;
uint64_t krel_socket_bytes_written_total = 0;

namespace {

constinit krel_object_pool socket_buffer_pool("krel_socket_buffer", sizeof(krel_socket_buffer), 65536);

// Codes of a peer that went away: the caller's failure says enough.
bool is_quiet_write_failure(int32_t code) {
  return code == KREL_NET_TIMEOUT || code == KREL_NET_HOST_UNREACHABLE || code == KREL_NET_CONNECTION_RESET ||
         code == KREL_NET_BROKEN_PIPE;
}

int try_write_tls(krel_socket_buffer *buffer, SSL *ssl, int32_t remaining) {
  // A stale error of another connection on this thread would make SSL_get_error
  // misread this write.
  ERR_clear_error();
  int result = SSL_write(ssl, buffer->data + buffer->written, remaining);
  if (result == remaining) return 0;
  if (result > 0) {
    buffer->written = (int16_t)(buffer->written + result);
    return 1;
  }
  int error = SSL_get_error(ssl, result);
  // written stays put when TLS has to wait, so the next call passes the same pointer and, if
  // nothing was appended meanwhile, the same length.
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 1;
  ERR_clear_error();
  return -1;
}

int try_write_plain(krel_socket_buffer *buffer, krel_network_socket *socket, int32_t remaining) {
  for (int attempt = 0; attempt < krel_socket_buffer::write_attempts; attempt++) {
    int32_t result = socket->write(buffer->data + buffer->written, remaining);
    if (result == remaining) return 0;
    if (result >= 0) {
      // With 31996 bytes to send and 20000 taken, written becomes 20000 and the next call offers
      // 11996. The sum stays below length, at most 31996, so it fits 16 bits.
      buffer->written = (int16_t)(buffer->written + result);
      return 1;
    }
    if (result == KREL_NET_WOULD_BLOCK) return 1;
    // After the last attempt is interrupted too, the loop ends and the connection counts as
    // failed, without a report.
    if (result == KREL_NET_INTERRUPTED) continue;
    if (!is_quiet_write_failure(result)) {
      char text[200];
      snprintf(text, sizeof text,
               "Error in krel_socket_buffer::try_write(), write failed with krel_network_socket error code %d.",
               result);
      notify_hook(text, krel_log_pwarn, krel_fac_server_socket);
    }
    return -1;
  }
  return -1;
}

}  // namespace

krel_socket_buffer *krel_socket_buffer::get() {
  auto *buffer = static_cast<krel_socket_buffer *>(socket_buffer_pool.take());
  buffer->next = nullptr;
  buffer->length = 0;
  buffer->written = 0;
  // Index 32000 lies past the 31996 bytes that free_space() hands out, so appending leaves this
  // zero alone.
  buffer->data[32000] = 0;
  return buffer;
}

void krel_socket_buffer::release(krel_socket_buffer *buffer) {
  if (buffer) socket_buffer_pool.give_back(buffer);
}

void krel_socket_buffer::release_chain(krel_socket_buffer **head) {
  if (!head) return;
  // The head moves on before the release: once back in the pool, a buffer may be taken by another
  // thread and its next overwritten.
  while (krel_socket_buffer *buffer = *head) {
    *head = buffer->next;
    release(buffer);
  }
}

int32_t krel_socket_buffer::fill_from_queue(krel_socket_buffer *buffer, krel_data_queue *queue) {
  if (!buffer || !queue || queue->is_empty()) return 0;
  int32_t moved = queue->read_block(buffer->data + buffer->length, buffer->free_space());
  buffer->length = (int16_t)(buffer->length + moved);
  return moved;
}

int32_t krel_socket_buffer::append(const void *bytes, int32_t count) {
  if (count <= 0) return 0;
  if (count > free_space()) count = free_space();
  memcpy(data + length, bytes, (size_t)count);
  length = (int16_t)(length + count);
  return count;
}

int krel_socket_buffer::try_write(SSL *ssl, krel_network_socket *socket) {
  int32_t remaining = length - written;
  if (remaining <= 0) {
    char text[200];
    snprintf(text, sizeof text, "Error in krel_socket_buffer::try_write(), data size was zero?  xlen was %d.",
             (int)length);
    notify_hook(text, krel_log_softfail, krel_fac_server_socket);
    return 0;
  }
  return ssl ? try_write_tls(this, ssl, remaining) : try_write_plain(this, socket, remaining);
}
