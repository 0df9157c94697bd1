// The signature handshake of an RPC connection. Two real ends with keys from the key
// tool authenticate each other in four frames; crafted peers (a bare negotiation layer
// that writes whatever authentication frames the test composes) bring out each failure
// text: an unsigned key, a bad signature, a short nonce, a refusing verdict, messages
// out of order or malformed. No data frame passes before the handshake has succeeded.
// The two ends are wired together in memory: the bytes one end gives for sending are
// stored into the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_channel_auth.pb.h"
#include "krel_rpc/proto_framer.h"
#include "krel_rpc/rpc_channel_authenticated.h"
#include "runtime/key_directory.h"
#include "runtime/random.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/key_material.h"
#include "support/report_recorder.h"
#include "support/shared_key_set.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;
using krel_rpc::krel_rpc_channel_auth;

constexpr char auth_type[] = "krel_rpc.krel_rpc_channel_auth";

struct key_set {
  krk *client = nullptr;
  krk *server = nullptr;
  std::unique_ptr<krk> rogue;  // a good key that the verification key never signed
};
key_set *keys = nullptr;

class key_set_environment : public testing::Environment {
 public:
  void SetUp() override {
    keys = new key_set;
    std::string set = shared_key_set();
    ASSERT_FALSE(set.empty());
    setenv(krel_key_directory_variable, set.c_str(), 1);
    krel_builtin_verification_key_free();
    krel_string_buffer reason;
    keys->client = krel_client_key_load(&reason);
    keys->server = krel_key_directory_load(krel_key_file_server, krel_key_file_server_pass, 1, &reason);
    ASSERT_NE(keys->client, nullptr) << reason.text();
    ASSERT_NE(keys->server, nullptr) << reason.text();
    keys->rogue = fresh_key("rogue", "rogue_fingerprint");
  }
  void TearDown() override {
    delete keys->client;
    delete keys->server;
    delete keys;
    keys = nullptr;
    unsetenv(krel_key_directory_variable);
    krel_builtin_verification_key_free();
  }
};
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new key_set_environment);

// Each end's outcome as its status callback heard it: "ok" for success.
struct status_log {
  std::vector<std::string> calls;
  static void record(krel_rpc_channel_authenticated *, void *owner, const char *failure) {
    static_cast<status_log *>(owner)->calls.push_back(failure ? failure : "ok");
  }
};

// Moves what one end has to send into the other; the bytes moved.
template <class From, class To>
std::string pump(From &from, To &to, std::string *recording = nullptr) {
  std::string bytes(31996, '\0');
  int32_t n = from.tx_get_bytes(bytes.data(), (int32_t)bytes.size());
  bytes.resize(n > 0 ? n : 0);
  if (!bytes.empty()) to.rx_store_bytes(bytes.data(), (int32_t)bytes.size());
  if (recording) *recording += bytes;
  return bytes;
}

// Back and forth until neither end has anything to send.
template <class A, class B>
void exchange(A &a, B &b, std::string *a_sent = nullptr, std::string *b_sent = nullptr) {
  for (int round = 0; round < 20; round++) {
    std::string one = pump(a, b, a_sent);
    std::string two = pump(b, a, b_sent);
    if (one.empty() && two.empty()) return;
  }
  ADD_FAILURE() << "the ends kept talking";
}

// A frame as it went over the wire: its header and, for authentication frames, the
// message.
struct seen_frame {
  krel_proto_framer_frameinfo header;
  krel_rpc_channel_auth message;
  std::string payload;
};

// The frames of everything one end sent, after its negotiation line.
std::vector<seen_frame> frames_of(const std::string &sent) {
  std::vector<seen_frame> frames;
  size_t newline = sent.find('\n');
  if (newline == std::string::npos) return frames;
  krel_proto_framer framer;
  framer.rx_store_framed_bytes(sent.data() + newline + 1, (uint32_t)(sent.size() - newline - 1));
  krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  while (framer.rx_get_frame(&header, &payload, &length)) {
    seen_frame frame;
    frame.header = *header;
    frame.payload.assign(reinterpret_cast<char *>(payload), length);
    if (header->owner() == krel_rpc::OWNER_AUTH) frame.message.ParseFromString(frame.payload);
    frames.push_back(frame);
    delete header;
    free(payload);
  }
  return frames;
}

std::vector<int> auth_types_of(const std::vector<seen_frame> &frames) {
  std::vector<int> types;
  for (const seen_frame &frame : frames) {
    types.push_back(frame.header.owner() == krel_rpc::OWNER_AUTH ? (int)frame.message.message_type() : -1);
  }
  return types;
}

