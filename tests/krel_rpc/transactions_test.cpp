// The channel interface's transactions and keep-alive: requests and their answers
// between two interfaces wired in memory, time-outs counted in per-second ticks, the
// close, and the "rpc/ping" keep-alive with its latency figures, driven by the test
// clock.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "krel_rpc/channel_interface.h"
#include "krel_rpc/keepalive_service.h"
#include "runtime/test_clock.h"
#include "support/report_recorder.h"
#include "tests/krel_rpc/channel_wire.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;
using krel_server_rpc::keepalive_info;

// Microseconds, and a whole number of milliseconds, so start_useconds / 1000 gives the test
// clock's starting time in milliseconds without rounding.
constexpr int64_t start_useconds = 1700000000LL * 1000000;

// Held through a shared_ptr by both the test and the transaction, because the interface deletes
// the transaction and the test still has to read how it ended. The -1 defaults tell "not
// completed" apart from a completion with code 0 or figure 0.
struct outcome_log {
  int completions = 0;
  int32_t code = -1;
  std::string text;
  bool had_text = false;
  int rtt = -1;
  bool deleted = false;
  // Called from the completion, as an owner that closes the channel would.
  std::function<void()> on_complete;
};

// A transaction on keepalive_info messages that records how it ended.
class recording_transaction : public krel_rpc_channel_transaction_base<keepalive_info, keepalive_info> {
 public:
  recording_transaction(const char *service, int rtt, std::shared_ptr<outcome_log> log)
      : krel_rpc_channel_transaction_base(service, new keepalive_info(), new keepalive_info()), log(std::move(log)) {
    // Only the request is filled in; the response keeps its default, so a transaction that fails
    // before an answer is parsed records a figure of 0.
    request->set_rtt_ms(rtt);
  }
  // The only sign a test gets that the interface gave up its ownership. The log outlives this
  // object because the test holds its own reference.
  ~recording_transaction() override { log->deleted = true; }

  // Copies the outcome out of the transaction, since failure and response go away with it. The
  // text may be null, which is stored as an empty string.
  void transaction_complete() override {
    log->completions++;
    log->code = failure.failure_code;
    log->had_text = failure.failure_text != nullptr;
    log->text = failure.failure_text != nullptr ? failure.failure_text : "";
    log->rtt = response->rtt_ms();
    // Runs last, so the log is already complete when the callback closes the channel and re-enters
    // the interface.
    if (log->on_complete) log->on_complete();
  }

  std::shared_ptr<outcome_log> log;
};

// Answers with twice the request's figure; a negative figure asks for the failure
// code of its absolute value, with the text "refused" unless the figure is -1000.
class doubling_service : public krel_rpc_channel_transaction_handler<keepalive_info, keepalive_info> {
 public:
  doubling_service() : krel_rpc_channel_transaction_handler("double") {
    // The type a request must name in its header; a request naming another type is reported and
    // gets no answer.
    set_proto_type_name("krel_server_rpc.keepalive_info");
  }
  // Leaving failure_code untouched means success: 21 is answered with 42. A figure of -53 gives
  // code 53 with "refused", and -1000 gives the application error, which arrives as code 70 with
  // empty text.
  void do_transaction_handler(krel_rpc_channel_interface *, const krel_proto_framer_frameinfo *,
                              keepalive_info *request, keepalive_info *response, int32_t *failure_code,
                              krel_string_buffer *failure_text) override {
    if (request->rtt_ms() == -1000) {
      *failure_code = krel_rpc_failure_app_error;
    } else if (request->rtt_ms() < 0) {
      *failure_code = -request->rtt_ms();
      failure_text->append("refused");
    } else {
      response->set_rtt_ms(request->rtt_ms() * 2);
    }
  }
};

struct keepalive_result {
  int failed, my_last, my_average, peer_last, peer_average;
};

// Matches the callback signature of set_keepalive_callback. The user pointer must be the vector
// given at registration, and that vector has to live as long as the interface can still report.
void record_keepalive(void *user, int failed, int my_last, int my_average, int peer_last, int peer_average) {
  static_cast<std::vector<keepalive_result> *>(user)->push_back({failed, my_last, my_average, peer_last, peer_average});
}

