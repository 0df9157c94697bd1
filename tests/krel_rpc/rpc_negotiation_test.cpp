// The negotiation line of an RPC connection: the exact REQUEST, ACK and NACK bytes,
// the server's choice by offer and preference, the client's judgement of the reply
// (it takes only a protocol it offered), lines split over many calls or far too long,
// and the framed bytes that travel with the lines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/rpc_channel_base.h"
#include "support/report_recorder.h"
#include "tests/krel_rpc/channel_frames.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;

// What the RPC socket offers per call.
constexpr int socket_chunk = 31996;

// Makes one tx_get_bytes call and returns what it yields, with a zero or negative count turned
// into an empty string. An empty result therefore does not tell "nothing to send" from "failed",
// so a test that cares also checks state or the failure reason.
std::string take(krel_rpc_channel_base &channel, int n = socket_chunk) {
  std::string out(n, '\0');
  int32_t got = channel.tx_get_bytes(out.data(), n);
  out.resize(got > 0 ? got : 0);
  return out;
}

// Returns the channel's own count of bytes taken, which the tests compare with the length given. A
// line that is refused still counts in full, while bytes the channel will not take at all give 0.
int32_t give(krel_rpc_channel_base &channel, const std::string &bytes) {
  return channel.rx_store_bytes(bytes.data(), (int32_t)bytes.size());
}

// A channel without a failure returns a null reason, and a std::string must not be built from
// null. With the stand-by text a missing reason shows up as a plain mismatch.
std::string text_or_null(const char *text) {
  return text ? text : "(null)";
}

// The constructor takes only the role, so the preference is assigned afterwards and reset() starts
// the negotiation again with it. The caller owns the channel; the tests below hold it in a
// unique_ptr.
krel_rpc_channel_base *make(int32_t role, int32_t preference) {
  auto *channel = new krel_rpc_channel_base(role);
  channel->preference = preference;
  channel->reset();
  return channel;
}

// Follows both state machines through a full exchange: the client goes from request_unsent through
// awaiting_ack to data, the server from awaiting_request through ack_unsent to data. Sending a
// line moves the sender on, and receiving a whole line moves the receiver on.
TEST(rpc_negotiation, both_ends_agree_on_the_authenticated_protocol_with_the_exact_lines) {
  krel_rpc_channel_base client(krel_rpc_role_client);
  krel_rpc_channel_base server(krel_rpc_role_server);
  EXPECT_EQ(client.state, krel_rpc_base_request_unsent);
  EXPECT_EQ(server.state, krel_rpc_base_awaiting_request);
  // 7 for REQUEST, 1 for the space, 18 for the protocol name and 1 for the newline make 27.
  EXPECT_EQ(client.tx_bytes_pending(), 27);
  EXPECT_EQ(server.tx_bytes_pending(), 0);

  std::string request = take(client);
  EXPECT_EQ(request, "REQUEST krel_proto_rpc_1.0\n");
  EXPECT_EQ(request.size(), 27u);
  EXPECT_EQ(client.state, krel_rpc_base_awaiting_ack);
  // The request goes out once; until the reply arrives a further call has nothing to give.
  EXPECT_EQ(take(client), "");

  EXPECT_EQ(give(server, request), 27);
  // Reading the request only settles the reply. The server enters data mode when the ACK line is
  // fetched from it, without waiting for the client to confirm.
  EXPECT_EQ(server.state, krel_rpc_base_ack_unsent);
  // The stored line has lost its newline, which serves only as the terminator.
  EXPECT_STREQ(server.request_line, "REQUEST krel_proto_rpc_1.0");
  std::string ack = take(server);
  EXPECT_EQ(ack, "ACK krel_proto_rpc_1.0\n");
  EXPECT_EQ(ack.size(), 23u);
  EXPECT_EQ(server.state, krel_rpc_base_data);

  EXPECT_EQ(give(client, ack), 23);
  EXPECT_EQ(client.state, krel_rpc_base_data);
  EXPECT_STREQ(client.reply_line, "ACK krel_proto_rpc_1.0");
  EXPECT_EQ(client.is_authenticated_protocol(), 1);
  EXPECT_EQ(server.is_authenticated_protocol(), 1);
  EXPECT_EQ(client.get_failure_reason(), nullptr);
  EXPECT_EQ(server.get_failure_reason(), nullptr);
}