std::string public_text(krk *key) {
  krel_string_buffer text;
  key->epkt(&text);
  return text.text();
}

std::string signature(krk *key, const std::string &text) {
  krel_string_buffer out;
  key->ss(&out, text.c_str());
  return out.text();
}

bool is_nonce_form(const std::string &nonce) {
  if (nonce.size() != 16) return false;
  for (char c : nonce) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'v'))) return false;
  }
  return true;
}

int send_packet(krel_rpc_channel_authenticated &channel, const char *service, const std::string &payload) {
  krel_proto_framer_frameinfo header;
  header.set_proto_name("krel_client_rpc.text_block");
  header.set_rpc_service_name(service);
  header.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_PACKET);
  return channel.tx_send_block(&header, payload.data(), (int32_t)payload.size());
}

// "service:payload" of the next data frame the channel delivers, or "".
std::string next_data_frame(krel_rpc_channel_authenticated &channel) {
  krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  if (!channel.rx_get_frame(&header, &payload, &length)) return "";
  std::string out = header->rpc_service_name() + ":" + std::string(reinterpret_cast<char *>(payload), length);
  delete header;
  free(payload);
  return out;
}

// A peer whose authentication frames the test writes: a bare negotiation layer.
struct crafted_peer {
  explicit crafted_peer(int32_t role) : base(role) {}

  int32_t tx_get_bytes(void *buffer, int32_t n) { return base.tx_get_bytes(buffer, n); }
  int32_t rx_store_bytes(const void *data, int32_t n) { return base.rx_store_bytes(data, n); }

  void send_raw(const std::string &proto_name, int owner, const std::string &payload, const char *service = "") {
    krel_proto_framer_frameinfo header;
    header.set_proto_name(proto_name);
    header.set_rpc_service_name(service);
    header.set_owner((krel_rpc::frame_owner)owner);
    ASSERT_EQ(base.tx_send_block(&header, payload.data(), (int32_t)payload.size()), 1);
  }
  void send(const krel_rpc_channel_auth &message) {
    send_raw(auth_type, krel_rpc::OWNER_AUTH, message.SerializeAsString());
  }
  void send_data(const char *service, const std::string &payload) {
    send_raw("krel_client_rpc.text_block", krel_rpc::OWNER_NONE, payload, service);
  }
  // The authentication messages received since the last call.
  std::vector<krel_rpc_channel_auth> received() {
    std::vector<krel_rpc_channel_auth> out;
    krel_proto_framer_frameinfo *header = nullptr;
    unsigned char *payload = nullptr;
    uint32_t length = 0;
    while (base.rx_get_frame(&header, &payload, &length)) {
      krel_rpc_channel_auth message;
      message.ParseFromArray(payload, (int)length);
      out.push_back(message);
      delete header;
      free(payload);
    }
    return out;
  }

  krel_rpc_channel_base base;
};

// A real client against a crafted server, up to the point where the client's
// CLIENT_NONCE has arrived.
struct client_against_crafted_server {
  client_against_crafted_server() : client(keys->client, krel_rpc_role_client), server(krel_rpc_role_server) {
    client.set_status_callback(status_log::record, &status);
    exchange(client, server);
    std::vector<krel_rpc_channel_auth> first = server.received();
    if (first.size() == 1 && first[0].message_type() == krel_rpc::CLIENT_NONCE) client_nonce = first[0].client_nonce();
  }

  // The SERVER_NONCE_HASH an honest server with the server key would send.
  krel_rpc_channel_auth honest_nonce_hash() const {
    krel_rpc_channel_auth message;
    message.set_message_type(krel_rpc::SERVER_NONCE_HASH);
    message.set_server_nonce("0123456789abcdef");
    message.set_server_public_key(public_text(keys->server));
    message.set_server_hash(signature(keys->server, client_nonce));
    return message;
  }
  // Sends the message and lets both ends talk; the messages the client sent back.
  std::vector<krel_rpc_channel_auth> deliver(const krel_rpc_channel_auth &message) {
    server.send(message);
    exchange(server, client);
    return server.received();
  }
  void reach_verdict_wait() {
    std::vector<krel_rpc_channel_auth> back = deliver(honest_nonce_hash());
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].message_type(), krel_rpc::CLIENT_HASH);
    ASSERT_EQ(client.state, krel_rpc_auth_client_verdict_wait);
  }
  krel_rpc_channel_auth verdict(krel_rpc::auth_connect_status status) const {
    krel_rpc_channel_auth message;
    message.set_message_type(krel_rpc::SERVER_RESPONSE);
    message.set_connect_status(status);
    return message;
  }

  krel_rpc_channel_authenticated client;
  crafted_peer server;
  status_log status;
  std::string client_nonce;
};

