/*
 * Links sockets into a live list or a destruction chain, both doubly linked through the sockets
 * themselves, and drives them from the main loop with poll(). The read and write steps each make
 * two passes: one gathers descriptors into a shared array and notes every polled socket's slot,
 * the other looks up the results and calls the socket's virtual read_fd or write_fd. Callbacks may
 * unlink or delete sockets at will, because the passes go through socket_walk, which unlink keeps
 * up to date. A socket due for closing leaves the list in the read step and is deleted there or,
 * while referenced, queued until a write step finds it released.
 */
#include "net/server_socket.h"

#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"

krel_server_socket *krel_socket_list = nullptr;
krel_server_socket *krel_socket_destruct_chain = nullptr;
int32_t krel_socket_destruct_lock = 0;
int32_t krel_socket_debug_switches[2] = {0, 0};
int32_t krel_socket_limit = 400;
uint64_t krel_socket_list_steps = 0;
uint64_t krel_socket_reads = 0;
uint64_t krel_socket_list_changes = 0;

namespace {

// What select() would have put in its sets, as poll() reports it: readable includes
// hang-up and error, writable includes error, and the exception set is priority
// data. A descriptor that is not open counts as an exception.
constexpr short read_events = POLLIN | POLLHUP | POLLERR;
constexpr short write_events = POLLOUT | POLLERR;
constexpr short exception_events = POLLPRI | POLLNVAL;

// The one descriptor array of the socket steps. It only grows, and is never freed,
// so steady-state iterations allocate nothing.
struct poll_array {
  // Entries are found by index and not by pointer, since growing the array may move it.
  struct pollfd *entries;
  int32_t count;
  int32_t capacity;
};
poll_array poll_set = {nullptr, 0, 0};

// Appends the socket's descriptor and records its slot for poll_set_events. Capacity goes 0, 64,
// 128, 256 and so on. Returns 0 when memory runs out, and the calling step then gives up its pass.
int poll_set_add(krel_server_socket *socket, short events) {
  if (poll_set.count == poll_set.capacity) {
    int32_t capacity = poll_set.capacity ? poll_set.capacity * 2 : 64;
    void *grown = realloc(poll_set.entries, sizeof(struct pollfd) * (size_t)capacity);
    // A failed realloc leaves the old block valid, so the array and its capacity stay as they
    // were.
    if (!grown) return 0;
    poll_set.entries = (struct pollfd *)grown;
    poll_set.capacity = capacity;
  }
  socket->poll_slot = poll_set.count;
  poll_set.entries[poll_set.count++] = {socket->socket.fd, events, 0};
  return 1;
}

// Gives the poll result of the socket's entry, or 0 when it has none in this step.
short poll_set_events(krel_server_socket *socket) {
  int32_t slot = socket->poll_slot;
  if (slot < 0 || slot >= poll_set.count) return 0;
  // A callback that ran earlier in the pass may have closed or replaced this socket's descriptor.
  // The entry then holds another number, and its result must not be applied to the new state.
  if (poll_set.entries[slot].fd != socket->socket.fd) return 0;
  return poll_set.entries[slot].revents;
}

// The format must hold exactly one conversion, for an int32_t. Texts beyond 199 characters are
// cut.
void report_number(const char *format, int32_t n, uint32_t level) {
  char text[200];
  snprintf(text, sizeof(text), format, n);
  notify_hook(text, level, krel_fac_server_socket);
}

bool socket_debug_on() {
  return krel_socket_debug_switches[0] || krel_socket_debug_switches[1];
}

void append_pointer(krel_string_buffer &line, const void *pointer) {
  char text[40];
  snprintf(text, sizeof(text), "(%p) ", pointer);
  line.append(text);
}

void append_address_and_port(krel_string_buffer &line, krel_server_socket *socket) {
  line.append("[");
  line.append(socket->peer_address_text);
  line.append(":");
  line.append_int(socket->port);
  line.append("] ");
}

void append_text_or_null(krel_string_buffer &line, const char *text) {
  line.append(text ? text : "(null)");
}

// Calls the virtual get_name and get_type_name, so the socket must be fully constructed and not
// yet in its base destructor.
void append_long_prefix(krel_string_buffer &line, krel_server_socket *socket) {
  append_pointer(line, socket);
  line.append("'");
  append_text_or_null(line, socket->get_name());
  line.append("/");
  append_text_or_null(line, socket->get_type_name());
  line.append("' ");
  append_address_and_port(line, socket);
}

// Calls no virtual operation, so that it may describe a socket under construction.
void append_basic_prefix(krel_string_buffer &line, krel_server_socket *socket) {
  append_pointer(line, socket);
  append_address_and_port(line, socket);
}

using prefix_fn = void (*)(krel_string_buffer &line, krel_server_socket *socket);

void report_socket_line(const char *tag, prefix_fn prefix, krel_server_socket *socket, const char *text,
                        uint32_t level) {
  krel_string_buffer line;
  line.append(tag);
  if (socket) prefix(line, socket);
  append_text_or_null(line, text);
  notify_hook(line.text(), level, krel_fac_server_socket);
}

// Deletes a socket under the destruct lock (restoring the previous value, so that a
// destructor that destroys another socket does not open the lock early).
void delete_locked(krel_server_socket *socket) {
  int32_t previous = krel_socket_destruct_lock;
  krel_socket_destruct_lock = 1;
  delete socket;
  krel_socket_destruct_lock = previous;
}

// A walk over the list or the destruction chain. A socket's callbacks may destroy
// any socket, this walk's next one included, so the walk holds only the socket it
// will visit next, and unlinking a socket moves every walk in progress that was
// about to visit it on to the one after it. Walks nest (a destructor run by one may
// walk again), so the walks in progress form a stack.
class socket_walk {
 public:
  // The walk stores its own address in the stack of walks, so it must be a scoped local: walks
  // have to end in the reverse order of their start. Copying is deleted for the same reason.
  explicit socket_walk(krel_server_socket *first) : upcoming(first), outer(innermost) { innermost = this; }
  ~socket_walk() { innermost = outer; }
  socket_walk(const socket_walk &) = delete;
  socket_walk &operator=(const socket_walk &) = delete;

