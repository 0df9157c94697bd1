/*
 * Runs the loop's steps (read, process, tick, write) over the global socket list and checks which
 * sockets they visit, in which order, and when sockets are destroyed. Recording sockets join the
 * list when constructed and append each call to the shared visits log, which the tests compare and
 * clear. The descriptors are real socket pairs or loopback TCP, while time comes from an installed
 * test clock. A socket whose close time has come leaves the list in read_sockets(); if it is still
 * referenced, it moves to a destruction chain that write_sockets() empties. The list, the chain,
 * the counters and the log are global, so the fixture must leave them empty for the next test.
 */
#include "net/server_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/loop_clock.h"
#include "runtime/test_clock.h"
#include "support/report_recorder.h"

namespace {

// What the steps did, in order: "<step> <socket name>".
std::vector<std::string> visits;

// Stands in for a real connection: the step overrides only log, and the query overrides return
// fields that a test sets. Instances are made with new and belong to the list code from then on,
// so tests normally don't delete them. read_fd() takes nothing from the descriptor, which
// therefore stays readable in later steps.
class test_socket : public krel_server_socket {
 public:
  // Copies the name, so a caller may pass a temporary buffer. The default flags make a writeable
  // socket, the kind that gets the process, tick and write steps.
  explicit test_socket(const char *name, uint32_t flags = krel_socket_type_writeable)
      : krel_server_socket(flags), name(name) {}
  ~test_socket() override {
    // Logging the lock shows who deleted the socket: 1 inside the list code, 0 for a plain delete
    // from outside.
    visits.push_back("destroy " + name + " lock " + std::to_string(krel_socket_destruct_lock));
    // Runs while the members still exist, so a socket can bring down another one from within its
    // own destruction.
    act("destroyed");
  }

  const char *get_name() override { return name.c_str(); }
  const char *get_type_name() override { return "test"; }
  void read_fd() override { visit("read"); }
  // Decides which call process_socket_input() makes: check_connection() while connecting,
  // process_input() once connected.
  int32_t get_connection_state() override { return state; }
  void check_connection() override { visit("check"); }
  void process_input() override { visit("process"); }
  void tick_second() override { visit("tick"); }
  void write_fd() override { visit("write"); }
  // Only logs. The socket stays in the list after a failure, so a test can see that nothing else
  // was called on it.
  void transport_failed(const char *reason) override { visits.push_back("fail " + name + " " + reason); }
  // With the default of 1 a socket asks for the write step, and also keeps the loop from being at
  // rest.
  int needs_write_poll() override { return write_poll; }
  int has_pending_work() override { return pending_work; }

  void visit(const char *step) {
    // Logged before acting, so "read b" comes ahead of "destroy b" even when b destroys itself.
    // After act() the object may be gone, so nothing may follow it.
    visits.push_back(step + (" " + name));
    act(step);
  }

  // Destroys the target through the list code when the step comes, once. The target
  // may be this socket, so nothing of it is touched afterwards.
  void act(const char *step) {
    // Compares the text, not the pointer, since destroys_in is a std::string.
    if (destroys_in != step) return;
    krel_server_socket *doomed = target;
    // Cleared before the call because this object may not survive it. If it does survive, the next
    // run of the same step must not use the target again, which no longer exists.
    destroys_in.clear();
    krel_server_socket::destroy_socket(doomed);
  }

  std::string name;
  int32_t state = KREL_SOCKET_CONNECTED;
  int write_poll = 1;
  int pending_work = 0;
  // The step ("read", "check", "process", "tick", "write", "destroyed") in which this
  // socket destroys target.
  std::string destroys_in;
  // Not owned, and it must still exist when the chosen step comes.
  krel_server_socket *target = nullptr;
};

constexpr int64_t start_seconds = 1700000000;

class socket_list : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftovers of an earlier test would distort the visits, so they stop the test here.
    ASSERT_EQ(krel_socket_list, nullptr);
    ASSERT_EQ(krel_socket_destruct_chain, nullptr);
    visits.clear();
    // The clock takes microseconds, hence the factor of a million. It is installed before
    // krel_update_time(), so the loop's time is taken from it.
    krel_test_clock_install(start_seconds * 1000000);
    krel_update_time();
  }

  void TearDown() override {
    // Tests may leave sockets that are still referenced. With their counts at zero, the next call
    // can free them instead of keeping them on the chain.
    for (krel_server_socket *s = krel_socket_destruct_chain; s; s = s->next) s->reference_count = 0;
    krel_server_socket::run_destruct_chain();
    close_all_sockets();
    // These are the test's own ends; the sockets' ends were closed with the sockets.
    for (int fd : peers) close(fd);
    krel_test_clock_uninstall();
    EXPECT_EQ(krel_socket_destruct_lock, 0);
  }

  void advance_seconds(int seconds) {
    // The cast comes before the multiplication: in 32 bits, 2147 seconds would still fit but 2148
    // would overflow.
    krel_test_clock_advance((int64_t)seconds * 1000000);
    // The steps compare close times with the loop's stored time, so moving the clock alone would
    // have no effect on them.
    krel_update_time();
  }

  // Gives the socket one end of a connected stream pair; the test keeps the other.
  int attach_pair(krel_server_socket *socket) {
    int ends[2];
    // Non-blocking ends keep a test from hanging when a buffer is full or empty.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    adopt(socket, ends[0]);
    // Kept for TearDown to close. A test that closes this end itself must take it off the list
    // again.
    peers.push_back(ends[1]);
    return ends[1];
  }

  // Gives the socket the client end of a TCP connection on 127.0.0.1.
  int attach_tcp(krel_server_socket *socket) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(bind(listener, (sockaddr *)&address, sizeof(address)), 0);
    // Binding to port 0 let the kernel choose, so the real port has to be read back before
    // connecting.
    getsockname(listener, (sockaddr *)&address, &length);
    EXPECT_EQ(listen(listener, 1), 0);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    // Completes before accept() is called, since the kernel finishes the handshake for a listening
    // socket. One thread can therefore play both sides.
    EXPECT_EQ(connect(client, (sockaddr *)&address, sizeof(address)), 0);
    int server = accept(listener, nullptr, nullptr);
    close(listener);
    adopt(socket, client);
    peers.push_back(server);
    return server;
  }

  // Puts a descriptor straight into the wrapper. Because create() is bypassed, the open count is
  // raised by hand; closing the socket lowers it by one, and without this the total would drift.
  void adopt(krel_server_socket *socket, int fd) {
    socket->socket.fd = fd;
    krel_open_socket_count++;
  }

  std::vector<int> peers;
};