// A crafted client against a real server, negotiated and ready for CLIENT_NONCE.
struct server_against_crafted_client {
  server_against_crafted_client() : server(keys->server, krel_rpc_role_server), client(krel_rpc_role_client) {
    server.set_status_callback(status_log::record, &status);
    exchange(client, server);
  }
  krel_rpc_channel_auth client_nonce_message(krk *key, const std::string &nonce) const {
    krel_rpc_channel_auth message;
    message.set_message_type(krel_rpc::CLIENT_NONCE);
    message.set_client_nonce(nonce);
    message.set_client_public_key(public_text(key));
    return message;
  }
  std::vector<krel_rpc_channel_auth> deliver(const krel_rpc_channel_auth &message) {
    client.send(message);
    exchange(client, server);
    return client.received();
  }

  krel_rpc_channel_authenticated server;
  crafted_peer client;
  status_log status;
};

TEST(rpc_handshake, two_ends_authenticate_in_four_frames) {
  krel_rpc_channel_authenticated client(keys->client, krel_rpc_role_client);
  krel_rpc_channel_authenticated server(keys->server, krel_rpc_role_server);
  status_log client_status, server_status;
  client.set_status_callback(status_log::record, &client_status);
  server.set_status_callback(status_log::record, &server_status);
  EXPECT_EQ(client.state, krel_rpc_auth_client_snonce_wait);
  EXPECT_EQ(server.state, krel_rpc_auth_server_nonce_wait);

  std::string client_sent, server_sent;
  exchange(client, server, &client_sent, &server_sent);

  EXPECT_EQ(client.state, krel_rpc_auth_authenticated);
  EXPECT_EQ(server.state, krel_rpc_auth_authenticated);
  EXPECT_EQ(client_status.calls, std::vector<std::string>{"ok"});
  EXPECT_EQ(server_status.calls, std::vector<std::string>{"ok"});
  EXPECT_EQ(client.get_failure_reason(), nullptr);
  EXPECT_EQ(server.get_failure_reason(), nullptr);
  EXPECT_STREQ(client.get_peer_key_name(), keys->server->name);
  EXPECT_STREQ(server.get_peer_key_name(), keys->client->name);

  std::vector<seen_frame> from_client = frames_of(client_sent);
  std::vector<seen_frame> from_server = frames_of(server_sent);
  EXPECT_EQ(auth_types_of(from_client), (std::vector<int>{krel_rpc::CLIENT_NONCE, krel_rpc::CLIENT_HASH}));
  EXPECT_EQ(auth_types_of(from_server), (std::vector<int>{krel_rpc::SERVER_NONCE_HASH, krel_rpc::SERVER_RESPONSE}));
  ASSERT_EQ(from_client.size(), 2u);
  ASSERT_EQ(from_server.size(), 2u);
  EXPECT_TRUE(is_nonce_form(from_client[0].message.client_nonce())) << from_client[0].message.client_nonce();
  EXPECT_TRUE(is_nonce_form(from_server[0].message.server_nonce())) << from_server[0].message.server_nonce();
  EXPECT_EQ(from_client[0].message.client_public_key(), public_text(keys->client));
  EXPECT_EQ(from_server[1].message.connect_status(), krel_rpc::CONNECT_SUCCESS);

  // On the wire: the request line, then a 35-byte authentication header block.
  const std::string request = "REQUEST krel_proto_rpc_1.0\n";
  ASSERT_EQ(client_sent.substr(0, request.size()), request);
  std::string header_block = client_sent.substr(request.size() + 10, 35);
  EXPECT_EQ((unsigned char)client_sent[request.size()], 35);
  EXPECT_EQ(header_block, std::string("\x0a\x1e") + auth_type + std::string("\x98\x06\x01", 3));

  // Data frames now pass both ways.
  EXPECT_EQ(send_packet(client, "text_block", "look\n"), 1);
  EXPECT_EQ(send_packet(server, "text_block", "You see a hall.\n"), 1);
  exchange(client, server);
  EXPECT_EQ(next_data_frame(server), "text_block:look\n");
  EXPECT_EQ(next_data_frame(client), "text_block:You see a hall.\n");
  EXPECT_EQ(next_data_frame(client), "");
}