  // The next socket to visit, or null at the end.
  krel_server_socket *take() {
    krel_server_socket *socket = upcoming;
    if (!socket) return nullptr;
    // Moves on before the caller sees the socket, so the caller may unlink or delete it without
    // harming the walk.
    upcoming = socket->next;
    krel_socket_list_steps++;
    return socket;
  }

  // Must run while the leaving socket still has its next pointer. With A, B, C linked and a walk
  // holding B as upcoming, unlinking B moves that walk to C; unlinking C as well moves it to the
  // end. Outer walks are corrected too, not just the innermost.
  static void step_past(krel_server_socket *leaving) {
    for (socket_walk *walk = innermost; walk; walk = walk->outer) {
      if (walk->upcoming == leaving) walk->upcoming = leaving->next;
    }
  }

 private:
  krel_server_socket *upcoming;
  socket_walk *outer;
  static socket_walk *innermost;
};

socket_walk *socket_walk::innermost = nullptr;

// Needed only when the first socket of a chain changes, as a socket without a predecessor is
// reachable through the head alone.
krel_server_socket **head_of(int32_t linked_in) {
  return linked_in == KREL_SOCKET_IN_DESTRUCT_CHAIN ? &krel_socket_destruct_chain : &krel_socket_list;
}

// Takes the socket off whichever chain holds it, in constant time; one already unlinked is left
// alone and not counted. It does not delete anything.
void unlink(krel_server_socket *socket) {
  if (socket->linked_in == KREL_SOCKET_UNLINKED) return;
  krel_socket_list_changes++;
  // Has to come before next is cleared below, or a walk about to visit this socket would end
  // early.
  socket_walk::step_past(socket);
  if (socket->previous) {
    socket->previous->next = socket->next;
  } else {
    *head_of(socket->linked_in) = socket->next;
  }
  if (socket->next) socket->next->previous = socket->previous;
  socket->next = nullptr;
  socket->previous = nullptr;
  socket->linked_in = KREL_SOCKET_UNLINKED;
}

// Also moves a socket between the chains, because it unlinks first. Such a move adds 2 to the
// change counter, a first linking 1. A walk already under way does not meet a socket linked at the
// head of its chain.
void link_at_head(krel_server_socket *socket, int32_t where) {
  unlink(socket);
  krel_server_socket **head = head_of(where);
  socket->next = *head;
  if (*head) (*head)->previous = socket;
  *head = socket;
  // Later unlinking picks the head to correct from this value, so it must always agree with the
  // chain the socket is really on.
  socket->linked_in = where;
  krel_socket_list_changes++;
}

bool is_writeable(krel_server_socket *socket) {
  return socket->type_flags & krel_socket_type_writeable;
}

bool is_listening(krel_server_socket *socket) {
  return socket->type_flags & krel_socket_type_listening;
}

// The walk lasts only for this search. Between two calls the caller holds a bare pointer that
// nothing moves on when its socket is destroyed.
krel_server_socket *first_with_flag(krel_server_socket *from, uint32_t flag) {
  socket_walk walk(from);
  while (krel_server_socket *socket = walk.take()) {
    if (socket->type_flags & flag) return socket;
  }
  return nullptr;
}

// Closes the sockets whose close time has come and gathers the others' descriptors.
int gather_readable_sockets() {
  poll_set.count = 0;
  socket_walk walk(krel_socket_list);
  while (krel_server_socket *socket = walk.take()) {
    // Results of the previous iteration are wiped for every listed socket, so a socket that is not
    // polled this time reads as having no events.
    socket->poll_slot = -1;
    socket->read_poll_exception = 0;
    // A close time of 100 is met from second 100 on. Until then the socket is not gathered for
    // reading, though the write step still serves it so that its output can drain.
    if (socket->close_time && krel_loop_monotonic_seconds >= socket->close_time) {
      krel_server_socket::socket_debug(socket, "krel_server_socket::read_sockets() - closing timer 0.");
      // The socket leaves the list before it is destroyed, since the next call either deletes it
      // or links it into the destruction chain.
      unlink(socket);
      krel_server_socket::destroy_socket_already_removed(socket);
      continue;
    }
    if (!socket->close_time && socket->socket.fd != -1) {
      if (!poll_set_add(socket, POLLIN | POLLPRI)) return 0;
    }
  }
  return 1;
}

void read_ready_sockets() {
  socket_walk walk(krel_socket_list);
  while (krel_server_socket *socket = walk.take()) {
    if (socket->socket.fd == -1) continue;
    short events = poll_set_events(socket);
    // Kept for the write step, which polls a flagged socket even if it has nothing to send and
    // reports the failure there.
    socket->read_poll_exception = (events & exception_events) != 0;
    // Bytes already decrypted inside the TLS layer have left the kernel's buffer, so poll may stay
    // silent about them. They are read first, whatever the poll reported.
    if (socket->ssl && SSL_pending(socket->ssl) > 0) {
      krel_socket_reads++;
      socket->read_fd();
      continue;
    }
    if (events & exception_events) continue;
    if (events & read_events) {
      krel_socket_reads++;
      socket->read_fd();
    }
  }
}

int gather_writeable_sockets() {
  poll_set.count = 0;
  socket_walk walk(krel_socket_list);
  while (krel_server_socket *socket = walk.take()) {
    if (!is_writeable(socket)) continue;
    socket->poll_slot = -1;
    // Cleared before any early exit below, so a flag from an earlier pass cannot trigger an
    // unpolled write.
    socket->write_unpolled = 0;
    if (socket->socket.fd == -1) continue;
    // An idle connection takes this branch and costs no poll entry. An exception seen by the read
    // step overrides it, because only a fresh poll can lead to transport_failed.
    if (!socket->read_poll_exception && !socket->needs_write_poll()) {
      socket->write_unpolled = 1;
      continue;
    }
    if (!poll_set_add(socket, POLLOUT | POLLPRI)) return 0;
  }
  return 1;
}

void write_ready_sockets() {
  socket_walk walk(krel_socket_list);
  while (krel_server_socket *socket = walk.take()) {
    if (!is_writeable(socket) || socket->socket.fd == -1) continue;
    if (socket->write_unpolled) {
      socket->write_unpolled = 0;
      socket->write_fd();
      continue;
    }
    short events = poll_set_events(socket);
    // Tested before writability: a descriptor that reports both an exception and room to write is
    // failed, not written to.
    if (events & exception_events) {
      socket->transport_failed("write select exception");
    } else if (events & write_events) {
      socket->write_fd();
    }
  }
}

}  // namespace

