#pragma once
// The thin layer between every socket of the program and the POSIX socket calls. It
// holds one descriptor and turns every errno into one small negative network error
// code with a fixed English text; nothing above this layer looks at errno.
// Operations answer 0 or more on success and a negative code on failure (except
// where noted); none of them logs but the blocking-mode switches.

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

// Network error codes. Results 0 and above are successes.
enum krel_network_error : int32_t {
  KREL_NET_UNKNOWN_ERROR = -1,
  KREL_NET_NO_ERROR = -2,
  KREL_NET_UNINITIALIZED = -10,
  KREL_NET_BAD_ARGUMENT = -11,
  KREL_NET_FAULT = -12,
  KREL_NET_OUT_OF_DESCRIPTORS = -13,
  KREL_NET_NO_BUFFER_SPACE = -14,
  KREL_NET_MESSAGE_TOO_BIG = -15,
  KREL_NET_ADDRESS_IN_USE = -16,
  KREL_NET_BROKEN_PIPE = -20,
  KREL_NET_CONNECTION_RESET = -21,
  KREL_NET_HOST_DOWN = -22,
  KREL_NET_HOST_UNREACHABLE = -23,
  KREL_NET_NETWORK_DOWN = -24,
  KREL_NET_NETWORK_UNREACHABLE = -25,
  KREL_NET_NETWORK_RESET = -26,
  KREL_NET_WOULD_BLOCK = -30,
  KREL_NET_IN_PROGRESS = -31,
  KREL_NET_INTERRUPTED = -32,
  KREL_NET_CONNECTION_REFUSED = -40,
  KREL_NET_TIMEOUT = -41,
  KREL_NET_ALREADY = -42,
  KREL_NET_IS_CONNECTED = -43,
  KREL_NET_NOT_CONNECTED = -44,
};

// Descriptors opened through this layer and not yet closed. The accept path compares
// it with the socket limit. Atomic: the updater thread opens sockets too.
extern std::atomic<int32_t> krel_open_socket_count;

class krel_network_socket {
 public:
  krel_network_socket() = default;
  // Closes an open descriptor.
  ~krel_network_socket();
  krel_network_socket(const krel_network_socket &) = delete;
  krel_network_socket &operator=(const krel_network_socket &) = delete;

  // The code of the current errno.
  static int32_t map_errno();
  // The code of the given errno value; values without an entry give -1.
  static int32_t map_errno_value(int error_number);
  // The constant text of a code, "unknown error" for codes without one; never null.
  static const char *error_name(int32_t code);
  // 1 for no error, would block, in progress and interrupted: a connect that still
  // runs. Callers that wait for a connect test KREL_NET_ALREADY themselves.
  static int is_retryable(int32_t code);
  // poll() over count entries with a time-out in milliseconds: the number of ready
  // descriptors (0 or more), else the mapped code.
  static int32_t poll(struct pollfd *entries, int32_t count, int32_t timeout_milliseconds);

  // socket(): 1 and one more open descriptor on success; 0 on failure, leaving -1.
  int create(int family, int type, int protocol);
  // 0 on success, else the mapped code.
  int32_t connect(const struct sockaddr *address, socklen_t length);
  // Where a non-blocking connect stands, without starting another: 0 once it is
  // established, KREL_NET_IN_PROGRESS while it runs, else the code of its failure
  // (taken from SO_ERROR once the descriptor turns writable).
  int32_t connect_result();
  // Bytes read (0 = end of stream), else the mapped code.
  int32_t read(void *buffer, int32_t size);
  // Bytes written, else the mapped code. Never raises SIGPIPE.
  int32_t write(const void *data, int32_t length);
  // Closes an open descriptor and lowers the count; idempotent.
  void close();
  // TCP_NODELAY on: 1 or 0.
  int set_nodelay();
  // O_NONBLOCK on or off: 1 on success; on failure a softfail report (facility
  // socket) and 0.
  int set_nonblocking();
  int set_blocking();

  // Server side; the client never calls these.
  // shutdown(SHUT_RDWR) and its raw result; 0 without a call when nothing is open.
  int shutdown();
  int set_reuseaddr();
  int bind(const struct sockaddr *address, socklen_t length);
  // A backlog of 3: 1 or 0.
  int listen();
  // Accepts into the new record: 1 and one more open descriptor, else the mapped code.
  int32_t accept(krel_network_socket *new_socket, struct sockaddr *address, socklen_t *length);

  int32_t fd = -1;
};
