#pragma once
// The global socket list. Every socket object derives from krel_server_socket and
// lives in one process-wide list (newest first) from its construction to its
// destruction. The main loop never touches a socket directly: each iteration calls
// read_sockets, process_socket_input, tick_sockets_per_second (on a new wall-clock
// second) and write_sockets. A socket is never deleted by its user: it is closed by
// setting its close time, and read_sockets unlinks and destroys it once the main-loop
// clock has reached that time (or queues it while its reference count is above 0;
// write_sockets runs that queue last). Main thread only.
//
// A socket may be destroyed during any step, from its own callback or another's
// (itself, the socket after it, any other): every walk of the list code steps past a
// socket that is unlinked under it, so no step visits freed memory. Each socket
// knows where it is linked and its neighbours, so linking, unlinking and destroying
// cost the same however many sockets there are.
//
// Readiness comes from poll() with a zero time-out over one descriptor array that
// every step reuses, so an idle iteration allocates nothing and descriptors above
// FD_SETSIZE work.

#include <netinet/in.h>
#include <openssl/types.h>
#include <poll.h>

#include <cstdint>

#include "net/network_socket.h"

// Type flags of a socket.
constexpr uint32_t krel_socket_type_listening = 0x1;
constexpr uint32_t krel_socket_type_writeable = 0x10;

// Connection states of a writeable socket; the list steps read only "connecting".
enum krel_socket_state : int32_t {
  KREL_SOCKET_NOT_CONNECTED = 0,
  KREL_SOCKET_CONNECTING = 1,
  KREL_SOCKET_SSL_CONNECTING = 3,
  KREL_SOCKET_SSL_ACCEPTING = 4,
  KREL_SOCKET_CONNECTED = 9,
};

// Where a socket is linked.
enum krel_socket_link : int32_t {
  KREL_SOCKET_UNLINKED = 0,
  KREL_SOCKET_IN_LIST = 1,
  KREL_SOCKET_IN_DESTRUCT_CHAIN = 2,
};

class krel_server_socket {
 public:
  // Links the new socket at the head of the global list.
  explicit krel_server_socket(uint32_t type_flags);
  // Frees the TLS object. A socket must be destroyed by the list code; one deleted
  // elsewhere is reported and unlinked, so the list never points at freed memory.
  virtual ~krel_server_socket();
  krel_server_socket(const krel_server_socket &) = delete;
  krel_server_socket &operator=(const krel_server_socket &) = delete;

  // Texts for socket debug lines: the peer or owner, and the kind of socket.
  virtual const char *get_name() = 0;
  virtual const char *get_type_name() = 0;
  // The descriptor is readable, or the TLS layer holds decrypted input.
  virtual void read_fd() = 0;

  // The steps that the list gives writeable sockets (type flag 0x10). The writeable
  // stream socket overrides them; the defaults do nothing.
  virtual int32_t get_connection_state() { return KREL_SOCKET_NOT_CONNECTED; }
  // Once per iteration while the state is "connecting", in place of process_input.
  virtual void check_connection() {}
  virtual void process_input() {}
  // Once per new wall-clock second.
  virtual void tick_second() {}
  // The descriptor is writable.
  virtual void write_fd() {}
  // 0 when this pass's write_fd can neither block nor need the descriptor to be
  // writable (nothing waits to be sent): the write step then calls it without polling,
  // which spares an idle connection a system call every iteration.
  virtual int needs_write_poll() { return 1; }
  // The descriptor reported an exceptional condition in the write step.
  virtual void transport_failed(const char *reason) { (void)reason; }
  // 1 while the socket's owner holds input not yet processed or output not yet handed
  // to the socket, which the next iteration takes up without any descriptor becoming
  // ready.
  virtual int has_pending_work() { return 0; }

  // Links the socket at the head of the list (from wherever it was linked).
  void add_to_world();
  // Bounded copy into the peer address text (longer texts are cut and reported);
  // null stores the empty text.
  void set_peer_address(const char *text);
  // Lowers the reference count; a result below 0 is reported and kept.
  void decrement_reference_count();

  // Destroys an unlinked socket now (reference count below 1) or queues it on the
  // deferred destruction chain (moving it there from the list if it is still linked;
  // a socket already queued stays as it is). Null is ignored.
  static void destroy_socket_already_removed(krel_server_socket *socket);
  // Destroys every queued socket whose reference count is no longer above 0.
  static void run_destruct_chain();

  // "SOCKET_DEBUG - " lines, only while a debug switch is on. The basic form calls no
  // virtual operation, so it is safe during construction and destruction.
  static void socket_debug(krel_server_socket *socket, const char *text);
  static void socket_debug_basic(krel_server_socket *socket, const char *text);