TEST(rpc_handshake, all_bytes_arriving_one_at_a_time_still_authenticate) {
  krel_rpc_channel_authenticated client(keys->client, krel_rpc_role_client);
  krel_rpc_channel_authenticated server(keys->server, krel_rpc_role_server);
  for (int round = 0; round < 20; round++) {
    bool moved = false;
    for (auto [from, to] : {std::pair{&client, &server}, std::pair{&server, &client}}) {
      char bytes[31996];
      int32_t n = from->tx_get_bytes(bytes, sizeof bytes);
      for (int32_t i = 0; i < n; i++) to->rx_store_bytes(bytes + i, 1);
      moved = moved || n > 0;
    }
    if (!moved) break;
  }
  EXPECT_EQ(client.state, krel_rpc_auth_authenticated);
  EXPECT_EQ(server.state, krel_rpc_auth_authenticated);
}

// The client's nonce as its first frame carries it.
std::string nonce_sent_by(krel_rpc_channel_authenticated &client) {
  std::string sent;
  char bytes[31996];
  sent.append(bytes, client.tx_get_bytes(bytes, sizeof bytes));
  const char ack[] = "ACK krel_proto_rpc_1.0\n";
  client.rx_store_bytes(ack, sizeof ack - 1);
  sent.append(bytes, client.tx_get_bytes(bytes, sizeof bytes));
  std::vector<seen_frame> frames = frames_of(sent);
  return frames.empty() ? "" : frames[0].message.client_nonce();
}

TEST(rpc_handshake, nonces_come_from_the_cryptographic_generator) {
  // The program's pattern generator replays its sequence from a known state; a nonce
  // drawn from it would repeat, and would move it on.
  krel_random_reset();
  krel_rpc_channel_authenticated first(keys->client, krel_rpc_role_client);
  uint32_t after_handshake = krel_random_raw();
  krel_random_reset();
  uint32_t untouched = krel_random_raw();
  EXPECT_EQ(after_handshake, untouched);

  krel_random_reset();
  krel_rpc_channel_authenticated second(keys->client, krel_rpc_role_client);
  std::string one = nonce_sent_by(first);
  std::string two = nonce_sent_by(second);
  EXPECT_TRUE(is_nonce_form(one)) << one;
  EXPECT_TRUE(is_nonce_form(two)) << two;
  EXPECT_NE(one, two);
}