// Clears the log afterwards, so each call covers only what happened since the one before. An empty
// list states that nothing was visited.
void expect_visits(const std::vector<std::string> &expected) {
  EXPECT_EQ(visits, expected);
  visits.clear();
}

// Waits up to five seconds for data that travels through the kernel. A failed assertion leaves
// only this helper, not the calling test.
void wait_for(int fd, short events) {
  pollfd entry = {fd, events, 0};
  ASSERT_EQ(poll(&entry, 1, 5000), 1);
}

TEST_F(socket_list, sockets_are_visited_newest_first_in_every_step) {
  test_socket *a = new test_socket("a");
  test_socket *b = new test_socket("b");
  test_socket *c = new test_socket("c");
  // A new socket goes to the head of the list, which is why the last one made is visited first.
  EXPECT_EQ(krel_socket_list, c);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->next, nullptr);
  // One byte on each pair makes all three descriptors readable, otherwise the read step would pass
  // over them.
  for (test_socket *s : {a, b, c}) write(attach_pair(s), "x", 1);

  read_sockets();
  expect_visits({"read c", "read b", "read a"});
  process_socket_input();
  expect_visits({"process c", "process b", "process a"});
  tick_sockets_per_second();
  expect_visits({"tick c", "tick b", "tick a"});
  write_sockets();
  expect_visits({"write c", "write b", "write a"});
}

// Pairs a loop step with the connection state it needs. process_socket_input() appears twice in
// the table, because the state alone decides whether it checks or processes.
struct step_under_test {
  const char *name;
  void (*run)();
  int32_t state;
};

const step_under_test socket_steps[] = {
    {"read", read_sockets, KREL_SOCKET_CONNECTED},
    {"check", process_socket_input, KREL_SOCKET_CONNECTING},
    {"process", process_socket_input, KREL_SOCKET_CONNECTED},
    {"tick", tick_sockets_per_second, KREL_SOCKET_CONNECTED},
    {"write", write_sockets, KREL_SOCKET_CONNECTED},
};

// A socket may destroy itself or the socket after it (a server dropping a peer, a
// connection ending its companion) from any step; the step goes on with the sockets
// still in the list and never touches the destroyed one again.
TEST_F(socket_list, a_step_survives_a_socket_destroying_itself_or_its_neighbour) {
  for (const step_under_test &step : socket_steps) {
    for (bool itself : {true, false}) {
      SCOPED_TRACE(std::string(step.name) + (itself ? ", itself" : ", its neighbour"));
      test_socket *a = new test_socket("a");
      test_socket *b = new test_socket("b");
      test_socket *c = new test_socket("c");
      for (test_socket *s : {a, b, c}) {
        s->state = step.state;
        write(attach_pair(s), "x", 1);
      }
      // The list runs c, b, a, so b acts in the middle of the walk. When it destroys itself, its
      // own link can't be read afterwards; when it destroys a, the socket due next is gone.
      b->destroys_in = step.name;
      b->target = itself ? b : a;

      step.run();
      std::string name = step.name;
      if (itself) {
        // The destruction stands right after b's own visit, so it happens inside the step and
        // isn't put off until the end. Socket a still gets its turn.
        expect_visits({name + " c", name + " b", "destroy b lock 1", name + " a"});
        EXPECT_EQ(c->next, a);
        EXPECT_EQ(a->next, nullptr);
      } else {
        expect_visits({name + " c", name + " b", "destroy a lock 1"});
        EXPECT_EQ(c->next, b);
        EXPECT_EQ(b->next, nullptr);
      }
      EXPECT_EQ(krel_socket_list, c);
      // Empties the list for the next combination; the destructions this logs are dropped by the
      // clear below.
      close_all_sockets();
      visits.clear();
    }
  }
}