// Two interfaces with nothing between them: frames stay in the sender's queue until a test pumps
// or drains them, so a test can hold back, alter or drop a frame at any point.
class transactions : public testing::Test {
 protected:
  void SetUp() override {
    krel_test_clock_install(start_useconds);
    server.register_transaction_handler(new doubling_service());
  }
  void TearDown() override { krel_test_clock_uninstall(); }

  // Hands the transaction over to the client and returns the log. A callback may be set on the log
  // after sending, because completion comes later, from a tick, a delivered answer or the close.
  std::shared_ptr<outcome_log> send(const char *service, int rtt) {
    auto log = std::make_shared<outcome_log>();
    EXPECT_EQ(client.tx_own_and_send_transaction(new recording_transaction(service, rtt, log)), 1);
    return log;
  }
  // The order matters: the first pump makes the server queue its answers, and the second carries
  // them back. The other way round, the answers would stay in the server's queue.
  void round_trip() {
    pump_frames(client, server);
    pump_frames(server, client);
  }
  // Time-outs and ping intervals count these calls; the test clock does not move here. Only
  // latency figures depend on the clock.
  void ticks(krel_rpc_channel_interface &interface, int n) {
    for (int i = 0; i < n; i++) interface.tick_second();
  }

  // Keeps the reports of the whole test out of the output; tests that look at reports
  // open their own recorder.
  report_recorder quiet;
  // Both interfaces are declared after the recorder, so they are destroyed before it and whatever
  // their destructors report is still caught.
  krel_rpc_channel_interface client;
  krel_rpc_channel_interface server;
};

TEST_F(transactions, a_request_frame_carries_service_id_and_time_out) {
  // The counter is shared by the whole process, so ids are checked relative to its value at the
  // start and not as fixed numbers.
  const int before = krel_rpc_channel_interface::transaction_counter;
  send("double", 21);
  send("double", 22);
  std::vector<wire_frame> frames = drain_frames(client);
  ASSERT_EQ(frames.size(), 2u);
  const krel_proto_framer_frameinfo &header = frames[0].header;
  EXPECT_EQ(header.message_type(), krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_REQUEST);
  EXPECT_EQ(header.rpc_service_name(), "double");
  EXPECT_EQ(header.proto_name(), "krel_server_rpc.keepalive_info");
  EXPECT_EQ(header.timeout_ms(), 15000);
  // The counter is raised before it is used: the first request gets before + 1 and the second
  // before + 2.
  EXPECT_EQ(header.transaction_id(), static_cast<uint32_t>(before + 1));
  EXPECT_EQ(frames[1].header.transaction_id(), static_cast<uint32_t>(before + 2));

  // A refused transaction uses no id and is deleted without completion.
  report_recorder reports;
  auto refused = std::make_shared<outcome_log>();
  // The null name is reported by the constructor, but the object still exists. Sending it returns
  // 0 and deletes it, so the caller must not touch the transaction after either result.
  EXPECT_EQ(client.tx_own_and_send_transaction(new recording_transaction(nullptr, 1, refused)), 0);
  EXPECT_TRUE(refused->deleted);
  EXPECT_EQ(refused->completions, 0);
  EXPECT_EQ(krel_rpc_channel_interface::transaction_counter, before + 2);
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_transaction_private_base constructor, null service name?"),
            1u);
}