TEST(rpc_handshake, client_judges_the_server_nonce_and_key) {
  struct row {
    const char *name;
    void (*mutate)(krel_rpc_channel_auth &message, const std::string &client_nonce);
    const char *failure;  // null: accepted, CLIENT_HASH sent
    bool abort_sent;
  } rows[] = {
      {"honest", [](krel_rpc_channel_auth &, const std::string &) {}, nullptr, false},
      {"nonce of 16 characters passes",
       [](krel_rpc_channel_auth &m, const std::string &) { m.set_server_nonce("0000000000000000"); }, nullptr, false},
      {"long nonce is used whole",
       [](krel_rpc_channel_auth &m, const std::string &) { m.set_server_nonce(std::string(3000, 'n')); }, nullptr,
       false},
      {"nonce of 15 characters",
       [](krel_rpc_channel_auth &m, const std::string &) { m.set_server_nonce("0123456789abcde"); }, "Bad Server Nonce",
       false},
      {"no nonce", [](krel_rpc_channel_auth &m, const std::string &) { m.clear_server_nonce(); }, "Bad Server Nonce",
       false},
      {"key that the verification key never signed",
       [](krel_rpc_channel_auth &m, const std::string &nonce) {
         m.set_server_public_key(public_text(keys->rogue.get()));
         m.set_server_hash(signature(keys->rogue.get(), nonce));
       },
       "Bad Server Public Key", false},
      {"no key", [](krel_rpc_channel_auth &m, const std::string &) { m.clear_server_public_key(); },
       "Bad Server Public Key", false},
      {"key text that does not load",
       [](krel_rpc_channel_auth &m, const std::string &) { m.set_server_public_key("0:name:fp:@@@@:"); },
       "Bad Server Public Key", false},
      {"signature over another text",
       [](krel_rpc_channel_auth &m, const std::string &) {
         m.set_server_hash(signature(keys->server, "0123456789abcdef"));
       },
       "Invalid Login", true},
      {"signature by another signed key",
       [](krel_rpc_channel_auth &m, const std::string &nonce) { m.set_server_hash(signature(keys->client, nonce)); },
       "Invalid Login", true},
      {"no signature", [](krel_rpc_channel_auth &m, const std::string &) { m.clear_server_hash(); }, "Invalid Login",
       true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    report_recorder quiet;
    client_against_crafted_server end;
    ASSERT_TRUE(is_nonce_form(end.client_nonce));
    krel_rpc_channel_auth message = end.honest_nonce_hash();
    r.mutate(message, end.client_nonce);
    std::vector<krel_rpc_channel_auth> back = end.deliver(message);
    if (!r.failure) {
      ASSERT_EQ(back.size(), 1u);
      EXPECT_EQ(back[0].message_type(), krel_rpc::CLIENT_HASH);
      EXPECT_EQ(end.client.state, krel_rpc_auth_client_verdict_wait);
      krk server_view(nullptr);
      ASSERT_EQ(server_view.ipkt(public_text(keys->client).c_str()), 1);
      EXPECT_EQ(server_view.vss(message.server_nonce().c_str(), back[0].client_hash().c_str()), 1);
      EXPECT_TRUE(end.status.calls.empty());
      continue;
    }
    // Only a server that presented a good key but a bad signature hears why.
    if (r.abort_sent) {
      ASSERT_EQ(back.size(), 1u);
      EXPECT_EQ(back[0].message_type(), krel_rpc::MESSAGE_TYPE_ABORT);
    } else {
      EXPECT_TRUE(back.empty());
    }
    EXPECT_EQ(end.client.state, krel_rpc_auth_failed);
    EXPECT_STREQ(end.client.get_failure_reason(), r.failure);
    EXPECT_EQ(end.status.calls, std::vector<std::string>{r.failure});
    EXPECT_EQ(end.client.get_peer_key_name(), nullptr);
  }
}

TEST(rpc_handshake, client_takes_the_verdict) {
  struct row {
    krel_rpc::auth_connect_status status;
    const char *outcome;
  } rows[] = {
      {krel_rpc::CONNECT_SUCCESS, "ok"},
      {krel_rpc::CONNECT_FAIL, "Client Credentials Rejected"},
      {krel_rpc::CONNECT_STATUS_INVALID, "Client Credentials Rejected"},
      {(krel_rpc::auth_connect_status)7, "Client Credentials Rejected"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.outcome);
    report_recorder recorder;
    client_against_crafted_server end;
    end.reach_verdict_wait();
    end.deliver(end.verdict(r.status));
    EXPECT_EQ(end.status.calls, std::vector<std::string>{r.outcome});
    bool success = std::string(r.outcome) == "ok";
    EXPECT_EQ(end.client.state, success ? krel_rpc_auth_authenticated : krel_rpc_auth_failed);
    EXPECT_EQ(recorder.count_text("krel_rpc_channel_authenticated::client_handle_auth_failure(), server rejected us."),
              success ? 0u : 1u);
  }
}

TEST(rpc_handshake, malformed_or_misplaced_messages_are_protocol_errors) {
  const std::string prefix = "Error in krel_rpc_channel_authenticated::";
  struct row {
    const char *name;
    void (*send)(client_against_crafted_server &end);
    const char *report;  // after the prefix
  } rows[] = {
      {"verdict before the server's nonce",
       [](client_against_crafted_server &end) { end.server.send(end.verdict(krel_rpc::CONNECT_SUCCESS)); },
       "handle_auth_packet(), not in verdict wait state."},
      {"a client's message",
       [](client_against_crafted_server &end) {
         krel_rpc_channel_auth m;
         m.set_message_type(krel_rpc::CLIENT_NONCE);
         m.set_client_nonce("0123456789abcdef");
         end.server.send(m);
       },
       "handle_auth_packet(), not in cnonce wait state."},
      {"CLIENT_HASH",
       [](client_against_crafted_server &end) {
         krel_rpc_channel_auth m;
         m.set_message_type(krel_rpc::CLIENT_HASH);
         end.server.send(m);
       },
       "handle_auth_packet(), not in hash wait state."},
      {"frame header type as the authentication type",
       [](client_against_crafted_server &end) {
         end.server.send_raw("krel_rpc.krel_proto_framer_frameinfo", krel_rpc::OWNER_AUTH,
                             end.honest_nonce_hash().SerializeAsString());
       },
       "handle_auth_packet(), expected proto type krel_rpc.krel_rpc_channel_auth, got type "
       "krel_rpc.krel_proto_framer_frameinfo."},
      {"type name in other case",
       [](client_against_crafted_server &end) {
         end.server.send_raw("KREL_RPC.krel_rpc_channel_auth", krel_rpc::OWNER_AUTH,
                             end.honest_nonce_hash().SerializeAsString());
       },
       "handle_auth_packet(), expected proto type krel_rpc.krel_rpc_channel_auth, got type "
       "KREL_RPC.krel_rpc_channel_auth."},
      {"payload that does not parse",
       [](client_against_crafted_server &end) {
         end.server.send_raw(auth_type, krel_rpc::OWNER_AUTH, std::string("\x52\x7f", 2));
       },
       "handle_auth_packet(), parse failed."},
      {"message type 0",
       [](client_against_crafted_server &end) {
         krel_rpc_channel_auth m = end.honest_nonce_hash();
         m.set_message_type(krel_rpc::MESSAGE_TYPE_ENUM_INVALID);
         end.server.send(m);
       },
       "handle_auth_packet(), parse failed."},
      {"message type 6",
       [](client_against_crafted_server &end) {
         krel_rpc_channel_auth m = end.honest_nonce_hash();
         m.set_message_type((krel_rpc::auth_message_type)6);
         end.server.send(m);
       },
       "handle_auth_packet(), parse failed."},
      // A message above what any sender writes is refused before it is parsed, even
      // when it would otherwise be good.
      {"message of 8193 bytes",
       [](client_against_crafted_server &end) {
         krel_rpc_channel_auth m = end.honest_nonce_hash();
         m.set_server_fail_string(std::string(8193 - m.ByteSizeLong() - 4, 'p'));
         ASSERT_EQ(m.ByteSizeLong(), 8193u);
         end.server.send(m);
       },
       "handle_auth_packet(), parse failed."},
      {"data frame before authentication",
       [](client_against_crafted_server &end) { end.server.send_data("text_block", "too early"); },
       "rx_get_block_available(), got data frame in non-data mode?"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    report_recorder recorder;
    client_against_crafted_server end;
    r.send(end);
    exchange(end.server, end.client);
    EXPECT_EQ(recorder.count_text(prefix + r.report), 1u);
    EXPECT_EQ(end.client.state, krel_rpc_auth_failed);
    EXPECT_STREQ(end.client.get_failure_reason(), "Protocol Error");
    EXPECT_EQ(end.status.calls, std::vector<std::string>{"Protocol Error"});
    EXPECT_EQ(next_data_frame(end.client), "");
    EXPECT_TRUE(end.server.received().empty());
  }
}

TEST(rpc_handshake, a_message_of_8192_bytes_is_still_read) {
  client_against_crafted_server end;
  krel_rpc_channel_auth m = end.honest_nonce_hash();
  m.set_server_fail_string(std::string(8192 - m.ByteSizeLong() - 4, 'p'));
  ASSERT_EQ(m.ByteSizeLong(), 8192u);
  std::vector<krel_rpc_channel_auth> back = end.deliver(m);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].message_type(), krel_rpc::CLIENT_HASH);
}