// Preference 1 offers the authenticated protocol alone, 2 offers both with the authenticated one
// first, and 3 offers noauth alone. Values outside that range, here 0 and 9, produce the same line
// as 1, so an unknown preference never widens the offer to noauth.
TEST(rpc_negotiation, request_line_per_preference) {
  struct row {
    int32_t preference;
    const char *line;
  } rows[] = {
      {1, "REQUEST krel_proto_rpc_1.0\n"},        {2, "REQUEST krel_proto_rpc_1.0 krel_proto_rpc_1.0_noauth\n"},
      {3, "REQUEST krel_proto_rpc_1.0_noauth\n"}, {0, "REQUEST krel_proto_rpc_1.0\n"},
      {9, "REQUEST krel_proto_rpc_1.0\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.preference);
    std::unique_ptr<krel_rpc_channel_base> client(make(krel_rpc_role_client, r.preference));
    EXPECT_EQ(take(*client), r.line);
  }
}

// The reply depends on the overlap of offer and preference, not on the order of the offer. With
// preference 2, "noauth, then authenticated" is still answered with the authenticated protocol
// (negotiated 1), and noauth (negotiated 3) is chosen only when it is offered alone. Preference 3
// picks noauth even when it comes second.
TEST(rpc_negotiation, server_chooses_by_offer_and_preference) {
  // This text stays on the server as its failure reason; the client is sent the shorter NACK line
  // instead.
  const char *refused = "bad client protocol - all request types invalid or unknown";
  struct row {
    const char *request;
    int32_t preference;
    const char *reply;    // the line the server sends
    const char *failure;  // its failure text once the line is taken, or null
    int32_t negotiated;   // when acknowledged
  } rows[] = {
      {"REQUEST krel_proto_rpc_1.0\n", 1, "ACK krel_proto_rpc_1.0\n", nullptr, 1},
      {"REQUEST krel_proto_rpc_1.0\n", 2, "ACK krel_proto_rpc_1.0\n", nullptr, 1},
      {"REQUEST krel_proto_rpc_1.0\n", 3, "NACK no valid protocols\n", refused, 0},
      {"REQUEST krel_proto_rpc_1.0_noauth\n", 1, "NACK no valid protocols\n", refused, 0},
      {"REQUEST krel_proto_rpc_1.0_noauth\n", 2, "ACK krel_proto_rpc_1.0_noauth\n", nullptr, 3},
      {"REQUEST krel_proto_rpc_1.0_noauth\n", 3, "ACK krel_proto_rpc_1.0_noauth\n", nullptr, 3},
      {"REQUEST krel_proto_rpc_1.0 krel_proto_rpc_1.0_noauth\n", 1, "ACK krel_proto_rpc_1.0\n", nullptr, 1},
      {"REQUEST krel_proto_rpc_1.0_noauth krel_proto_rpc_1.0\n", 2, "ACK krel_proto_rpc_1.0\n", nullptr, 1},
      {"REQUEST krel_proto_rpc_1.0 krel_proto_rpc_1.0_noauth\n", 3, "ACK krel_proto_rpc_1.0_noauth\n", nullptr, 3},
      // Case does not matter, and words that name no protocol are passed over.
      {"request KREL_PROTO_RPC_1.0 krel_proto_rpc_2.0\n", 1, "ACK krel_proto_rpc_1.0\n", nullptr, 1},
      {"REQUEST\tkrel_proto_rpc_1.0\n", 1, "ACK krel_proto_rpc_1.0\n", nullptr, 1},
      {"REQUEST krel_proto_rpc_2.0\n", 2, "NACK no valid protocols\n", refused, 0},
      // The carriage return belongs to the word.
      {"REQUEST krel_proto_rpc_1.0\r\n", 1, "NACK no valid protocols\n", refused, 0},
      {"REQUEST\n", 1, "NACK bad request args\n", "bad client protocol - no request args found", 0},
      {"REQUEST   \n", 1, "NACK bad request args\n", "bad client protocol - no request args found", 0},
      {"GET / HTTP/1.1\n", 1, "NACK bad request\n", "bad client protocol - no request found", 0},
      {"\n", 1, "NACK bad request\n", "bad client protocol - no request found", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.request) + " preference " + std::to_string(r.preference));
    // Each row needs a fresh channel, because one exchange leaves it in data or failed.
    std::unique_ptr<krel_rpc_channel_base> server(make(krel_rpc_role_server, r.preference));
    EXPECT_EQ(give(*server, r.request), (int32_t)strlen(r.request));
    // A refusal is not a failure until the NACK line has left.
    EXPECT_EQ(server->get_failure_reason(), nullptr);
    // The whole reply is already waiting before any of it is fetched: 23 bytes for the
    // authenticated ACK, 24 for "NACK no valid protocols" with its newline.
    EXPECT_EQ(server->tx_bytes_pending(), (int32_t)strlen(r.reply));
    EXPECT_EQ(take(*server), r.reply);
    if (r.failure) {
      EXPECT_EQ(server->state, krel_rpc_base_failed);
      EXPECT_EQ(text_or_null(server->get_failure_reason()), r.failure);
    } else {
      EXPECT_EQ(server->state, krel_rpc_base_data);
      EXPECT_EQ(server->negotiated_protocol, r.negotiated);
      EXPECT_EQ(server->get_failure_reason(), nullptr);
    }
  }
}