TEST_F(transactions, answers_and_error_answers_reach_the_requester) {
  // Each row gives the figure sent and the code, text and figure expected back. The figure is 0 in
  // the failing rows because an error answer leaves the response at its default.
  struct {
    int rtt;
    int32_t code;
    const char *text;
    int answer;
  } cases[] = {
      {21, 0, "", 42},
      {-53, 53, "refused", 0},
      {-71, 71, "refused", 0},
      {-1000, 70, "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rtt);
    auto log = send("double", c.rtt);
    round_trip();
    EXPECT_EQ(log->completions, 1);
    EXPECT_TRUE(log->deleted);
    EXPECT_EQ(log->code, c.code);
    EXPECT_EQ(log->text, c.text);
    EXPECT_EQ(log->rtt, c.answer);
  }
  // An answered transaction has to leave the pending list as well as be deleted, or later ticks
  // would walk over freed memory.
  EXPECT_EQ(client.pending_transactions, nullptr);
}

// The failure is found by the peer and travels back as an error answer, so the requester ends
// after one round trip instead of waiting for the time-out.
TEST_F(transactions, a_request_for_an_unknown_service_gets_failure_50) {
  report_recorder reports;
  auto log = send("Nobody Home", 1);
  round_trip();
  EXPECT_EQ(log->code, 50);
  EXPECT_EQ(log->text, "Unknown transaction service name");
  EXPECT_EQ(reports.count_text("Warning in krel_rpc_channel_interface::handle_received_transaction(), unknown "
                               "transaction service name 'Nobody Home'."),
            1u);
}

TEST_F(transactions, service_names_of_requests_ignore_case) {
  auto log = send("DOUBLE", 4);
  round_trip();
  EXPECT_EQ(log->code, 0);
  EXPECT_EQ(log->rtt, 8);
}

TEST_F(transactions, a_request_of_the_wrong_type_is_not_answered_and_times_out) {
  report_recorder reports;
  auto log = send("double", 4);
  std::vector<wire_frame> frames = drain_frames(client);
  ASSERT_EQ(frames.size(), 1u);
  // The frame is altered on its way, since the client itself would name the right type. Delivery
  // still returns 1, so that result only says the frame was taken, not that an answer was queued.
  frames[0].header.set_proto_name("krel_client_rpc.text_block");
  EXPECT_EQ(deliver_frame(server, frames[0]), 1);
  EXPECT_EQ(server.tx_get_block_available(), 0);
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_transaction_handler::try_extract_proto(), expected proto "
                               "type 'krel_server_rpc.keepalive_info', got type 'krel_client_rpc.text_block'."),
            1u);
  // With no answer coming, the requester's own time-out is what ends the transaction: 15000 ms is
  // 15 ticks, giving code 30.
  ticks(client, 15);
  EXPECT_EQ(log->code, 30);
}

TEST_F(transactions, a_request_times_out_on_the_fifteenth_tick_and_a_late_answer_is_dropped) {
  report_recorder reports;
  auto log = send("double", 4);
  std::vector<wire_frame> requests = drain_frames(client);
  // Tests both sides of the limit: after 14 ticks the transaction is still pending, and one more
  // ends it.
  ticks(client, 14);
  EXPECT_EQ(log->completions, 0);
  client.tick_second();
  EXPECT_EQ(log->completions, 1);
  EXPECT_EQ(log->code, 30);
  EXPECT_EQ(log->text, "transaction timeout");
  EXPECT_TRUE(log->deleted);

  // The server gets the request only now, after the client has given up, so its answer names an id
  // that is no longer pending. The client returns 0 for it and reports the id.
  deliver_frame(server, requests[0]);
  std::vector<wire_frame> answers = drain_frames(server);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(deliver_frame(client, answers[0]), 0);
  char expected[200];
  snprintf(expected, sizeof expected,
           "Error in krel_rpc_channel_interface::handle_transaction_response(), pending transaction id %d not found, "
           "possibly timed out.",
           static_cast<int>(requests[0].header.transaction_id()));
  EXPECT_EQ(reports.count_text(expected), 1u);
  // The late answer must not complete the transaction a second time.
  EXPECT_EQ(log->completions, 1);
}

TEST_F(transactions, expired_requests_complete_oldest_first_and_negative_time_outs_never_expire) {
  std::vector<int> order;
  auto first = send("double", 1);
  auto second = send("double", 2);
  auto forever = std::make_shared<outcome_log>();
  recording_transaction *unlimited = new recording_transaction("double", 3, forever);
  // Set before sending, because afterwards the transaction belongs to the interface, and the
  // time-out also goes out in the frame header.
  unlimited->timeout_ms = -1;
  client.tx_own_and_send_transaction(unlimited);
  first->on_complete = [&] { order.push_back(1); };
  second->on_complete = [&] { order.push_back(2); };
  ticks(client, 100);
  // Both expire on the same tick, the fifteenth, and complete in the order they were sent. The
  // close runs in the opposite order.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(forever->completions, 0);
  // The request still queued (a channel not yet authenticated) goes out all the same.
  std::vector<wire_frame> frames = drain_frames(client);
  // At least three and not exactly three: 100 ticks also make the client queue its own pings, the
  // first on tick 30. Expiry does not take a queued request out of the queue.
  EXPECT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].header.rpc_service_name(), "double");
}