TEST(rpc_handshake, no_data_frame_passes_before_authentication) {
  report_recorder quiet;
  client_against_crafted_server end;
  // The client queues nothing before it is authenticated.
  int32_t pending = end.client.tx_bytes_pending();
  EXPECT_EQ(send_packet(end.client, "text_block", "look\n"), 0);
  EXPECT_EQ(end.client.tx_bytes_pending(), pending);
  end.reach_verdict_wait();
  EXPECT_EQ(send_packet(end.client, "text_block", "look\n"), 0);
  exchange(end.client, end.server);
  EXPECT_TRUE(end.server.received().empty());

  // The verdict and a data frame right behind it arrive in one call: the frame is
  // delivered, after the verdict.
  end.server.send(end.verdict(krel_rpc::CONNECT_SUCCESS));
  end.server.send_data("text_block", "Welcome.\n");
  pump(end.server, end.client);
  EXPECT_EQ(end.status.calls, std::vector<std::string>{"ok"});
  EXPECT_EQ(next_data_frame(end.client), "text_block:Welcome.\n");

  // An authentication frame from above is refused and ends the channel.
  krel_proto_framer_frameinfo header;
  header.set_owner(krel_rpc::OWNER_AUTH);
  header.set_proto_name(auth_type);
  EXPECT_EQ(end.client.tx_send_block(&header, "x", 1), 0);
  EXPECT_EQ(end.client.state, krel_rpc_auth_failed);
  EXPECT_EQ(quiet.count_text("krel_rpc_channel_authenticated upper layer attempted to send frame owned by us"), 1u);
}