// The socket is on the list before the derived constructor has run, so list steps must not run
// from within a derived constructor.
krel_server_socket::krel_server_socket(uint32_t type_flags) : type_flags(type_flags) {
  socket.set_nodelay();
  add_to_world();
}

krel_server_socket::~krel_server_socket() {
  // Runs before the descriptor is closed, because the socket member's own destructor follows this
  // body.
  if (ssl) {
    SSL_free(ssl);
    ssl = nullptr;
  }
  // The lock is raised by delete_locked; finding it at 0 means that some other code deleted the
  // socket. It is reported and the destruction goes on.
  if (!krel_socket_destruct_lock) {
    notify_hook("CRITICAL ERROR - SOCKET DESTRUCT OUT OF LOCK.", krel_log_softfail, krel_fac_server_socket);
  }
  // A socket deleted by its user is still linked; leaving it there would make the
  // next step walk freed memory.
  unlink(this);
}

void krel_server_socket::add_to_world() {
  link_at_head(this, KREL_SOCKET_IN_LIST);
  // The basic form is required here: during construction the name functions are still pure
  // virtual.
  socket_debug_basic(this, "krel_server_socket::add_to_world()");
}

void krel_server_socket::set_peer_address(const char *text) {
  if (!text) {
    peer_address_text[0] = 0;
    return;
  }
  safe_strcpy(peer_address_text, text, peer_address_size);
}