// A nonzero failure code makes the answer a failure whichever of the two message types carries it.
// With code 0 the type name, compared without case, and the payload decide, and a mismatch or a
// parse error becomes the local failure 4.
TEST_F(transactions, the_answer_frame_decides_success_or_failure) {
  struct {
    const char *name;
    int message_type;
    int failure_type;
    const char *failure_message;
    const char *proto_name;
    std::string payload;
    // Kept apart from the payload's content: an answer without a payload is a success with a
    // default response, so its figure is 0, while a payload that is present must parse.
    bool has_payload;
    int32_t code;
    const char *text;
    int rtt;
  } cases[] = {
      {"error answer", 4, 53, "no such thing", "", "", false, 53, "no such thing", 0},
      {"error answer without code is an answer", 4, 0, "", "krel_server_rpc.keepalive_info", serialised([] {
         keepalive_info m;
         m.set_rtt_ms(9);
         return m;
       }()),
       true, 0, "", 9},
      {"response with a failure code", 3, 52, "bad args", "krel_server_rpc.keepalive_info", "", false, 52, "bad args",
       0},
      {"type name in other case", 3, 0, "", "KREL_server_rpc.KEEPALIVE_info", serialised([] {
         keepalive_info m;
         m.set_rtt_ms(5);
         return m;
       }()),
       true, 0, "", 5},
      {"no payload", 3, 0, "", "krel_server_rpc.keepalive_info", "", false, 0, "", 0},
      {"another type", 3, 0, "", "krel_client_rpc.text_block", "", false, 4, "response proto parse failed", 0},
      {"broken payload", 3, 0, "", "krel_server_rpc.keepalive_info", std::string("\x08\x80", 2), true, 4,
       "response proto parse failed", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    report_recorder reports;
    // Each row needs a new transaction, because any matching answer, good or bad, uses up the
    // pending one.
    auto log = send("double", 1);
    std::vector<wire_frame> requests = drain_frames(client);
    wire_frame answer;
    answer.header.set_message_type(static_cast<krel_rpc::rpc_message_type>(c.message_type));
    // The id is what ties an answer to its request; without it the frame would be dropped as not
    // found.
    answer.header.set_transaction_id(requests[0].header.transaction_id());
    answer.header.set_failure_type(static_cast<krel_rpc::rpc_failure_type>(c.failure_type));
    answer.header.set_failure_message(c.failure_message);
    answer.header.set_proto_name(c.proto_name);
    answer.payload = c.payload;
    answer.has_payload = c.has_payload;
    // Returns 1 even where the response cannot be parsed: the answer found its transaction and
    // ended it, which is what the result tells.
    EXPECT_EQ(deliver_frame(client, answer), 1);
    EXPECT_EQ(log->completions, 1);
    EXPECT_EQ(log->code, c.code);
    EXPECT_EQ(log->text, c.text);
    EXPECT_EQ(log->rtt, c.rtt);
  }
}

// The process-wide counter wraps past the largest signed id instead of overflowing;
// the id goes out as its unsigned 32 bits and the answer still finds its transaction.
TEST_F(transactions, ids_wrap_past_the_largest_signed_value) {
  // Saved and put back at the end because the counter is process-wide and would carry the wrapped
  // value into other tests.
  const int32_t saved = krel_rpc_channel_interface::transaction_counter;
  krel_rpc_channel_interface::transaction_counter = INT32_MAX;
  auto log = send("double", 3);
  std::vector<wire_frame> requests = drain_frames(client);
  ASSERT_EQ(requests.size(), 1u);
  // One past INT32_MAX (2147483647) is 2147483648, or 0x80000000, in the header, and the same bits
  // read as a signed id are INT32_MIN.
  EXPECT_EQ(requests[0].header.transaction_id(), 0x80000000u);
  deliver_frame(server, requests[0]);
  pump_frames(server, client);
  EXPECT_EQ(log->code, 0);
  EXPECT_EQ(log->rtt, 6);
  krel_rpc_channel_interface::transaction_counter = saved;
}

TEST_F(transactions, answers_with_ids_never_given_out_are_dropped) {
  report_recorder reports;
  auto log = send("double", 1);
  // Throws the request away so that the only answers reaching the client are the ones built below.
  drain_frames(client);
  // Read as signed ids these are 0, -1 and INT32_MIN, the values where a lookup that mixed signed
  // and unsigned numbers, or used one as a marker, would go wrong.
  for (uint32_t id : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    wire_frame answer;
    answer.header.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_RESPONSE);
    answer.header.set_transaction_id(id);
    EXPECT_EQ(deliver_frame(client, answer), 0);
  }
  EXPECT_EQ(reports.count_containing("not found, possibly timed out."), 3u);
  EXPECT_EQ(log->completions, 0);
}