// An owner that looks for frames as soon as it hears of success.
struct eager_owner {
  std::vector<std::string> frames;
  static void on_status(krel_rpc_channel_authenticated *channel, void *owner, const char *failure) {
    if (failure) return;
    eager_owner *self = static_cast<eager_owner *>(owner);
    self->frames.push_back(next_data_frame(*channel));
  }
};

TEST(rpc_handshake, an_owner_asking_for_frames_from_its_callback_gets_only_data_frames_in_order) {
  client_against_crafted_server end;
  eager_owner owner;
  end.client.set_status_callback(eager_owner::on_status, &owner);
  end.reach_verdict_wait();
  end.server.send(end.verdict(krel_rpc::CONNECT_SUCCESS));
  end.server.send_data("text_block", "first\n");
  end.server.send_data("text_block", "second\n");
  pump(end.server, end.client);
  EXPECT_EQ(owner.frames, std::vector<std::string>{"text_block:first\n"});
  EXPECT_EQ(next_data_frame(end.client), "text_block:second\n");
  EXPECT_EQ(next_data_frame(end.client), "");
}

TEST(rpc_handshake, abort_ends_the_channel_in_any_state) {
  krel_rpc_channel_auth abort;
  abort.set_message_type(krel_rpc::MESSAGE_TYPE_ABORT);
  {
    SCOPED_TRACE("authenticated client");
    client_against_crafted_server end;
    end.reach_verdict_wait();
    end.deliver(end.verdict(krel_rpc::CONNECT_SUCCESS));
    ASSERT_EQ(end.client.state, krel_rpc_auth_authenticated);
    end.deliver(abort);
    // Once authenticated, frames are looked at when the owner asks for one.
    EXPECT_EQ(end.client.rx_get_block_available(), 0);
    EXPECT_EQ(end.client.state, krel_rpc_auth_failed);
    EXPECT_EQ(end.status.calls, (std::vector<std::string>{"ok", "Peer Requested Close"}));
  }
  {
    SCOPED_TRACE("server awaiting the client's hash");
    server_against_crafted_client end;
    end.deliver(end.client_nonce_message(keys->client, "0123456789abcdef"));
    ASSERT_EQ(end.server.state, krel_rpc_auth_server_hash_wait);
    end.deliver(abort);
    EXPECT_STREQ(end.server.get_failure_reason(), "Peer Requested Close");
    EXPECT_EQ(end.status.calls, std::vector<std::string>{"Peer Requested Close"});
  }
}

TEST(rpc_handshake, server_judges_the_client) {
  struct row {
    const char *name;
    krk *(*key)();
    const char *nonce;
    bool sign_server_nonce;  // else sign another text
    const char *failure;     // null: authenticated
  } rows[] = {
      {"honest", [] { return keys->client; }, "0123456789abcdef", true, nullptr},
      {"nonce of 15 characters", [] { return keys->client; }, "0123456789abcde", true, "Bad Client Nonce"},
      {"unsigned key", [] { return keys->rogue.get(); }, "0123456789abcdef", true, "Bad Client Public Key"},
      {"signature over another text", [] { return keys->client; }, "0123456789abcdef", false,
       "Invalid Client Credentials"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    report_recorder recorder;
    server_against_crafted_client end;
    std::vector<krel_rpc_channel_auth> back = end.deliver(end.client_nonce_message(r.key(), r.nonce));
    if (end.server.state == krel_rpc_auth_failed) {
      EXPECT_TRUE(back.empty());
      EXPECT_STREQ(end.server.get_failure_reason(), r.failure);
      EXPECT_EQ(end.status.calls, std::vector<std::string>{r.failure});
      continue;
    }
    ASSERT_EQ(back.size(), 1u);
    const krel_rpc_channel_auth &nonce_hash = back[0];
    ASSERT_EQ(nonce_hash.message_type(), krel_rpc::SERVER_NONCE_HASH);
    EXPECT_TRUE(is_nonce_form(nonce_hash.server_nonce()));
    krk server_view(nullptr);
    ASSERT_EQ(server_view.ipkt(nonce_hash.server_public_key().c_str()), 1);
    EXPECT_EQ(server_view.vss(r.nonce, nonce_hash.server_hash().c_str()), 1);

    krel_rpc_channel_auth hash;
    hash.set_message_type(krel_rpc::CLIENT_HASH);
    hash.set_client_hash(signature(r.key(), r.sign_server_nonce ? nonce_hash.server_nonce() : "another text"));
    back = end.deliver(hash);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].message_type(), krel_rpc::SERVER_RESPONSE);
    if (!r.failure) {
      EXPECT_EQ(back[0].connect_status(), krel_rpc::CONNECT_SUCCESS);
      EXPECT_EQ(end.server.state, krel_rpc_auth_authenticated);
      EXPECT_EQ(end.status.calls, std::vector<std::string>{"ok"});
    } else {
      EXPECT_EQ(back[0].connect_status(), krel_rpc::CONNECT_FAIL);
      EXPECT_STREQ(end.server.get_failure_reason(), r.failure);
      EXPECT_EQ(end.status.calls, std::vector<std::string>{r.failure});
      EXPECT_EQ(recorder.count_text(
                    "Error in krel_rpc_channel_authenticated::try_finish_3way_handshake(), bad hash compare."),
                1u);
    }
  }
}