// Reaching 0 destroys nothing by itself. A queued socket is deleted when run_destruct_chain next
// finds it without references.
void krel_server_socket::decrement_reference_count() {
  reference_count--;
  if (reference_count < 0) {
    report_number("Error in krel_server_socket::decrement_reference_count(), got ref count of %d.", reference_count,
                  krel_log_softfail);
  }
}

// With a count of 0 or less the pointer is dead on return; with 1 or more the socket lives on in
// the chain. Callers must not use it afterwards without knowing which.
void krel_server_socket::destroy_socket_already_removed(krel_server_socket *socket) {
  if (!socket) return;
  if (socket->reference_count < 1) {
    socket_debug(socket, "krel_server_socket::destroy_socket_already_removed() - immediate destruct.");
    delete_locked(socket);
    return;
  }
  socket_debug(socket, "krel_server_socket::destroy_socket_already_removed() - queueing destruct.");
  // Linking it again would move it to the head and count two changes for nothing.
  if (is_awaiting_destruct(socket)) return;
  link_at_head(socket, KREL_SOCKET_IN_DESTRUCT_CHAIN);
}

void krel_server_socket::run_destruct_chain() {
  socket_walk walk(krel_socket_destruct_chain);
  while (krel_server_socket *socket = walk.take()) {
    if (socket->reference_count > 0) {
      socket_debug(socket, "krel_server_socket::run_destruct_chain(), doing nothing.");
      continue;
    }
    socket_debug(socket, "krel_server_socket::run_destruct_chain(), final destruct.");
    // A negative count is reported but does not keep the socket alive.
    if (socket->reference_count < 0) {
      report_number("Error in krel_server_socket::run_destruct_chain(), got ref count of %d.", socket->reference_count,
                    krel_log_softfail);
    }
    // Done before the delete, so that a walk started by a derived destructor cannot meet a
    // half-destroyed socket. The base destructor's own unlink would come too late for that.
    unlink(socket);
    delete_locked(socket);
  }
}

void krel_server_socket::socket_debug(krel_server_socket *socket, const char *text) {
  // Tested first, so that with both switches off no text is built and no virtual function is
  // called.
  if (!socket_debug_on()) return;
  report_socket_line("SOCKET_DEBUG - ", append_long_prefix, socket, text, krel_log_debug);
}

void krel_server_socket::socket_debug_basic(krel_server_socket *socket, const char *text) {
  if (!socket_debug_on()) return;
  report_socket_line("SOCKET_DEBUG - ", append_basic_prefix, socket, text, krel_log_debug);
}

void krel_server_socket::socket_error(krel_server_socket *socket, const char *text) {
  report_socket_line("SOCKET_ERROR - ", append_long_prefix, socket, text, krel_log_softfail);
}

void krel_server_socket::destroy_socket(krel_server_socket *socket) {
  if (!socket) return;
  socket_debug(socket, "krel_server_socket::destroy_socket()");
  // A socket that is not in the live list is reported, yet the destruction below still goes ahead.
  // If it is already queued and referenced, it simply stays queued.
  if (socket->linked_in == KREL_SOCKET_IN_LIST) {
    unlink(socket);
  } else {
    notify_hook("Error in krel_server_socket::destroy_socket(), temp==NULL?", krel_log_softfail,
                krel_fac_server_socket);
  }
  destroy_socket_already_removed(socket);
}