TEST_F(socket_list, a_closing_socket_whose_destructor_destroys_its_neighbour_ends_the_walk_soundly) {
  test_socket *a = new test_socket("a");
  test_socket *b = new test_socket("b");
  test_socket *c = new test_socket("c");
  // Only b is due. Its destructor then takes a along, although a has no close time of its own.
  b->close_time = krel_loop_monotonic_seconds;
  b->destroys_in = "destroyed";
  b->target = a;
  write(attach_pair(c), "x", 1);

  read_sockets();
  // Both destructions come before the first read, so closing is a pass of its own ahead of
  // polling. Socket c, at the head, must still be linked correctly and be read.
  expect_visits({"destroy b lock 1", "destroy a lock 1", "read c"});
  EXPECT_EQ(krel_socket_list, c);
  EXPECT_EQ(c->next, nullptr);
}

// When the connection holder ends, or a server drops its peers, many sockets close
// in one step; that must cost work in proportion to their number, not its square.
// The sockets have no descriptors, so the count is not bound by the descriptor limit.
TEST_F(socket_list, ten_thousand_sockets_closing_in_one_step_cost_linear_work) {
  constexpr int count = 10000;
  struct closing_case {
    const char *name;
    // With 0 a due socket is deleted at once in read_sockets(). With 1 it is parked on the chain
    // until the count drops and write_sockets() runs.
    int32_t references;
  };
  const closing_case cases[] = {{"destroyed at once", 0}, {"released from the destruction chain", 1}};
  for (const closing_case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < count; i++) {
      test_socket *s = new test_socket("s");
      s->close_time = krel_loop_monotonic_seconds;
      s->reference_count = c.references;
    }
    // Taken after the sockets are made, so only the work of closing them is measured.
    uint64_t steps_before = krel_socket_list_steps;
    read_sockets();
    EXPECT_EQ(krel_socket_list, nullptr);
    int queued = 0;
    for (krel_server_socket *s = krel_socket_destruct_chain; s; s = s->next) {
      // Adds one for each socket the chain holds, giving 0 in the first case and 10000 in the
      // second.
      queued += krel_server_socket::is_awaiting_destruct(s);
      s->reference_count = 0;
    }
    EXPECT_EQ(queued, c.references * count);
    write_sockets();
    EXPECT_EQ(krel_socket_destruct_chain, nullptr);
    EXPECT_EQ(visits.size(), (size_t)count);
    // Allows four steps per socket, 40000 in all. Searching the list from its head for each one
    // could take some 50 million.
    EXPECT_LE(krel_socket_list_steps - steps_before, 4u * count);
    visits.clear();
  }
}

TEST_F(socket_list, only_writeable_sockets_get_the_stream_steps) {
  test_socket *connecting = new test_socket("connecting");
  connecting->state = KREL_SOCKET_CONNECTING;
  new test_socket("connected");
  test_socket *listening = new test_socket("listening", krel_socket_type_listening);
  // Neither writeable nor listening. It is still read when data arrives, but gets no other step.
  test_socket *plain = new test_socket("plain", 0);
  write(attach_pair(listening), "x", 1);
  write(attach_pair(plain), "x", 1);

  read_sockets();
  expect_visits({"read plain", "read listening"});
  process_socket_input();
  // Neither socket has a descriptor, so this step doesn't depend on one, and the tick below
  // doesn't either.
  expect_visits({"process connected", "check connecting"});
  tick_sockets_per_second();
  expect_visits({"tick connected", "tick connecting"});
  write_sockets();
  // Empty for two reasons: the writeable sockets have no descriptor, and the two with descriptors
  // aren't writeable.
  expect_visits({});
}

TEST_F(socket_list, read_step_reads_only_ready_descriptors) {
  test_socket *idle = new test_socket("idle");
  test_socket *with_data = new test_socket("with_data");
  test_socket *hung_up = new test_socket("hung_up");
  new test_socket("no_descriptor");
  attach_pair(idle);
  write(attach_pair(with_data), "x", 1);
  close(attach_pair(hung_up));
  // The end is already closed. Left in peers, its number would be closed again in TearDown, when
  // it might belong to another descriptor.
  peers.pop_back();

  read_sockets();
  // A hang-up counts as readable, since only a read can discover the end of the stream.
  expect_visits({"read hung_up", "read with_data"});
}

TEST_F(socket_list, read_step_counts_the_sockets_it_reads) {
  test_socket *idle = new test_socket("idle");
  test_socket *with_data = new test_socket("with_data");
  attach_pair(idle);
  write(attach_pair(with_data), "x", 1);
  const uint64_t before = krel_socket_reads;
  read_sockets();
  // The counter is global and keeps growing, so only the difference matters: one of the two
  // sockets had data.
  EXPECT_EQ(krel_socket_reads - before, 1u);
}

TEST_F(socket_list, making_and_destroying_sockets_changes_the_list_count) {
  uint64_t before = krel_socket_list_changes;
  test_socket *made = new test_socket("made");
  // Only growth is checked, not the amount, so one operation may count more than one change.
  EXPECT_GT(krel_socket_list_changes, before);
  before = krel_socket_list_changes;
  // A time far in the past, so the next read step removes the socket.
  made->close_time = 1;
  read_sockets();
  EXPECT_GT(krel_socket_list_changes, before);
}