// An ACK is accepted if its first argument names an offered protocol, in any letter case; words
// after it are ignored. Everything else fails the client, with a reason that tells apart an
// unknown or unoffered protocol, a missing argument, a NACK (whose text is appended if there is
// one), a REQUEST from a peer in the same role, and other text.
TEST(rpc_negotiation, client_judges_the_server_line) {
  const char *unknown = "bad server protocol - all request types invalid or unknown";
  struct row {
    int32_t preference;
    const char *line;
    const char *failure;  // null: negotiated
    int32_t negotiated;
  } rows[] = {
      {1, "ACK krel_proto_rpc_1.0\n", nullptr, 1},
      {1, "ack KREL_PROTO_RPC_1.0\n", nullptr, 1},
      {1, "ACK krel_proto_rpc_1.0 and more\n", nullptr, 1},
      {2, "ACK krel_proto_rpc_1.0\n", nullptr, 1},
      {2, "ACK krel_proto_rpc_1.0_noauth\n", nullptr, 3},
      {3, "ACK krel_proto_rpc_1.0_noauth\n", nullptr, 3},
      // A protocol the request did not offer is refused: a server or a relay in
      // between must not be able to skip the authentication.
      {1, "ACK krel_proto_rpc_1.0_noauth\n", unknown, 0},
      {3, "ACK krel_proto_rpc_1.0\n", unknown, 0},
      {1, "ACK krel_proto_rpc_1.0\r\n", unknown, 0},
      {1, "ACK krel_proto_rpc_2.0\n", unknown, 0},
      {1, "ACK\n", "bad server ack - no args found", 0},
      {1, "ACK  \n", "bad server ack - no args found", 0},
      {1, "NACK no valid protocols\n", "server had no matching protocols: no valid protocols", 0},
      {1, "NACK\n", "server had no matching protocols", 0},
      {1, "REQUEST krel_proto_rpc_1.0\n", "server sent us REQUEST instead of ack, perhaps not in server mode?", 0},
      {1, "HTTP/1.1 400 Bad Request\n", "server sent us trash instead of ack", 0},
      {1, "\n", "server sent us trash instead of ack", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.line) + " preference " + std::to_string(r.preference));
    std::unique_ptr<krel_rpc_channel_base> client(make(krel_rpc_role_client, r.preference));
    // The request has to leave first. A reply given while the client is still in request_unsent
    // fails it as early bytes, whatever the line says.
    take(*client);
    // The line is consumed in full even when its content fails the client.
    EXPECT_EQ(give(*client, r.line), (int32_t)strlen(r.line));
    if (r.failure) {
      EXPECT_EQ(client->state, krel_rpc_base_failed);
      EXPECT_EQ(text_or_null(client->get_failure_reason()), r.failure);
      EXPECT_EQ(take(*client), "");
      // A failed channel offers no receive space, so a caller that sizes its reads by it stops
      // reading.
      EXPECT_EQ(client->rx_get_space(), 0);
    } else {
      EXPECT_EQ(client->state, krel_rpc_base_data);
      EXPECT_EQ(client->negotiated_protocol, r.negotiated);
      EXPECT_EQ(client->get_failure_reason(), nullptr);
    }
  }
}