TEST_F(transactions, the_close_fails_every_pending_transaction_once_and_disables_sending) {
  auto first = send("double", 1);
  auto second = send("double", 2);
  std::vector<int> order;
  first->on_complete = [&] { order.push_back(1); };
  second->on_complete = [&] { order.push_back(2); };
  client.fail_all_pending_transactions();
  // The close works from the newest transaction back to the oldest, unlike expiry by ticks. Owners
  // see the same code and text as for a time-out.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(first->code, 30);
  EXPECT_EQ(first->text, "transaction timeout");
  EXPECT_EQ(client.disabled, 1);

  report_recorder reports;
  auto refused = std::make_shared<outcome_log>();
  // The interface takes ownership even when it refuses: the transaction is deleted without
  // completing, so the sender learns of the refusal only from the 0.
  EXPECT_EQ(client.tx_own_and_send_transaction(new recording_transaction("double", 1, refused)), 0);
  EXPECT_TRUE(refused->deleted);
  EXPECT_EQ(refused->completions, 0);
  EXPECT_EQ(reports.count_text("Warning in krel_rpc_channel_interface::tx_own_and_send_transaction(), service "
                               "'double', interface is disabled."),
            1u);
}

// An owner that closes the channel from a completion (as the RPC socket does on a failed
// ping) comes back into the close while it runs; each transaction still ends once.
TEST_F(transactions, a_completion_that_closes_the_channel_ends_each_transaction_once) {
  for (bool by_tick : {true, false}) {
    SCOPED_TRACE(by_tick);
    // A new interface for each pass, since the close leaves it disabled and the second pass could
    // not send.
    krel_rpc_channel_interface interface;
    std::vector<std::shared_ptr<outcome_log>> logs;
    for (int i = 0; i < 3; i++) {
      auto log = std::make_shared<outcome_log>();
      log->on_complete = [&interface] { interface.fail_all_pending_transactions(); };
      interface.tx_own_and_send_transaction(new recording_transaction("double", i, log));
      logs.push_back(log);
    }
    if (by_tick) {
      // All three expire on the same tick, so the first completion closes the channel while the
      // tick is still working through the others. None of them may be completed or deleted twice.
      for (int i = 0; i < 15; i++) interface.tick_second();
    } else {
      interface.fail_all_pending_transactions();
    }
    for (const auto &log : logs) {
      EXPECT_EQ(log->completions, 1);
      EXPECT_TRUE(log->deleted);
    }
    EXPECT_EQ(interface.pending_transactions, nullptr);
  }
}

// An owner must not count on a completion when the interface is destroyed; whoever needs one has
// to call fail_all_pending_transactions first.
TEST_F(transactions, destruction_deletes_pending_transactions_without_completing_them) {
  auto log = std::make_shared<outcome_log>();
  {
    krel_rpc_channel_interface interface;
    interface.tx_own_and_send_transaction(new recording_transaction("double", 1, log));
  }
  EXPECT_TRUE(log->deleted);
  EXPECT_EQ(log->completions, 0);
}