// The loop is at rest only while every socket is: a host may then wait for a descriptor.
struct rest_case {
  // Also the name of the generated test, so letters, digits and underscores only. The test body
  // compares it with "no_descriptor" to decide on the setup, so renaming that case changes what it
  // tests.
  const char *name;
  // A plain function pointer, which works because the lambdas in the table capture nothing.
  void (*change)(test_socket *socket);
  int at_rest;
  // Whether the changed socket's descriptor is still one to watch.
  bool listed;
};

// Each entry makes a single change to a socket that is otherwise idle. A closing socket is the one
// case that also drops out of the descriptor list; the others stay there even while they keep the
// loop busy.
const rest_case rest_cases[] = {
    {"idle_connection", [](test_socket *) {}, 1, true},
    {"output_to_write", [](test_socket *s) { s->write_poll = 1; }, 0, true},
    {"still_connecting", [](test_socket *s) { s->state = KREL_SOCKET_CONNECTING; }, 0, true},
    {"work_of_its_owner", [](test_socket *s) { s->pending_work = 1; }, 0, true},
    {"closing", [](test_socket *s) { s->close_time = 1; }, 0, false},
    {"failed_read_poll", [](test_socket *s) { s->read_poll_exception = 1; }, 0, true},
    // A socket without a descriptor waits for nothing.
    {"no_descriptor", [](test_socket *s) { s->state = KREL_SOCKET_NOT_CONNECTED; }, 1, true},
};

class socket_rest : public socket_list, public testing::WithParamInterface<rest_case> {};

TEST_P(socket_rest, needs_every_socket_at_rest) {
  test_socket *listening = new test_socket("listening", krel_socket_type_listening);
  test_socket *other = new test_socket("other");
  test_socket *changed = new test_socket("changed");
  attach_pair(listening);
  attach_pair(other);
  // The default of 1 would keep the loop busy. The listening socket keeps its 1 and the loop still
  // counts as at rest, so this flag matters only for writeable sockets.
  other->write_poll = 0;
  changed->write_poll = 0;
  bool with_descriptor = std::string(GetParam().name) != "no_descriptor";
  if (with_descriptor) attach_pair(changed);
  // Checked before the change, so that a 0 afterwards can only come from the change itself.
  EXPECT_EQ(krel_sockets_at_rest(), 1);
  GetParam().change(changed);
  EXPECT_EQ(krel_sockets_at_rest(), GetParam().at_rest);

  int32_t fds[8];
  int32_t count = krel_socket_descriptors(fds, 8);
  // The count may exceed the array, so no more than the eight stored values are copied.
  std::vector<int32_t> listed(fds, fds + std::min(count, 8));
  std::vector<int32_t> expected = {};
  // The expected order follows the list, newest first: changed, other, listening.
  if (with_descriptor && GetParam().listed) expected.push_back(changed->socket.fd);
  expected.push_back(other->socket.fd);
  expected.push_back(listening->socket.fd);
  EXPECT_EQ(listed, expected);
  // A short array still learns how many there are.
  EXPECT_EQ(krel_socket_descriptors(fds, 1), count);
  changed->close_time = 0;
}

INSTANTIATE_TEST_SUITE_P(conditions, socket_rest, testing::ValuesIn(rest_cases),
                         [](const testing::TestParamInfo<rest_case> &info) { return info.param.name; });

TEST_F(socket_list, a_socket_waiting_for_destruction_keeps_the_loop_busy) {
  test_socket *held = new test_socket("held");
  held->write_poll = 0;
  EXPECT_EQ(krel_sockets_at_rest(), 1);
  held->reference_count = 1;
  // The reference keeps the object alive, so it moves to the chain. The list is then empty, yet
  // the loop must run again to free it.
  krel_server_socket::destroy_socket(held);
  EXPECT_EQ(krel_sockets_at_rest(), 0);
}

TEST_F(socket_list, write_step_writes_only_writable_descriptors) {
  test_socket *full = new test_socket("full");
  test_socket *free_space = new test_socket("free_space");
  new test_socket("no_descriptor");
  attach_pair(full);
  attach_pair(free_space);
  char block[4096] = {};
  // Fills the send buffer until the kernel refuses more. The peer never reads, so the descriptor
  // stays unwritable; MSG_DONTWAIT turns the refusal into an error that ends the loop.
  while (send(full->socket.fd, block, sizeof(block), MSG_DONTWAIT) > 0) {
  }

  write_sockets();
  expect_visits({"write free_space"});
}

