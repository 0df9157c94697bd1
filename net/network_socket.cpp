/*
 * Wraps one socket descriptor and translates errno values into KREL_NET codes. create, bind,
 * listen and the option setters answer 1 or 0 and leave the cause in errno for map_errno, while
 * poll, read, write, connect and accept return the mapped code themselves. Callers tell such a
 * code from a byte or descriptor count by its sign, as connect_result does. An fd of -1 means
 * closed.
 */
#include "net/network_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include "runtime/report.h"

// Raised by create and accept, lowered by close. A descriptor given up in another way would leave
// the count too high.
std::atomic<int32_t> krel_open_socket_count{0};

namespace {

struct errno_entry {
  int error_number;
  int32_t code;
};

// Several errno values may share one code, and the first match wins. EWOULDBLOCK needs no row,
// since on Linux it equals EAGAIN.
const errno_entry errno_table[] = {
    {0, KREL_NET_NO_ERROR},
    {EBADF, KREL_NET_BAD_ARGUMENT},
    {EINVAL, KREL_NET_BAD_ARGUMENT},
    {EBADFD, KREL_NET_BAD_ARGUMENT},
    {ENOTSOCK, KREL_NET_BAD_ARGUMENT},
    {EFAULT, KREL_NET_FAULT},
    {ENFILE, KREL_NET_OUT_OF_DESCRIPTORS},
    {EMFILE, KREL_NET_OUT_OF_DESCRIPTORS},
    {ENOMEM, KREL_NET_NO_BUFFER_SPACE},
    {ENOBUFS, KREL_NET_NO_BUFFER_SPACE},
    {EMSGSIZE, KREL_NET_MESSAGE_TOO_BIG},
    {EADDRINUSE, KREL_NET_ADDRESS_IN_USE},
    {EPIPE, KREL_NET_BROKEN_PIPE},
    {ESHUTDOWN, KREL_NET_BROKEN_PIPE},
    {ECONNABORTED, KREL_NET_CONNECTION_RESET},
    {ECONNRESET, KREL_NET_CONNECTION_RESET},
    {EHOSTDOWN, KREL_NET_HOST_DOWN},
    {EHOSTUNREACH, KREL_NET_HOST_UNREACHABLE},
    {ENETDOWN, KREL_NET_NETWORK_DOWN},
    {ENETUNREACH, KREL_NET_NETWORK_UNREACHABLE},
    {ENETRESET, KREL_NET_NETWORK_RESET},
    {EAGAIN, KREL_NET_WOULD_BLOCK},
    {ERESTART, KREL_NET_WOULD_BLOCK},
    {EINPROGRESS, KREL_NET_IN_PROGRESS},
    {EINTR, KREL_NET_INTERRUPTED},
    {ECONNREFUSED, KREL_NET_CONNECTION_REFUSED},
    {ETIMEDOUT, KREL_NET_TIMEOUT},
    {EALREADY, KREL_NET_ALREADY},
    {EISCONN, KREL_NET_IS_CONNECTED},
    {ENOTCONN, KREL_NET_NOT_CONNECTED},
};

struct error_text_entry {
  int32_t code;
  const char *text;
};

// A code added to the table above needs a row here too, or error_name calls it "unknown error".
const error_text_entry error_texts[] = {
    {KREL_NET_UNKNOWN_ERROR, "unknown error"},
    {KREL_NET_NO_ERROR, "no error"},
    {KREL_NET_UNINITIALIZED, "network socket subsystem uninitialized"},
    {KREL_NET_BAD_ARGUMENT, "bad function argument"},
    {KREL_NET_FAULT, "address/segmentation fault"},
    {KREL_NET_OUT_OF_DESCRIPTORS, "out of file descriptors"},
    {KREL_NET_NO_BUFFER_SPACE, "oom or buffer space"},
    {KREL_NET_MESSAGE_TOO_BIG, "data too big for operation"},
    {KREL_NET_ADDRESS_IN_USE, "address in use"},
    {KREL_NET_BROKEN_PIPE, "broken network pipe"},
    {KREL_NET_CONNECTION_RESET, "connection aborted/reset"},
    {KREL_NET_HOST_DOWN, "remote host down"},
    {KREL_NET_HOST_UNREACHABLE, "remote host unreachable"},
    {KREL_NET_NETWORK_DOWN, "network down"},
    {KREL_NET_NETWORK_UNREACHABLE, "network unreachable"},
    {KREL_NET_NETWORK_RESET, "network was reset"},
    {KREL_NET_WOULD_BLOCK, "would block"},
    {KREL_NET_IN_PROGRESS, "in progress"},
    {KREL_NET_INTERRUPTED, "interrupted"},
    {KREL_NET_CONNECTION_REFUSED, "connection refused"},
    {KREL_NET_TIMEOUT, "timeout"},
    {KREL_NET_ALREADY, "already done"},
    {KREL_NET_IS_CONNECTED, "already is connected"},
    {KREL_NET_NOT_CONNECTED, "is not connected"},
};

int set_option(int fd, int level, int name) {
  int on = 1;
  return setsockopt(fd, level, name, &on, sizeof(on)) == 0 ? 1 : 0;
}

int set_nonblocking_flag(int fd, bool nonblocking) {
  // The present flags are read first so that only O_NONBLOCK changes and the other status flags
  // survive.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0 ? 1 : 0;
}

}  // namespace

krel_network_socket::~krel_network_socket() {
  close();
}

// Call it right after the failed operation, before another call can change errno.
int32_t krel_network_socket::map_errno() {
  return map_errno_value(errno);
}