TEST_F(transactions, a_response_too_large_becomes_failure_2) {
  krel_proto_framer_frameinfo request;
  request.set_transaction_id(12);
  krel_proto_framer_frameinfo huge;
  // Any message can serve as a response, so a header with one long field does. It serialises to
  // 4000005 bytes: 4000000 for the text, one for the field tag and four for the length.
  huge.set_proto_name(std::string(4000000, 'x'));
  report_recorder reports;
  server.send_transaction_response(&request, &huge);
  // Code 0 would mean success to the requester, so a failure sent without a code goes out as code
  // 1 with a substitute text and is reported.
  server.send_transaction_failure_response(&request, 0, nullptr);
  std::vector<wire_frame> frames = drain_frames(server);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].header.message_type(), krel_rpc::RPC_MESSAGE_TYPE_TRANSACTION_ERROR_RESPONSE);
  EXPECT_EQ(frames[0].header.failure_type(), 2);
  EXPECT_EQ(frames[0].header.transaction_id(), 12u);
  EXPECT_EQ(frames[0].header.failure_message(),
            "Error in krel_rpc_channel_interface::send_transaction_response(), proto frame size 4000005 is too "
            "large.");
  EXPECT_FALSE(frames[0].has_payload);
  EXPECT_EQ(frames[1].header.failure_type(), 1);
  EXPECT_EQ(frames[1].header.failure_message(), "(caller did not specify an error code)");
  EXPECT_EQ(reports.count_text("Error in krel_rpc_channel_interface::send_transaction_failure_response(), no failure "
                               "code set."),
            1u);
}

// Adds a recorded keep-alive callback on the client. The server gets none here; a test that wants
// its figures too registers its own vector.
class keepalive : public transactions {
 protected:
  void SetUp() override {
    // Goes first, as it installs the test clock and registers the handler.
    transactions::SetUp();
    client.set_keepalive_callback(record_keepalive, &results);
  }
  // Ticks the client until its next ping is queued; the number of ticks it took.
  int ticks_to_ping(int limit = 100) {
    // Expects pings to be empty on entry, otherwise it returns 1 after a single tick; answer_pings
    // empties it. The clock stands still here, so a ping's sending time is the current test time.
    for (int n = 1; n <= limit; n++) {
      client.tick_second();
      for (const wire_frame &frame : drain_frames(client)) pings.push_back(frame);
      if (!pings.empty()) return n;
    }
    return -1;
  }
  void answer_pings(int after_ms) {
    // The clock moves before delivery and not again, so after_ms is the whole round trip the
    // client measures. The clock counts microseconds: 80 ms is an advance of 80000.
    krel_test_clock_advance(after_ms * 1000LL);
    for (const wire_frame &ping : pings) deliver_frame(server, ping);
    pings.clear();
    pump_frames(server, client);
  }

  std::vector<keepalive_result> results;
  std::vector<wire_frame> pings;
};

TEST_F(keepalive, the_first_ping_goes_out_on_the_thirtieth_tick_and_later_ones_every_27_to_33) {
  EXPECT_EQ(ticks_to_ping(), 30);
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].header.rpc_service_name(), "rpc/ping");
  EXPECT_EQ(pings[0].header.proto_name(), "krel_server_rpc.keepalive_info");
  EXPECT_EQ(pings[0].header.timeout_ms(), 15000);
  // Later intervals vary, so a single one would prove little; sixty rounds check that they stay
  // within 27 and 33. Each ping is answered without a tick, so the ticks counted are the full
  // interval.
  for (int i = 0; i < 60; i++) {
    answer_pings(10);
    int interval = ticks_to_ping();
    EXPECT_GE(interval, 27);
    EXPECT_LE(interval, 33);
  }
}