TEST_F(socket_list, close_time_reached_on_the_loop_clock_destroys_the_socket) {
  test_socket *later = new test_socket("later");
  test_socket *due = new test_socket("due");
  test_socket *due_without_descriptor = new test_socket("due_without_descriptor");
  write(attach_pair(later), "x", 1);
  write(attach_pair(due), "x", 1);
  // A close time equal to the current second is already due, just like one five seconds back.
  due->close_time = krel_loop_monotonic_seconds;
  due_without_descriptor->close_time = krel_loop_monotonic_seconds - 5;
  // One second ahead, so this socket survives the first pass. It has a byte waiting but isn't
  // read, because a set close time already stops reading; processing and writing go on until it is
  // due.
  later->close_time = krel_loop_monotonic_seconds + 1;

  read_sockets();
  expect_visits({"destroy due_without_descriptor lock 1", "destroy due lock 1"});
  EXPECT_EQ(krel_socket_list, later);
  EXPECT_EQ(later->next, nullptr);

  process_socket_input();
  write_sockets();
  expect_visits({"process later", "write later"});

  // Moves the loop's time exactly to the remaining close time.
  advance_seconds(1);
  read_sockets();
  expect_visits({"destroy later lock 1"});
  EXPECT_EQ(krel_socket_list, nullptr);
}

// A client and a server TLS connection talking through a pair of memory BIOs, with
// a throw-away self-signed certificate.
struct tls_pair {
  SSL_CTX *client_context = SSL_CTX_new(TLS_client_method());
  SSL_CTX *server_context = SSL_CTX_new(TLS_server_method());
  SSL *client = nullptr;
  SSL *server = nullptr;

  tls_pair() {
    // A fresh key for each pair, so the test needs no key files.
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509 *certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               (const unsigned char *)"localhost", -1, -1, 0);
    // Issuer and subject are the same, which makes the certificate self-signed. The client accepts
    // it because a client context doesn't verify the peer by default.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    // The signature covers the fields above, so a field set after this would invalidate it.
    X509_sign(certificate, key, EVP_sha256());
    SSL_CTX_use_certificate(server_context, certificate);
    SSL_CTX_use_PrivateKey(server_context, key);
    // The context holds its own references to the certificate and the key, so the local ones are
    // released.
    X509_free(certificate);
    EVP_PKEY_free(key);

    // A connection takes its certificate from the context when it is created, so this must come
    // after the context is filled.
    client = SSL_new(client_context);
    server = SSL_new(server_context);
    BIO *client_bio = nullptr;
    BIO *server_bio = nullptr;
    BIO_new_bio_pair(&client_bio, 0, &server_bio, 0);
    // The connection takes over the BIO. Passing the same one for reading and writing uses up a
    // single reference, so it isn't freed separately.
    SSL_set_bio(client, client_bio, client_bio);
    SSL_set_bio(server, server_bio, server_bio);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    // Each call goes as far as it can until it needs bytes from the other side, so alternating
    // them completes the handshake in one thread. The limit of 20 rounds ends the loop if it can't
    // succeed.
    for (int i = 0; i < 20 && !(SSL_is_init_finished(client) && SSL_is_init_finished(server)); i++) {
      SSL_do_handshake(client);
      SSL_do_handshake(server);
    }
  }

  // Leaves decrypted bytes buffered in the client connection.
  int buffer_input() {
    char byte;
    if (SSL_write(server, "hello", 5) != 5) return 0;
    // Reading one byte decrypts the whole record, so of the five bytes in "hello" four stay in the
    // connection and SSL_pending() returns 4.
    if (SSL_read(client, &byte, 1) != 1) return 0;
    return SSL_pending(client);
  }

  // Hands the client connection over to its new owner.
  SSL *take_client() {
    SSL *taken = client;
    // With the pointer cleared, the destructor's SSL_free() gets null and does nothing, so the
    // connection is not freed twice.
    client = nullptr;
    return taken;
  }

  ~tls_pair() {
    SSL_free(client);
    SSL_free(server);
    // Contexts are counted by reference, so a client that was handed over keeps its own alive
    // after this.
    SSL_CTX_free(client_context);
    SSL_CTX_free(server_context);
  }
};

TEST_F(socket_list, buffered_tls_input_is_read_even_when_poll_reports_nothing_or_an_exception) {
  test_socket *quiet = new test_socket("quiet");
  test_socket *tls_quiet = new test_socket("tls_quiet");
  test_socket *urgent = new test_socket("urgent");
  test_socket *tls_urgent = new test_socket("tls_urgent");
  tls_pair quiet_pair, urgent_pair;
  ASSERT_EQ(quiet_pair.buffer_input(), 4);
  ASSERT_EQ(urgent_pair.buffer_input(), 4);
  // The TLS data runs through memory, not through the socket's descriptor, so poll can't announce
  // these four bytes. Only asking the connection reveals them.
  tls_quiet->ssl = quiet_pair.take_client();
  tls_urgent->ssl = urgent_pair.take_client();
  attach_pair(quiet);
  attach_pair(tls_quiet);
  // Urgent data puts the descriptor in the exception set.
  send(attach_tcp(urgent), "u", 1, MSG_OOB);
  send(attach_tcp(tls_urgent), "u", 1, MSG_OOB);
  // Urgent data arrives with a delay even on loopback. Without the wait, the step might poll
  // before the exception shows.
  wait_for(urgent->socket.fd, POLLPRI);
  wait_for(tls_urgent->socket.fd, POLLPRI);

  read_sockets();
  // Buffered bytes decide here: tls_urgent is read despite the exception, while urgent, which has
  // none, is not.
  expect_visits({"read tls_urgent", "read tls_quiet"});

  write_sockets();
  // In the write step the exception wins instead, with or without TLS: both sockets are told of
  // the failure and neither is written to.
  expect_visits({"fail tls_urgent write select exception", "fail urgent write select exception", "write tls_quiet",
                 "write quiet"});
}