  // Server side; the client never calls these.
  // A "SOCKET_ERROR - " line, always reported.
  static void socket_error(krel_server_socket *socket, const char *text);
  // Unlinks the socket from the list (a socket not in it is reported) and destroys it
  // (or queues it while it is referenced).
  static void destroy_socket(krel_server_socket *socket);
  static void add_to_world_checked(krel_server_socket *socket);
  static int is_awaiting_destruct(krel_server_socket *socket);
  // Accepts a connection of the listening socket into the new socket: 1, or 0 when
  // the accept failed or the socket limit is exceeded (the new descriptor closed).
  static int accept_socket(krel_server_socket *listening, krel_server_socket *new_socket);
  static krel_server_socket *first_listening();
  static krel_server_socket *next_listening(krel_server_socket *socket);
  static krel_server_socket *as_listening(krel_server_socket *socket);
  static krel_server_socket *first_writeable();
  static krel_server_socket *next_writeable(krel_server_socket *socket);
  static krel_server_socket *as_writeable(krel_server_socket *socket);
  static krel_server_socket *find_writeable_by_fd(int32_t fd);

  static constexpr int peer_address_size = 20;

  // Next in the global list, or in the deferred destruction chain while waiting there.
  krel_server_socket *next = nullptr;
  // The one before it there (null at the head), and where it is linked; kept by the
  // list code.
  krel_server_socket *previous = nullptr;
  int32_t linked_in = KREL_SOCKET_UNLINKED;
  uint32_t type_flags;
  char peer_address_text[peer_address_size] = {};
  // Seconds on the main loop's monotonic clock (krel_loop_monotonic_seconds), so that
  // a wall clock set back or forward neither holds a closing socket nor cuts its
  // flush short; 0 = no close pending.
  int64_t close_time = 0;
  int32_t port = 0;
  krel_network_socket socket;
  struct sockaddr_in peer_address = {};
  int32_t reference_count = 0;
  // Milliseconds on the monotonic clock by which a connect, or the TLS handshake of
  // one, must be done: counted from its own start, checked against the loop's clock.
  int64_t connect_deadline_ms = 0;
  // The TLS connection of a TLS-capable socket, owned.
  SSL *ssl = nullptr;
  // This socket's entry in the shared poll array of the current step, or -1.
  int32_t poll_slot = -1;
  // The read step's poll reported an exceptional condition: the write step polls the
  // socket again so that it fails as before.
  int32_t read_poll_exception = 0;
  // The write step of this iteration calls write_fd without a poll.
  int32_t write_unpolled = 0;
};

// Head of the global socket list (newest first) and of the deferred destruction chain.
extern krel_server_socket *krel_socket_list;
extern krel_server_socket *krel_socket_destruct_chain;
// 1 only while the list code runs a socket's destructor.
extern int32_t krel_socket_destruct_lock;
// Socket debug lines are produced while either switch is non-zero.
extern int32_t krel_socket_debug_switches[2];
// Open descriptors allowed by the accept path.
extern int32_t krel_socket_limit;
// Sockets stepped over by every walk of the list code so far: its work, which tests
// and benchmarks compare with the number of sockets.
extern uint64_t krel_socket_list_steps;

// The main loop's socket steps, in the order of one iteration.
// Destroys the sockets whose close time has come, then reads every socket that poll
// reports readable or whose TLS layer holds buffered input.
void read_sockets();
// Every writeable socket processes its input (or polls its connect).
void process_socket_input();
// Every writeable socket's per-second tick.
void tick_sockets_per_second();
// Every writable writeable socket writes its output; then the deferred destruction.
void write_sockets();

// Sockets the read step has read so far (it only grows): a host compares it across an
// iteration to learn whether the iteration found input.
extern uint64_t krel_socket_reads;
// Sockets linked into or unlinked from the list or the destruction chain so far (it only
// grows): a host watching the sockets' descriptors learns that the set changed.
extern uint64_t krel_socket_list_changes;

// 1 when every socket is at rest: none to destroy or close, none connecting, none with
// output to write, input buffered in its TLS layer or pending work of its owner. Then
// an iteration has nothing to do until a descriptor becomes readable or a timer is due.
int krel_sockets_at_rest();
// The descriptors of the listed sockets that are open and not closing, up to capacity
// of them into fds -> how many there are (which may exceed capacity).
int32_t krel_socket_descriptors(int32_t *fds, int32_t capacity);

// poll() with the given time-out, retried while interrupted. 0 without a call when
// count is below 1; -1 after a reported failure; else the number of ready entries.
int32_t krel_poll_retry(struct pollfd *entries, int32_t count, int32_t timeout_milliseconds);

// Server side: unlink and delete every listening socket, or every socket.
void close_listening_sockets();
void close_all_sockets();