// The whole road of the keep-alive in both directions: frames through the frame
// layers as cut-up bytes, the peer's ping answered, and both ends measuring.
TEST_F(keepalive, pings_cross_a_framed_wire_both_ways) {
  framed_wire to_server, to_client;
  std::vector<keepalive_result> server_results;
  server.set_keepalive_callback(record_keepalive, &server_results);
  for (int tick = 0; tick < 200; tick++) {
    client.tick_second();
    server.tick_second();
    // Within one pass the client's ping crosses, 25 ms go by, and the next pump brings the answer
    // back. The server's ping crosses in that second pump and its answer in the third, also 25 ms
    // after sending. The last advance fills the pass up to 1000 ms.
    pump_framed(client, to_server, server);
    krel_test_clock_advance(25 * 1000);
    pump_framed(server, to_client, client, 3);
    pump_framed(client, to_server, server, 11);
    krel_test_clock_advance(975 * 1000);
  }
  // Even with the longest intervals, pings go out on ticks 30, 63, 96, 129, 162 and 195, so 200
  // ticks give at least six results.
  ASSERT_GE(results.size(), 5u);
  for (const keepalive_result &r : results) EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(results.back().my_last, 25);
  ASSERT_GE(server_results.size(), 5u);
  for (const keepalive_result &r : server_results) EXPECT_EQ(r.failed, 0);
  // The server's ping is answered by the client later in the same second.
  EXPECT_EQ(server_results.back().my_last, 25);
  EXPECT_EQ(server_results.back().peer_last, 25);
  EXPECT_EQ(to_server.receiver.get_failure_reason(), nullptr);
  EXPECT_EQ(to_client.receiver.get_failure_reason(), nullptr);
}

TEST_F(keepalive, latency_figures_follow_the_answers) {
  ticks_to_ping();
  answer_pings(80);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].failed, 0);
  EXPECT_EQ(results[0].my_last, 80);
  EXPECT_EQ(results[0].my_average, 80);
  // The server has not measured anything yet and answers with 0.
  EXPECT_EQ(results[0].peer_last, 0);

  // The next ping carries our last figure; the server answers with its own.
  ticks_to_ping();
  keepalive_info request;
  ASSERT_TRUE(request.ParseFromString(pings[0].payload));
  EXPECT_EQ(request.rtt_ms(), 80);
  // Stands for a measurement made by the server; its answer to the next ping carries this figure.
  server.my_last_latency = 120;
  answer_pings(40);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].my_last, 40);
  // The old average weighs three parts and the new figure one: (3 * 80 + 40) / 4 = 70. The first
  // figure is taken over whole, as is the peer's 120, since the 0 before it counts as no figure.
  EXPECT_EQ(results[1].my_average, 70);
  EXPECT_EQ(results[1].peer_last, 120);
  EXPECT_EQ(results[1].peer_average, 120);
  int a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(client.get_latency_stats(&a, &b, &c, &d), 1);
  EXPECT_EQ(a, 40);
  EXPECT_EQ(b, 70);
  EXPECT_EQ(c, 120);
  EXPECT_EQ(d, 120);
  // Each output is optional; the result alone tells whether the client has a measurement of its
  // own.
  EXPECT_EQ(client.get_latency_stats(nullptr, nullptr, nullptr, nullptr), 1);
}

// A reading of 0 ms is an answer within the millisecond of the ping: a real round
// trip, kept as the least figure. Below 0 (a clock stepped back) or above a million ms
// the reading is reported as bogus and the figures stay.
TEST_F(keepalive, own_latency_is_kept_from_one_ms_to_a_million_and_a_zero_reading_counts_as_one) {
  struct {
    int64_t latency_ms;
    int32_t figure;  // 0: reported as bogus
  } cases[] = {{1, 1}, {1000000, 1000000}, {0, 1}, {-5, 0}, {1000001, 0}, {-5000000000LL, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.latency_ms);
    report_recorder reports;
    krel_rpc_channel_interface interface;
    // Moves the sending time instead of the clock: a latency of -5 puts the ping 5 ms after the
    // present. The largest negative case does not fit in 32 bits, so the reported text shows
    // whether the difference was kept whole.
    interface.ping_send_time_ms = start_useconds / 1000 - c.latency_ms;
    interface.update_my_latency();
    EXPECT_EQ(interface.my_last_latency, c.figure);
    EXPECT_EQ(reports.count_text("krel_rpc_channel_interface::update_my_latency() - bogus rpc keepalive latency of " +
                                 std::to_string(c.latency_ms) + " ms"),
              c.figure == 0 ? 1u : 0u);
  }
}