int32_t krel_network_socket::map_errno_value(int error_number) {
  for (const errno_entry &entry : errno_table) {
    if (entry.error_number == error_number) return entry.code;
  }
  return KREL_NET_UNKNOWN_ERROR;
}

// The texts are literals: they stay valid and are not to be freed.
const char *krel_network_socket::error_name(int32_t code) {
  for (const error_text_entry &entry : error_texts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown error";
}

// No error counts as retryable too; a code outside these four, such as a reset or a broken pipe,
// does not.
int krel_network_socket::is_retryable(int32_t code) {
  return code == KREL_NET_NO_ERROR || code == KREL_NET_WOULD_BLOCK || code == KREL_NET_IN_PROGRESS ||
         code == KREL_NET_INTERRUPTED;
}

// 0 means that the time ran out and a positive result counts the ready entries. A negative timeout
// waits without limit. The leading :: reaches the system call; without it the method would call
// itself.
int32_t krel_network_socket::poll(struct pollfd *entries, int32_t count, int32_t timeout_milliseconds) {
  int result = ::poll(entries, (nfds_t)count, timeout_milliseconds);
  return result < 0 ? map_errno() : result;
}

// An fd already held is overwritten, not closed, so the caller closes the record first.
int krel_network_socket::create(int family, int type, int protocol) {
  fd = ::socket(family, type, protocol);
  if (fd < 0) {
    fd = -1;
    return 0;
  }
  krel_open_socket_count++;
  return 1;
}

// On a nonblocking socket the usual answer is KREL_NET_IN_PROGRESS; connect_result then tells how
// the attempt ended.
int32_t krel_network_socket::connect(const struct sockaddr *address, socklen_t length) {
  return ::connect(fd, address, length) == 0 ? 0 : map_errno();
}

// Asks without waiting whether a started connect has ended: 0 when connected, KREL_NET_IN_PROGRESS
// while undecided, else the code of the failure. An interrupted poll decides nothing and counts as
// in progress.
int32_t krel_network_socket::connect_result() {
  struct pollfd entry = {fd, POLLOUT, 0};
  int32_t ready = poll(&entry, 1, 0);
  if (ready < 0) return ready == KREL_NET_INTERRUPTED ? KREL_NET_IN_PROGRESS : ready;
  if (ready == 0) return KREL_NET_IN_PROGRESS;
  int error_number = 0;
  socklen_t length = sizeof(error_number);
  // A socket becomes writable after a failed connect as well, so only SO_ERROR tells the two
  // apart. Reading it clears it: keep the first answer, as a second call may no longer show the
  // failure.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error_number, &length) != 0) return map_errno();
  return error_number == 0 ? 0 : map_errno_value(error_number);
}

// For a size above 0, a result of 0 means that the peer closed its sending side.
int32_t krel_network_socket::read(void *buffer, int32_t size) {
  ssize_t result = ::read(fd, buffer, (size_t)size);
  return result < 0 ? map_errno() : (int32_t)result;
}

// MSG_NOSIGNAL turns a write to a closed connection into KREL_NET_BROKEN_PIPE instead of a
// SIGPIPE, which by default ends the process. The count may be less than length; the caller sends
// the rest later.
int32_t krel_network_socket::write(const void *data, int32_t length) {
  ssize_t result = ::send(fd, data, (size_t)length, MSG_NOSIGNAL);
  return result < 0 ? map_errno() : (int32_t)result;
}

void krel_network_socket::close() {
  // Makes a second close harmless, as when the destructor follows an explicit one. Closing the old
  // number again could hit a descriptor that has since been given to something else.
  if (fd == -1) return;
  ::close(fd);
  krel_open_socket_count--;
  fd = -1;
}

int krel_network_socket::set_nodelay() {
  return set_option(fd, IPPROTO_TCP, TCP_NODELAY);
}

int krel_network_socket::set_nonblocking() {
  if (set_nonblocking_flag(fd, true)) return 1;
  notify_hook("Error in krel_network_socket::set_nonblocking(), setting nonblocking mode failed.", krel_log_softfail,
              krel_fac_socket);
  return 0;
}

int krel_network_socket::set_blocking() {
  if (set_nonblocking_flag(fd, false)) return 1;
  notify_hook("Error in krel_network_socket::set_blocking(), setting blocking mode failed.", krel_log_softfail,
              krel_fac_socket);
  return 0;
}

// Ends both directions but keeps the descriptor and its place in the count, so close is still
// needed. The result is that of the system call: 0 done, -1 failed.
int krel_network_socket::shutdown() {
  if (fd == -1) return 0;
  return ::shutdown(fd, SHUT_RDWR);
}

int krel_network_socket::set_reuseaddr() {
  return set_option(fd, SOL_SOCKET, SO_REUSEADDR);
}

int krel_network_socket::bind(const struct sockaddr *address, socklen_t length) {
  return ::bind(fd, address, length) == 0 ? 1 : 0;
}

int krel_network_socket::listen() {
  // A backlog of 3 keeps the queue of connections waiting for accept short.
  return ::listen(fd, 3) == 0 ? 1 : 0;
}

// Answers 1 or a mapped code, and a failure leaves new_socket untouched. length must hold the size
// of address on entry and receives the size used. On Linux the new descriptor does not inherit
// nonblocking mode from the listening one.
int32_t krel_network_socket::accept(krel_network_socket *new_socket, struct sockaddr *address, socklen_t *length) {
  int accepted = ::accept(fd, address, length);
  if (accepted < 0) return map_errno();
  // A descriptor already held by the record would leak and keep the count high.
  new_socket->close();
  new_socket->fd = accepted;
  krel_open_socket_count++;
  return 1;
}