void krel_server_socket::add_to_world_checked(krel_server_socket *socket) {
  if (socket) socket->add_to_world();
}

int krel_server_socket::is_awaiting_destruct(krel_server_socket *socket) {
  return socket && socket->linked_in == KREL_SOCKET_IN_DESTRUCT_CHAIN;
}

// On failure the new socket object is neither unlinked nor deleted here; that remains with the
// caller.
int krel_server_socket::accept_socket(krel_server_socket *listening, krel_server_socket *new_socket) {
  socklen_t length = sizeof(new_socket->peer_address);
  int32_t result = listening->socket.accept(&new_socket->socket, (struct sockaddr *)&new_socket->peer_address, &length);
  if (result < 0) {
    char text[200];
    snprintf(text, sizeof(text), "Socket accept failure on socket %s: %s.", listening->peer_address_text,
             krel_network_socket::error_name(result));
    notify_hook(text, krel_log_softfail, krel_fac_server_socket);
    return 0;
  }
  if (!new_socket->socket.set_nonblocking()) {
    notify_hook("Warning, unable to set nonblock on accepted socket.", krel_log_softfail, krel_fac_server_socket);
  }
  const unsigned char *address = (const unsigned char *)&new_socket->peer_address.sin_addr.s_addr;
  snprintf(new_socket->peer_address_text, peer_address_size, "%d.%d.%d.%d", address[0], address[1], address[2],
           address[3]);
  // Read once after the accept, so it includes the new descriptor and all the tests below judge
  // the same number.
  int32_t open_count = krel_open_socket_count;
  char text[200];
  // With the limit of 400, the 400th open socket is still accepted and the 401st is closed again.
  if (open_count > krel_socket_limit) {
    snprintf(text, sizeof(text), "Socket limit of %d exceeded! Address: [%s]", krel_socket_limit,
             new_socket->peer_address_text);
    notify_hook(text, krel_log_perr, krel_fac_server_socket);
    new_socket->socket.close();
    return 0;
  }
  // Multiplying before dividing keeps the integer result exact: 400 * 3 / 4 is 300, so counts from
  // 301 to 400 are accepted with a warning.
  if (open_count > krel_socket_limit * 3 / 4) {
    snprintf(text, sizeof(text), "Warning - opened socket %d, max limit %d.", open_count, krel_socket_limit);
    // The other warning covers descriptors that this layer does not count: with a limit of 400, a
    // descriptor number of 451 or more is reported even when few sockets are open.
    notify_hook(text, krel_log_pwarn, krel_fac_server_socket);
  } else if (new_socket->socket.fd > krel_socket_limit + 50) {
    snprintf(text, sizeof(text), "Warning - opened file descriptor %d, max limit %d.", new_socket->socket.fd,
             krel_socket_limit);
    notify_hook(text, krel_log_pwarn, krel_fac_server_socket);
  }
  return 1;
}

krel_server_socket *krel_server_socket::first_listening() {
  return first_with_flag(krel_socket_list, krel_socket_type_listening);
}

// The socket passed in must still be in the live list. An unlinked one has no next and ends the
// search, while a queued one would lead into the destruction chain.
krel_server_socket *krel_server_socket::next_listening(krel_server_socket *socket) {
  return socket ? first_with_flag(socket->next, krel_socket_type_listening) : nullptr;
}

krel_server_socket *krel_server_socket::as_listening(krel_server_socket *socket) {
  return socket && is_listening(socket) ? socket : nullptr;
}

krel_server_socket *krel_server_socket::first_writeable() {
  return first_with_flag(krel_socket_list, krel_socket_type_writeable);
}

krel_server_socket *krel_server_socket::next_writeable(krel_server_socket *socket) {
  return socket ? first_with_flag(socket->next, krel_socket_type_writeable) : nullptr;
}

krel_server_socket *krel_server_socket::as_writeable(krel_server_socket *socket) {
  return socket && is_writeable(socket) ? socket : nullptr;
}

// The newest match wins. Sockets without an open descriptor hold -1, so a search for -1 finds one
// of those.
krel_server_socket *krel_server_socket::find_writeable_by_fd(int32_t fd) {
  socket_walk walk(krel_socket_list);
  while (krel_server_socket *socket = walk.take()) {
    if (is_writeable(socket) && socket->socket.fd == fd) return socket;
  }
  return nullptr;
}