TEST_F(socket_list, a_referenced_socket_waits_on_the_destruction_chain) {
  test_socket *held = new test_socket("held");
  // Stands for someone who still uses the object, so it may leave the list but must not be deleted
  // yet.
  held->reference_count = 1;
  held->close_time = krel_loop_monotonic_seconds;

  read_sockets();
  expect_visits({});
  EXPECT_EQ(krel_socket_list, nullptr);
  EXPECT_EQ(krel_socket_destruct_chain, held);
  EXPECT_EQ(krel_server_socket::is_awaiting_destruct(held), 1);

  write_sockets();
  expect_visits({});
  // The chain was run and held was passed over, because its count is still above zero.
  EXPECT_EQ(krel_socket_destruct_chain, held);

  // Only lowers the count. The deletion waits for the next run of the chain, at the end of
  // write_sockets().
  held->decrement_reference_count();
  write_sockets();
  expect_visits({"destroy held lock 1"});
  EXPECT_EQ(krel_socket_destruct_chain, nullptr);
}

TEST_F(socket_list, negative_reference_counts_are_reported_and_the_socket_still_destroyed) {
  report_recorder recorder;
  test_socket *a = new test_socket("a");
  test_socket *b = new test_socket("b");
  a->reference_count = 1;
  b->reference_count = 2;
  a->close_time = b->close_time = krel_loop_monotonic_seconds;
  read_sockets();
  a->decrement_reference_count();
  // Takes the count from 0 to -1, which is reported here and once more when the chain runs. It is
  // still below one, so the socket is freed and doesn't stay on the chain forever, while b with 2
  // remains.
  a->decrement_reference_count();
  EXPECT_EQ(a->reference_count, -1);

  write_sockets();
  expect_visits({"destroy a lock 1"});
  EXPECT_EQ(krel_socket_destruct_chain, b);
  EXPECT_EQ(recorder.count_text("Error in krel_server_socket::decrement_reference_count(), got ref count of -1."), 1u);
  EXPECT_EQ(recorder.count_text("Error in krel_server_socket::run_destruct_chain(), got ref count of -1."), 1u);
  for (const recorded_report &report : recorder.reports()) {
    EXPECT_EQ(report.level, krel_log_softfail);
    EXPECT_EQ(report.facility, krel_fac_server_socket);
  }
}

TEST_F(socket_list, a_socket_deleted_outside_the_list_code_is_reported_and_unlinked) {
  report_recorder recorder;
  test_socket *a = new test_socket("a");
  test_socket *b = new test_socket("b");
  test_socket *c = new test_socket("c");
  test_socket *queued = new test_socket("queued");
  queued->reference_count = 1;
  queued->close_time = krel_loop_monotonic_seconds;
  read_sockets();
  ASSERT_EQ(krel_socket_destruct_chain, queued);

  // Bypasses destroy_socket(), so the lock is 0. The destructor has to unlink the object itself, b
  // from the list and queued from the chain, or later steps would follow a dangling pointer.
  delete b;
  delete queued;
  expect_visits({"destroy b lock 0", "destroy queued lock 0"});
  auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "CRITICAL ERROR - SOCKET DESTRUCT OUT OF LOCK.");
  EXPECT_EQ(reports[0].level, krel_log_softfail);
  EXPECT_EQ(reports[0].facility, krel_fac_server_socket);
  EXPECT_EQ(krel_socket_list, c);
  EXPECT_EQ(c->next, a);
  EXPECT_EQ(krel_socket_destruct_chain, nullptr);

  read_sockets();
  process_socket_input();
  write_sockets();
  expect_visits({"process c", "process a"});
  // Still the two reports from the deletions, so walking both lists afterwards raised nothing new.
  EXPECT_EQ(recorder.count(), 2u);
}

TEST_F(socket_list, a_failed_poll_ends_the_step_and_keeps_the_destruction_chain) {
  std::vector<test_socket *> sockets;
  for (int i = 0; i < 40; i++) {
    sockets.push_back(new test_socket("s"));
    write(attach_pair(sockets.back()), "x", 1);
  }
  test_socket *queued = new test_socket("queued");
  queued->reference_count = 1;
  queued->close_time = krel_loop_monotonic_seconds;
  // Moves queued to the chain. It also reads the 40 others, whose visits are dropped on the next
  // line.
  read_sockets();
  visits.clear();
  // Ready to be freed from now on, so only the failed step can keep it on the chain.
  queued->reference_count = 0;

  report_recorder recorder;
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  // The 40 entries now exceed the limit of 32 and poll() refuses the whole call, although the
  // descriptors themselves stay open.
  low.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  read_sockets();
  write_sockets();
  setrlimit(RLIMIT_NOFILE, &saved);

  expect_visits({});
  EXPECT_EQ(krel_socket_destruct_chain, queued);
  auto reports = recorder.reports();
  // Two reports per step: the poll helper names the cause, then the step names itself.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].text, "Error in select: bad function argument");
  EXPECT_EQ(reports[1].text, "Error in read_sockets(), select call failed.");
  EXPECT_EQ(reports[2].text, "Error in select: bad function argument");
  EXPECT_EQ(reports[3].text, "Error in write_sockets(), select call failed.");

  write_sockets();
  // Last in the log because the chain runs after the writes.
  EXPECT_EQ(visits.back(), "destroy queued lock 1");
}