TEST(rpc_negotiation, a_line_split_into_single_bytes_is_handled_at_its_newline) {
  krel_rpc_channel_base server(krel_rpc_role_server);
  std::string request = "REQUEST krel_proto_rpc_1.0\n";
  // The bound i + 1 leaves out the last character, the newline, so that the state can be checked
  // after every byte before it.
  for (size_t i = 0; i + 1 < request.size(); i++) {
    EXPECT_EQ(give(server, request.substr(i, 1)), 1);
    EXPECT_EQ(server.state, krel_rpc_base_awaiting_request);
  }
  give(server, "\n");
  EXPECT_EQ(server.state, krel_rpc_base_ack_unsent);

  krel_rpc_channel_base client(krel_rpc_role_client);
  take(client);
  // The reply is split the same way, so the client too has to gather its line over 23 calls.
  for (char c : take(server)) give(client, std::string(1, c));
  EXPECT_EQ(client.state, krel_rpc_base_data);
}

TEST(rpc_negotiation, over_long_lines_are_cut_or_refused) {
  std::string long_word(6000, 'x');
  {
    SCOPED_TRACE("client, newline in the same call: the line is handled cut");
    krel_rpc_channel_base client(krel_rpc_role_client);
    take(client);
    // The line is 23 characters of ACK, protocol and spaces plus 6000 of filler, 6023 in all. It
    // is kept as 5999 characters, and since the protocol stands at the front the cut does not harm
    // the negotiation.
    give(client, "ACK krel_proto_rpc_1.0 " + long_word + "\n");
    EXPECT_EQ(client.state, krel_rpc_base_data);
    EXPECT_EQ(strlen(client.reply_line), 5999u);
  }
  {
    SCOPED_TRACE("client, no newline");
    krel_rpc_channel_base client(krel_rpc_role_client);
    take(client);
    // 5998 characters without a newline still leave the client waiting; the next two bring the
    // line to 6000 and fail it. Unlike the case above, no newline arrives in the call that fills
    // the line.
    give(client, long_word.substr(0, 5998));
    EXPECT_EQ(client.state, krel_rpc_base_awaiting_ack);
    give(client, "xx");
    EXPECT_EQ(client.state, krel_rpc_base_failed);
    EXPECT_STREQ(client.get_failure_reason(), "bad server protocol - got lots of trash");
  }
  {
    SCOPED_TRACE("server, no newline");
    krel_rpc_channel_base server(krel_rpc_role_server);
    report_recorder quiet;
    // All the bytes are taken although no newline came. The server answers the overfull line as a
    // bad request, and its failure reason is read once that NACK has been fetched.
    EXPECT_EQ(give(server, long_word), 6000);
    EXPECT_EQ(take(server), "NACK bad request\n");
    EXPECT_STREQ(server.get_failure_reason(), "bad client protocol - got lots of trash");
    // The line buffer is quiet: no overflow report for a line that filled it.
    EXPECT_EQ(quiet.count_containing("String Buffer overflow"), 0u);
  }
  {
    SCOPED_TRACE("server, a megabyte of one line");
    krel_rpc_channel_base server(krel_rpc_role_server);
    std::string flood(1 << 20, 'R');
    // 1048576 filler bytes and the newline are all reported as taken, and the flood still yields a
    // single NACK.
    EXPECT_EQ(give(server, flood + "\n"), (int32_t)flood.size() + 1);
    EXPECT_EQ(take(server), "NACK bad request\n");
  }
}