int32_t krel_poll_retry(struct pollfd *entries, int32_t count, int32_t timeout_milliseconds) {
  // Having nothing to poll counts as success, so the callers' second pass still runs and serves
  // sockets with buffered TLS input or an unpolled write.
  if (count < 1) return 0;
  int32_t result;
  do {
    result = krel_network_socket::poll(entries, count, timeout_milliseconds);
  } while (result == KREL_NET_INTERRUPTED);
  if (result < 0) {
    krel_string_buffer text;
    text.append("Error in select: ");
    text.append(krel_network_socket::error_name(result));
    notify_hook(text.text(), krel_log_softfail, krel_fac_server_socket);
    return -1;
  }
  return result;
}

void read_sockets() {
  // The order matters: gathering also closes the sockets that are due, so this happens even if the
  // poll then fails.
  if (!gather_readable_sockets() || krel_poll_retry(poll_set.entries, poll_set.count, 0) < 0) {
    notify_hook("Error in read_sockets(), select call failed.", krel_log_softfail, krel_fac_server_socket);
    return;
  }
  read_ready_sockets();
}

void process_socket_input() {
  socket_walk walk(krel_socket_list);
  while (krel_server_socket *socket = walk.take()) {
    if (!is_writeable(socket)) continue;
    // Only the plain connecting state is handled here. The TLS handshake states, 3 and 4, go to
    // process_input.
    if (socket->get_connection_state() == KREL_SOCKET_CONNECTING) {
      socket->check_connection();
    } else {
      socket->process_input();
    }
  }
}

void tick_sockets_per_second() {
  socket_walk walk(krel_socket_list);
  while (krel_server_socket *socket = walk.take()) {
    if (is_writeable(socket)) socket->tick_second();
  }
}

void write_sockets() {
  // After a failure the destruction chain is not run in this pass; queued sockets wait for a later
  // one.
  if (!gather_writeable_sockets() || krel_poll_retry(poll_set.entries, poll_set.count, 0) < 0) {
    notify_hook("Error in write_sockets(), select call failed.", krel_log_softfail, krel_fac_server_socket);
    return;
  }
  write_ready_sockets();
  // Comes after the writes, so a socket queued or released by a callback in this step can already
  // be deleted now.
  krel_server_socket::run_destruct_chain();
}

// The loop uses plain next pointers without a socket_walk, so the virtual functions it calls must
// only answer and must not unlink or destroy a socket. A pending close counts as unrest even if
// its time is far off, because reaching it needs an iteration.
int krel_sockets_at_rest() {
  if (krel_socket_destruct_chain) return 0;
  for (krel_server_socket *socket = krel_socket_list; socket; socket = socket->next) {
    if (socket->close_time || socket->read_poll_exception) return 0;
    if (socket->ssl && SSL_pending(socket->ssl) > 0) return 0;
    if (socket->has_pending_work()) return 0;
    if (!is_writeable(socket) || socket->socket.fd == -1) continue;
    // An open writeable socket has to be fully connected; a handshake in progress, or output that
    // needs a poll, keeps the loop awake.
    if (socket->get_connection_state() != KREL_SOCKET_CONNECTED || socket->needs_write_poll()) return 0;
  }
  return 1;
}

int32_t krel_socket_descriptors(int32_t *fds, int32_t capacity) {
  int32_t count = 0;
  for (krel_server_socket *socket = krel_socket_list; socket; socket = socket->next) {
    if (socket->close_time || socket->socket.fd == -1) continue;
    // Counting goes on past the capacity. With 5 matching sockets and room for 3, three are stored
    // and 5 is returned, so the caller can retry with a larger array; a capacity of 0 only counts.
    if (count < capacity) fds[count] = socket->socket.fd;
    count++;
  }
  return count;
}

// Deletes at once without consulting the close time or the reference count, so nobody may still
// hold a pointer to a listening socket.
void close_listening_sockets() {
  socket_walk walk(krel_socket_list);
  while (krel_server_socket *socket = walk.take()) {
    if (!is_listening(socket)) continue;
    unlink(socket);
    socket->socket.close();
    delete_locked(socket);
  }
}

// Takes the head until the list is empty, so that sockets made by a destructor on
// the way are closed too.
void close_all_sockets() {
  while (krel_server_socket *socket = krel_socket_list) {
    // The loop depends on this to advance, as it always takes the current head.
    unlink(socket);
    socket->socket.close();
    delete_locked(socket);
  }
}