// Over a near link the answer comes back in the millisecond of the ping: the owner is
// told of a good ping of 1 ms, and nothing is logged as bogus.
TEST_F(keepalive, an_answer_in_the_millisecond_of_the_ping_shows_one_ms) {
  report_recorder reports;
  ticks_to_ping();
  answer_pings(0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].failed, 0);
  EXPECT_EQ(results[0].my_last, 1);
  EXPECT_EQ(results[0].my_average, 1);
  EXPECT_EQ(reports.count_containing("bogus"), 0u);
}

TEST_F(keepalive, the_peer_figure_alone_does_not_count_as_a_measurement) {
  client.update_peer_latency(50);
  int peer = 0;
  // The peer's figure is handed out even though the result is 0, so a caller has to look at the
  // result before it uses its own figures.
  EXPECT_EQ(client.get_latency_stats(nullptr, nullptr, &peer, nullptr), 0);
  EXPECT_EQ(peer, 50);
}

// The peer's figure is taken as sent; extreme values must not overflow the average.
TEST_F(keepalive, extreme_peer_figures_average_without_overflow) {
  client.update_peer_latency(INT_MAX);
  client.update_peer_latency(INT_MAX);
  EXPECT_EQ(client.peer_average_latency, INT_MAX);
  client.update_peer_latency(INT_MIN);
  EXPECT_EQ(client.peer_last_latency, INT_MIN);
  // The sum needs 64 bits: 3 * 2147483647 - 2147483648 = 4294967293, and a quarter of that is
  // 1073741823.
  EXPECT_EQ(client.peer_average_latency, static_cast<int32_t>((3LL * INT_MAX + INT_MIN) / 4));
}

TEST_F(keepalive, three_pings_missed_in_a_row_are_three_failures) {
  report_recorder reports;
  int tick = 0;
  std::vector<int> failure_ticks;
  while (failure_ticks.size() < 3 && tick < 200) {
    client.tick_second();
    tick++;
    drain_frames(client);  // the peer never sees them
    if (results.size() > failure_ticks.size()) failure_ticks.push_back(tick);
  }
  ASSERT_EQ(failure_ticks.size(), 3u);
  // The ping of tick 30 runs out 15 ticks later. Each ping fails the same 15 ticks after sending,
  // so the gaps between failures equal the gaps between pings.
  EXPECT_EQ(failure_ticks[0], 45);
  for (const keepalive_result &r : results) EXPECT_EQ(r.failed, 1);
  EXPECT_GE(failure_ticks[1] - failure_ticks[0], 27);
  EXPECT_LE(failure_ticks[1] - failure_ticks[0], 33);
  EXPECT_EQ(reports.count_text("rpc interface keepalive failed, code 30 'transaction timeout'."), 3u);
}

// The handler for "rpc/ping" is there without being registered by the test. It answers with its
// own figure, 33, and does not send back the 999 it received.
TEST_F(keepalive, a_ping_from_the_peer_is_answered_with_our_last_latency) {
  client.my_last_latency = 33;
  auto log = std::make_shared<outcome_log>();
  server.tx_own_and_send_transaction(new recording_transaction("rpc/ping", 999, log));
  pump_frames(server, client);
  pump_frames(client, server);
  EXPECT_EQ(log->code, 0);
  EXPECT_EQ(log->rtt, 33);
}

TEST_F(keepalive, after_the_close_pings_are_refused_and_report_nothing_more) {
  ticks_to_ping();
  client.fail_all_pending_transactions();
  // The close ends the outstanding ping like any other transaction, and that failure is the last
  // result the owner gets.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].failed, 1);
  report_recorder reports;
  // Forty ticks cover one more ping, due after at most 33, but not two, which need at least 54.
  // That ping is refused and deleted without completing, so it leaves one warning and no callback.
  for (int i = 0; i < 40; i++) client.tick_second();
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(reports.count_text("Warning in krel_rpc_channel_interface::tx_own_and_send_transaction(), service "
                               "'rpc/ping', interface is disabled."),
            1u);
}

}  // namespace