// Even a well-formed ACK is refused here, since it cannot answer a request that has not been sent.
// No byte is taken, and the failed client does not send its request afterwards.
TEST(rpc_negotiation, bytes_before_the_request_left_fail_the_client) {
  krel_rpc_channel_base client(krel_rpc_role_client);
  EXPECT_EQ(give(client, "ACK krel_proto_rpc_1.0\n"), 0);
  EXPECT_EQ(client.state, krel_rpc_base_failed);
  EXPECT_STREQ(client.get_failure_reason(), "bad server protocol - got early bytes");
  EXPECT_EQ(take(client), "");
}

TEST(rpc_negotiation, frames_travel_with_the_lines) {
  krel_rpc_channel_base client(krel_rpc_role_client);
  krel_rpc_channel_base server(krel_rpc_role_server);
  // Queued before the negotiation ended: they wait in the frame layer.
  ASSERT_EQ(queue_packet(client, "from_client", "early"), 1);
  // The call has room for far more than 27 bytes, yet the queued frame is not appended: the client
  // must not send frames before it knows that the server has accepted a protocol.
  EXPECT_EQ(take(client), "REQUEST krel_proto_rpc_1.0\n");
  give(server, "REQUEST krel_proto_rpc_1.0\n");
  ASSERT_EQ(queue_packet(server, "from_server", "hello"), 1);
  // The ACK line and the server's frame leave in one call and arrive in one call.
  std::string ack_and_frame = take(server);
  EXPECT_EQ(ack_and_frame.substr(0, 23), "ACK krel_proto_rpc_1.0\n");
  EXPECT_GT(ack_and_frame.size(), 23u);
  // One call carries the line and what follows it, so the bytes behind the newline have to pass on
  // to the frame layer instead of being dropped with the line.
  give(client, ack_and_frame);
  EXPECT_EQ(next_frame(client), "from_server:hello");
  EXPECT_EQ(next_frame(client), "");
  // The client's early frame leaves in its first call after the ACK.
  EXPECT_EQ(client.tx_bytes_pending(), 1);
  give(server, take(client));
  EXPECT_EQ(next_frame(server), "from_client:early");
}

TEST(rpc_negotiation, frames_that_follow_the_request_reach_the_server) {
  krel_rpc_channel_base server(krel_rpc_role_server);
  krel_rpc_channel_base sender(krel_rpc_role_server);
  // A frame the way a client's frame layer writes it: borrow a second channel that
  // is already in data mode to frame it.
  give(sender, "REQUEST krel_proto_rpc_1.0\n");
  // Fetching the ACK puts the sender in data mode and empties it of the negotiation line, so the
  // next take returns frame bytes alone.
  take(sender);
  queue_packet(sender, "svc", "payload");
  std::string frame = take(sender);
  give(server, "REQUEST krel_proto_rpc_1.0\n" + frame);
  EXPECT_EQ(next_frame(server), "");  // not before the ACK has left
  take(server);
  EXPECT_EQ(next_frame(server), "svc:payload");
}