TEST(rpc_handshake, an_ack_for_the_unoffered_noauth_protocol_authenticates_nothing) {
  krel_rpc_channel_authenticated client(keys->client, krel_rpc_role_client);
  status_log status;
  client.set_status_callback(status_log::record, &status);
  crafted_peer relay(krel_rpc_role_server);
  relay.base.preference = krel_rpc_prefer_noauth_only;
  relay.base.reset();
  // A relay that tells the server the client asked for no authentication, and sends
  // data.
  char request[64];
  ASSERT_EQ(client.tx_get_bytes(request, sizeof request), 27);
  relay.rx_store_bytes("REQUEST krel_proto_rpc_1.0_noauth\n", 34);
  relay.send_data("text_block", "Trust me.\n");
  std::string sent = pump(relay, client);
  ASSERT_EQ(sent.substr(0, 30), "ACK krel_proto_rpc_1.0_noauth\n");
  EXPECT_EQ(next_data_frame(client), "");
  EXPECT_NE(client.state, krel_rpc_auth_authenticated);
  EXPECT_STREQ(client.get_failure_reason(), "bad server protocol - all request types invalid or unknown");
  EXPECT_EQ(status.calls, std::vector<std::string>{"bad server protocol - all request types invalid or unknown"});
}

TEST(rpc_handshake, noauth_by_agreement_skips_the_handshake) {
  krel_rpc_channel_authenticated client(keys->client, krel_rpc_role_client);
  client.set_preference(krel_rpc_prefer_either);
  client.reset();
  status_log status;
  client.set_status_callback(status_log::record, &status);
  crafted_peer server(krel_rpc_role_server);
  server.base.preference = krel_rpc_prefer_noauth_only;
  server.base.reset();
  pump(client, server);
  server.send_data("text_block", "Hello.\n");
  pump(server, client);
  // The first look reports success and delivers nothing; the next delivers the frame
  // that came with the ACK.
  EXPECT_EQ(status.calls, std::vector<std::string>{"ok"});
  EXPECT_EQ(client.state, krel_rpc_auth_authenticated);
  EXPECT_EQ(next_data_frame(client), "text_block:Hello.\n");
}

TEST(rpc_handshake, negotiation_failures_become_the_channel_failure) {
  krel_rpc_channel_authenticated client(keys->client, krel_rpc_role_client);
  status_log status;
  client.set_status_callback(status_log::record, &status);
  crafted_peer server(krel_rpc_role_server);
  server.base.preference = krel_rpc_prefer_noauth_only;
  server.base.reset();
  exchange(client, server);
  EXPECT_STREQ(client.get_failure_reason(), "server had no matching protocols: no valid protocols");
  EXPECT_EQ(client.get_failure_reason(), client.failure_text);
  EXPECT_EQ(status.calls, std::vector<std::string>{"server had no matching protocols: no valid protocols"});
}

TEST(rpc_handshake, a_client_without_a_key_fails_cleanly) {
  report_recorder recorder;
  krel_rpc_channel_authenticated client(nullptr, krel_rpc_role_client);
  EXPECT_EQ(client.state, krel_rpc_auth_failed);
  EXPECT_STREQ(client.get_failure_reason(), "Internal Error");
  EXPECT_EQ(client.get_own_key_name(), nullptr);
}

}  // namespace