TEST_F(socket_list, without_descriptors_no_poll_runs_and_the_chain_still_runs) {
  // An empty set is no error, and a null array is allowed with a count of zero.
  EXPECT_EQ(krel_poll_retry(nullptr, 0, 0), 0);
  report_recorder recorder;
  test_socket *queued = new test_socket("queued");
  new test_socket("bare");
  queued->close_time = krel_loop_monotonic_seconds;
  queued->reference_count = 1;
  read_sockets();
  queued->reference_count = 0;
  write_sockets();
  expect_visits({"destroy queued lock 1"});
  EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(socket_list, poll_handles_descriptors_above_1023) {
  const int count = 1500;
  rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  // Each socket needs two descriptors, its own and its peer's, so 3000 plus 100 for what the
  // process already has open.
  rlim_t needed = 2 * count + 100;
  if (limit.rlim_cur < needed) {
    if (limit.rlim_max < needed) GTEST_SKIP() << "descriptor limit too low";
    limit.rlim_cur = needed;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  std::vector<test_socket *> sockets;
  std::vector<int> socket_peers;
  for (int i = 0; i < count; i++) {
    std::string name = std::to_string(i);
    sockets.push_back(new test_socket(name.c_str()));
    socket_peers.push_back(attach_pair(sockets.back()));
  }
  // Makes sure the numbers really lie beyond 1023, the highest that an fd_set for select() can
  // hold.
  ASSERT_GT(sockets.back()->socket.fd, 2 * 1023);
  std::vector<std::string> expected_reads;
  for (int i = count - 1; i >= 0; i--) {
    // Every seventh socket gets data, and so does the newest: 1499 leaves a remainder of 1 and
    // would otherwise be missed, though it has the highest descriptor. The loop counts down to
    // match the order of visits.
    if (i % 7 == 0 || i == count - 1) {
      write(socket_peers[i], "x", 1);
      expected_reads.push_back("read " + std::to_string(i));
    }
  }
  read_sockets();
  expect_visits(expected_reads);

  write_sockets();
  EXPECT_EQ(visits.size(), (size_t)count);
  EXPECT_EQ(visits.front(), "write " + std::to_string(count - 1));
  visits.clear();

  for (test_socket *s : sockets) s->close_time = krel_loop_monotonic_seconds;
  read_sockets();
  EXPECT_EQ(visits.size(), (size_t)count);
  EXPECT_EQ(krel_socket_list, nullptr);
}

TEST_F(socket_list, debug_and_error_lines) {
  report_recorder recorder;
  // Turned on before the socket is made, so that the line written during construction is caught
  // too.
  krel_socket_debug_switches[1] = 1;
  test_socket *s = new test_socket("peer");
  s->set_peer_address("10.0.0.1");
  s->port = 7;
  krel_server_socket::socket_debug(s, "hello");
  krel_server_socket::socket_error(nullptr, nullptr);
  // The switch is global, so it goes back to 0 for the tests that follow. The "quiet" line must
  // then produce no report.
  krel_socket_debug_switches[1] = 0;
  krel_server_socket::socket_debug(s, "quiet");

  char pointer[40];
  // The address differs on each run, so the expected prefix is formatted here.
  snprintf(pointer, sizeof(pointer), "(%p) ", (void *)s);
  auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 3u);
  // Comes from the base constructor, before the name, address and port are set, so it shows
  // neither name nor type.
  EXPECT_EQ(reports[0].text, std::string("SOCKET_DEBUG - ") + pointer + "[:0] krel_server_socket::add_to_world()");
  EXPECT_EQ(reports[0].level, krel_log_debug);
  EXPECT_EQ(reports[1].text, std::string("SOCKET_DEBUG - ") + pointer + "'peer/test' [10.0.0.1:7] hello");
  EXPECT_EQ(reports[2].text, "SOCKET_ERROR - (null)");
  EXPECT_EQ(reports[2].level, krel_log_softfail);
  for (const recorded_report &report : reports) EXPECT_EQ(report.facility, krel_fac_server_socket);
}

TEST_F(socket_list, peer_address_text_is_bounded) {
  test_socket *s = new test_socket("s");
  s->set_peer_address("123.123.123.123");
  EXPECT_STREQ(s->peer_address_text, "123.123.123.123");
  // Null clears the text and isn't an error.
  s->set_peer_address(nullptr);
  EXPECT_STREQ(s->peer_address_text, "");
  report_recorder recorder;
  s->set_peer_address("abcdefghijklmnopqrstuvwxyz");
  // Keeps the first 19 characters, up to the letter s, and reports the cut once.
  EXPECT_STREQ(s->peer_address_text, "abcdefghijklmnopqrs");
  EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(socket_list, server_side_iteration_and_closing) {
  test_socket *w1 = new test_socket("w1");
  test_socket *l1 = new test_socket("l1", krel_socket_type_listening);
  test_socket *w2 = new test_socket("w2");
  test_socket *l2 = new test_socket("l2", krel_socket_type_listening);
  attach_pair(w1);
  // The list is l2, w2, l1, w1, so both iterators have to skip a socket of the other kind between
  // their own.
  EXPECT_EQ(krel_server_socket::first_listening(), l2);
  EXPECT_EQ(krel_server_socket::next_listening(l2), l1);
  EXPECT_EQ(krel_server_socket::next_listening(l1), nullptr);
  EXPECT_EQ(krel_server_socket::first_writeable(), w2);
  EXPECT_EQ(krel_server_socket::next_writeable(w2), w1);
  EXPECT_EQ(krel_server_socket::next_writeable(w1), nullptr);
  EXPECT_EQ(krel_server_socket::as_listening(w1), nullptr);
  EXPECT_EQ(krel_server_socket::as_listening(l1), l1);
  EXPECT_EQ(krel_server_socket::as_writeable(l1), nullptr);
  EXPECT_EQ(krel_server_socket::as_writeable(w1), w1);
  EXPECT_EQ(krel_server_socket::find_writeable_by_fd(w1->socket.fd), w1);
  EXPECT_EQ(krel_server_socket::find_writeable_by_fd(12345), nullptr);

  close_listening_sockets();
  expect_visits({"destroy l2 lock 1", "destroy l1 lock 1"});
  EXPECT_EQ(krel_socket_list, w2);
  EXPECT_EQ(w2->next, w1);

  report_recorder recorder;
  krel_server_socket::destroy_socket(w2);
  expect_visits({"destroy w2 lock 1"});
  EXPECT_EQ(recorder.count(), 0u);

  // A socket that already left the list for the destruction chain.
  test_socket *loose = new test_socket("loose");
  loose->reference_count = 1;
  loose->close_time = krel_loop_monotonic_seconds;
  read_sockets();
  ASSERT_EQ(krel_socket_destruct_chain, loose);
  loose->reference_count = 0;
  // Frees the socket at once, but reports that it wasn't found in the list, since read_sockets()
  // had already moved it to the chain.
  krel_server_socket::destroy_socket(loose);
  expect_visits({"destroy loose lock 1"});
  EXPECT_EQ(recorder.count_text("Error in krel_server_socket::destroy_socket(), temp==NULL?"), 1u);
  EXPECT_EQ(krel_socket_list, w1);
  EXPECT_EQ(krel_socket_destruct_chain, nullptr);
}

// The limit is given relative to the open count after the accept. If that count is 6, the three
// cases set limits of 5, 6 and 1006: refused, accepted with a warning, and accepted silently. The
// report is a printf format, or null when none is expected.
struct accept_case {
  int32_t limit_above_count;
  int expected;
  const char *report;
  uint32_t level;
};

TEST_F(socket_list, accept_applies_the_socket_limit) {
  const accept_case cases[] = {
      {-1, 0, "Socket limit of %d exceeded! Address: [127.0.0.1]", krel_log_perr},
      {0, 1, "Warning - opened socket %d, max limit %d.", krel_log_pwarn},
      {1000, 1, nullptr, 0},
  };
  test_socket *listening = new test_socket("listening", krel_socket_type_listening);
  ASSERT_EQ(listening->socket.create(AF_INET, SOCK_STREAM, 0), 1);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(listening->socket.bind((sockaddr *)&address, sizeof(address)), 1);
  socklen_t length = sizeof(address);
  getsockname(listening->socket.fd, (sockaddr *)&address, &length);
  ASSERT_EQ(listening->socket.listen(), 1);

  for (const accept_case &c : cases) {
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, (sockaddr *)&address, sizeof(address)), 0);
    test_socket *accepted = new test_socket("accepted");
    // Worked out anew on each pass, because sockets accepted earlier stay open. The plain client
    // descriptor isn't part of the count.
    int32_t count_after = krel_open_socket_count + 1;
    krel_socket_limit = count_after + c.limit_above_count;
    report_recorder recorder;
    int result = krel_server_socket::accept_socket(listening, accepted);
    // Put back before the checks, since a failed assertion leaves the test early.
    krel_socket_limit = 400;
    close(client);

    EXPECT_EQ(result, c.expected) << c.limit_above_count;
    // Set even when the connection is refused, because the refusal report names the address.
    EXPECT_STREQ(accepted->peer_address_text, "127.0.0.1");
    EXPECT_EQ(accepted->socket.fd != -1, c.expected == 1);
    if (accepted->socket.fd != -1) {
      // Linux doesn't pass this flag on from the listening socket, so accept_socket() has to set
      // it itself.
      EXPECT_TRUE(fcntl(accepted->socket.fd, F_GETFL) & O_NONBLOCK);
    }
    auto reports = recorder.reports();
    if (!c.report) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    char text[200];
    if (c.expected) {
      // The warning takes two numbers, which are equal in this case; the refusal takes only the
      // limit, one below the count.
      snprintf(text, sizeof(text), c.report, count_after, count_after);
    } else {
      snprintf(text, sizeof(text), c.report, count_after - 1);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, text);
    EXPECT_EQ(reports[0].level, c.level);
  }
}

}  // namespace