TEST(rpc_negotiation, a_short_send_buffer_fails_the_line) {
  report_recorder recorder;
  krel_rpc_channel_base client(krel_rpc_role_client);
  // One byte less than the 27 of the request line. The line is not sent in parts: a buffer that
  // cannot hold it whole gets 0 bytes, and the channel fails.
  char small[26];
  EXPECT_EQ(client.tx_get_bytes(small, sizeof small), 0);
  EXPECT_EQ(client.state, krel_rpc_base_failed);
  EXPECT_EQ(recorder.count_text("krel_rpc_channel_base tx buffer needs at least 27 bytes for initial negotiation "
                                "string, only got 26."),
            1u);

  krel_rpc_channel_base server(krel_rpc_role_server);
  give(server, "REQUEST krel_proto_rpc_1.0\n");
  // One byte less than the 23 of the ACK line that is due here; the server's reply follows the
  // same all-or-nothing rule.
  char tiny[22];
  EXPECT_EQ(server.tx_get_bytes(tiny, sizeof tiny), 0);
  EXPECT_EQ(server.state, krel_rpc_base_failed);
  EXPECT_EQ(recorder.count_text("krel_rpc_channel_base tx buffer needs at least 23 bytes for nack send, only got 22."),
            1u);
}

TEST(rpc_negotiation, a_corrupt_frame_after_the_ack_fails_with_the_frame_layer_reason) {
  krel_rpc_channel_base client(krel_rpc_role_client);
  take(client);
  report_recorder recorder;
  give(client, std::string("ACK krel_proto_rpc_1.0\n") + std::string(10, '\x55'));
  // The negotiation state stays at data when the frame layer fails, so a caller must ask
  // get_failure_reason() as well and not rely on state alone.
  EXPECT_EQ(client.state, krel_rpc_base_data);
  ASSERT_NE(client.get_failure_reason(), nullptr);
  EXPECT_NE(std::string(client.get_failure_reason()).find("receive data corruption"), std::string::npos);
  EXPECT_EQ(next_frame(client), "");
  // A later failure of the negotiation itself names the frame layer's reason too.
  client.set_failure("bad server protocol - got early bytes");
  EXPECT_NE(std::string(client.get_failure_reason()).find("bad server protocol - got early bytes - "),
            std::string::npos);
}

// A role that is neither client nor server is reported by the constructor, which leaves the
// channel failed: it sends nothing and takes no bytes.
TEST(rpc_negotiation, a_bogus_role_fails_at_once) {
  report_recorder recorder;
  krel_rpc_channel_base channel(5);
  EXPECT_EQ(channel.state, krel_rpc_base_failed);
  EXPECT_EQ(recorder.count_text("krel_rpc_channel_base created with bogus server/client flag."), 1u);
  EXPECT_EQ(take(channel), "");
  EXPECT_EQ(give(channel, "ACK krel_proto_rpc_1.0\n"), 0);
}

// reset() clears the failure and returns the client to request_unsent, so one channel can serve
// another attempt. The second attempt offers both protocols, which is why the noauth ACK is now
// accepted; the preference is changed before the reset so that the new request is made from it.
TEST(rpc_negotiation, reset_starts_over_with_the_new_preference) {
  krel_rpc_channel_base client(krel_rpc_role_client);
  take(client);
  give(client, "NACK no valid protocols\n");
  EXPECT_EQ(client.state, krel_rpc_base_failed);
  client.preference = krel_rpc_prefer_either;
  client.reset();
  EXPECT_EQ(client.state, krel_rpc_base_request_unsent);
  EXPECT_EQ(client.get_failure_reason(), nullptr);
  EXPECT_EQ(take(client), "REQUEST krel_proto_rpc_1.0 krel_proto_rpc_1.0_noauth\n");
  give(client, "ACK krel_proto_rpc_1.0_noauth\n");
  EXPECT_EQ(client.negotiated_protocol, krel_rpc_protocol_noauth);
  EXPECT_EQ(client.accepts_noauth(), 1);
}

}  // namespace
