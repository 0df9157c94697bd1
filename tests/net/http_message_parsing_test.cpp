/*
 * Feeds canned HTTP responses to the client engine and checks what it reports, first through a
 * table of cases and then through tests of single rules. A table case runs twice on fresh engines,
 * once in one block and once a byte at a time, and both runs must agree. Callbacks write what the
 * engine reports into an engine_trace, whose joined text is compared with one expected string. A
 * request has to be started and drained before a response is fed, which start_client does. The
 * last tests skip the feeding where they can and call the line splitter, the version parser and
 * the content type functions directly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "net/http_data_processor.h"
#include "support/report_recorder.h"

namespace {

// What the engine told its owner, in order. Body bytes of consecutive deliveries are
// joined, so that a response fed in one block and the same response fed byte by byte
// read the same.
struct engine_trace {
  // Entries have four forms: "received <status> '<reason>'", "data <bytes>", "complete" and
  // "close". The expected strings in the tests repeat these forms letter for letter, so a change
  // to one means a change to both.
  std::vector<std::string> events;
  // Counts deliveries one by one, since the joined "data" entry no longer shows how many there
  // were.
  int data_calls = 0;
  // What the callback answers to the engine: 1 lets it go on, 0 makes the feed fail. The event is
  // recorded before the answer is given, so a refused message still shows in the trace.
  int received_result = 1;
  int complete_result = 1;

  // The engine keeps a plain pointer to this trace and hands it back as self, so the trace must
  // stay at its address for as long as the engine can call back. Attach before feeding, or the
  // first events are lost.
  void attach(krel_http_data_processor_oline &engine) {
    engine.user_data = this;
    engine.on_close_connection = [](krel_http_data_processor_oline *, void *self) {
      static_cast<engine_trace *>(self)->events.push_back("close");
      return 1;
    };
    engine.on_message_received = [](krel_http_data_processor_oline *e, void *self) {
      auto *t = static_cast<engine_trace *>(self);
      t->events.push_back("received " + std::to_string(e->status) + " '" + e->reason + "'");
      return t->received_result;
    };
    engine.on_message_complete = [](krel_http_data_processor_oline *, void *self) {
      auto *t = static_cast<engine_trace *>(self);
      t->events.push_back("complete");
      return t->complete_result;
    };
    engine.on_content_data = [](krel_http_data_processor_oline *, void *self, const char *bytes, int count) {
      auto *t = static_cast<engine_trace *>(self);
      t->data_calls++;
      // rfind with position 0 tests for a prefix. A new entry starts only if the last event was
      // not data: "h" followed by "ello" gives the one entry "data hello", while data after a
      // "received" entry opens a new one.
      if (t->events.empty() || t->events.back().rfind("data ", 0) != 0) t->events.push_back("data ");
      // The count is passed along because the bytes come as pointer and length; nothing here
      // relies on a terminating zero.
      t->events.back().append(bytes, (size_t)count);
      return 1;
    };
  }

  std::string joined() const {
    std::string all;
    // The separator goes in only once there is text before it, so two events give "complete|close"
    // and no events give an empty string.
    for (const std::string &e : events) all += (all.empty() ? "" : "|") + e;
    return all;
  }
};

// The client's engine: one GET written and sent, "Connection: close" asked for.
void start_client(krel_http_data_processor_oline &engine, bool close_requested = true, const char *method = "GET") {
  engine.close_requested = close_requested ? 1 : 0;
  // Made a string so that the characters are compared and not the pointers. A failing ASSERT below
  // leaves only this helper; the caller carries on with an engine that has no request out.
  if (std::string(method) == "HEAD") {
    ASSERT_EQ(engine.start_http_HEAD("example.org", "/x"), 1);
  } else {
    ASSERT_EQ(engine.start_http_GET("example.org", "/x"), 1);
  }
  // The request text itself is of no interest here. It is drawn off until nothing is left, so that
  // the engine stands where a client does when the reply arrives.
  char sink[8192];
  while (engine.get_output(sink, sizeof sink) > 0) {
  }
}

// Plain copies of the outcome, taken before the engine and its trace go out of scope.
struct run_result {
  int feed_result;
  std::string events;
  int closed;
  int data_calls;
};

// The complete response goes in with one call, so the head, the body and whatever follows them
// must be handled within a single feed.
run_result run_whole(const std::string &input, bool close_requested, const char *method) {
  krel_http_data_processor_oline engine;
  engine_trace trace;
  trace.attach(engine);
  start_client(engine, close_requested, method);
  int r = engine.feed(input.data(), (int)input.size());
  return {r, trace.joined(), engine.closed, trace.data_calls};
}

// Each byte is a feed of its own, so every line end, chunk size and header is split at each
// possible place. The loop stops at the first result that is not positive; that result is the one
// returned, and the bytes after it are never offered.
run_result run_bytewise(const std::string &input, bool close_requested, const char *method) {
  krel_http_data_processor_oline engine;
  engine_trace trace;
  trace.attach(engine);
  start_client(engine, close_requested, method);
  int r = 1;
  for (size_t i = 0; i < input.size() && r > 0; i++) r = engine.feed(input.data() + i, 1);
  return {r, trace.joined(), engine.closed, trace.data_calls};
}

// Rows fill the members in this order and may leave out the last three. A row that needs
// close_requested false must therefore also spell out closed, and one that names a method must
// give both.
struct response_case {
  const char *name;
  std::string input;
  int feed_result;
  // The joined trace. An empty string means that the response was refused before its head was
  // accepted, so not even "received" was reported.
  std::string events;
  // The engine's own flag after the run, which is not the same as the "close" event: a response
  // that completes normally ends in "close" with the flag still 0. The flag is 1 for refused heads
  // and for lines past a limit, but stays 0 after a malformed chunk size.
  int closed = 0;
  bool close_requested = true;
  const char *method = "GET";
};

// The header line cases use this to meet the limit exactly. "X: " takes 3 characters, so
// krel_http_max_line_length - 3 letters make a line of just the permitted length, and one letter
// more is refused. The line end does not count towards it.
std::string repeat(char c, size_t n) {
  return std::string(n, c);
}

// Gives "X-0: v", "X-1: v" and so on, each with its line end. With krel_http_max_head_lines - 2 of
// them, the status line and the Content-Length line fill the head to its limit; one more header is
// one line too many.
std::string many_headers(int n) {
  std::string headers;
  for (int i = 0; i < n; i++) headers += "X-" + std::to_string(i) + ": v\r\n";
  return headers;
}

// Ends after the status line, so that a case can add its own headers. The blank line that closes
// the head has to come from the case.
const std::string ok_head = "HTTP/1.1 200 OK\r\n";
// Built from ok_head, and the table below from both. Within one source file such objects are
// initialized from top to bottom, so this order must be kept.
const std::string chunked_head = ok_head + "Transfer-Encoding: chunked\r\n\r\n";

// A feed result of 1 without "complete" in the events means that the input was fine but the body
// is still open, as with chunk size 7fffffff, which is 2147483647 and the largest int. 80000000 is
// one more and fails. The value counts and not the number of digits: 0000000000000000ffff is 65535
// and passes. Where a bad line follows an accepted head, the events before it stay in the expected
// text, because callbacks already made cannot be taken back.
const std::vector<response_case> response_cases = {
    {"length", ok_head + "Content-Length: 5\r\n\r\nhello", 1, "received 200 'OK'|data hello|complete|close"},
    {"length, keep-alive", ok_head + "Content-Length: 5\r\n\r\nhello", 1, "received 200 'OK'|data hello|complete", 0,
     false},
    {"reason of several words", "HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nx", 1,
     "received 404 'Not Found'|data x|complete|close"},
    {"status line without reason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nhi", 1,
     "received 200 ''|data hi|complete|close"},
    {"status line without reason, trailing blank", "HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nhi", 1,
     "received 200 ''|data hi|complete|close"},
    {"LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 1, "received 200 'OK'|data ok|complete|close"},
    {"empty lines before the status line", "\r\n\r\n" + ok_head + "Content-Length: 1\r\n\r\nz", 1,
     "received 200 'OK'|data z|complete|close"},
    {"chunked", chunked_head + "5\r\nhello\r\n0\r\n\r\n", 1, "received 200 'OK'|data hello|complete|close"},
    {"chunked, extensions, upper-case hex, trailers",
     chunked_head + "5;name=value\r\nhello\r\nB ; ext\r\n and world!\r\n00;last\r\nX-Checksum: 1\r\nY: 2\r\n\r\n", 1,
     "received 200 'OK'|data hello and world!|complete|close"},
    {"chunked wins over a length",
     ok_head + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", 1,
     "received 200 'OK'|data ab|complete|close"},
    {"chunked, comma list of one", ok_head + "Transfer-Encoding: chunked,\r\n\r\n1\r\nq\r\n0\r\n\r\n", 1,
     "received 200 'OK'|data q|complete|close"},
    {"chunk size not a number", chunked_head + "zz\r\n", -1, "received 200 'OK'"},
    {"chunk size empty", chunked_head + "\r\n", -1, "received 200 'OK'"},
    {"chunk size with a sign", chunked_head + "-5\r\n", -1, "received 200 'OK'"},
    {"chunk size with 0x", chunked_head + "0x10\r\n", -1, "received 200 'OK'"},
    {"chunk size just fits an int", chunked_head + "7fffffff\r\nab", 1, "received 200 'OK'|data ab"},
    {"chunk size beyond an int", chunked_head + "80000000\r\nab", -1, "received 200 'OK'"},
    {"chunk size of 20 digits", chunked_head + "0000000000000000ffff\r\nab", 1, "received 200 'OK'|data ab"},
    {"chunk size far beyond", chunked_head + "ffffffffffffffffffffffff\r\nab", -1, "received 200 'OK'"},
    {"chunk data without its line end", chunked_head + "2\r\nabXY\r\n", -1, "received 200 'OK'|data ab"},
    {"coding before chunked", ok_head + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", -1, "", 1},
    {"coding after chunked", ok_head + "Transfer-Encoding: chunked, gzip\r\n\r\n", -1, "", 1},
    {"coding alone", ok_head + "Transfer-Encoding: gzip\r\n\r\nxyz", -1, "", 1},
    {"two encoding lines", ok_head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", -1, "", 1},
    {"identity coding uses the length", ok_head + "Transfer-Encoding: identity\r\nContent-Length: 3\r\n\r\nabc", 1,
     "received 200 'OK'|data abc|complete|close"},
    {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", 1,
     "received 204 'No Content'|complete|close"},
    {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", 1, "received 304 'Not Modified'|complete|close"},
    {"answer to HEAD has no body", ok_head + "Content-Length: 5\r\n\r\n", 1, "received 200 'OK'|complete|close", 0,
     true, "HEAD"},
    {"no length: body until the connection ends", ok_head + "\r\nabcdef", 1, "received 200 'OK'|data abcdef"},
    {"HTTP/1.0 without length", "HTTP/1.0 200 OK\r\n\r\nabc", 1, "received 200 'OK'|data abc"},
    {"negative length", ok_head + "Content-Length: -3\r\n\r\n", -1, "", 1},
    {"length beyond 31 bits", ok_head + "Content-Length: 10000000000\r\n\r\nx", -1, "", 1},
    {"length just beyond 31 bits", ok_head + "Content-Length: 2147483648\r\n\r\nx", -1, "", 1},
    {"largest length", ok_head + "Content-Length: 2147483647\r\n\r\nx", 1, "received 200 'OK'|data x", 0, false},
    {"length without a value", ok_head + "Content-Length:\r\n\r\n", -1, "", 1},
    // A length is digits alone: read as its leading digits, the body would end early and
    // its rest be read as the next response.
    {"length with an exponent", ok_head + "Content-Length: 5e9\r\n\r\nhelloHTTP/1.1 200 OK\r\n\r\n", -1, "", 1, false},
    {"length with letters after it", ok_head + "Content-Length: 12abc\r\n\r\n", -1, "", 1},
    {"length with a thousands separator", ok_head + "Content-Length: 1,000\r\n\r\nx", -1, "", 1},
    {"two lengths in one line", ok_head + "Content-Length: 100 200\r\n\r\nx", -1, "", 1},
    {"hexadecimal length", ok_head + "Content-Length: 0x10\r\n\r\n", -1, "", 1, false},
    {"length with a plus sign", ok_head + "Content-Length: +5\r\n\r\nhello", -1, "", 1},
    {"length of minus one", ok_head + "Content-Length: -1\r\n\r\nx", -1, "", 1},
    {"length of blanks only", ok_head + "Content-Length: \t \r\n\r\nx", -1, "", 1},
    {"length between blanks and tabs", ok_head + "Content-Length:  \t42 \t \r\n\r\n" + repeat('b', 42) + "extra", 1,
     "received 200 'OK'|data " + repeat('b', 42) + "|complete|close"},
    {"length with leading zeros", ok_head + "Content-Length: 0003\r\n\r\nabcd", 1,
     "received 200 'OK'|data abc|complete", 0, false},
    {"keep-alive, close: first word counts", ok_head + "Connection: keep-alive, close\r\nContent-Length: 1\r\n\r\nx", 1,
     "received 200 'OK'|data x|complete", 0, false},
    {"close from the server", ok_head + "Connection: close\r\nContent-Length: 1\r\n\r\nx", 1,
     "received 200 'OK'|data x|complete|close", 0, false},
    {"bad content type is ignored", ok_head + "Content-Type:\r\nContent-Length: 1\r\n\r\nx", 1,
     "received 200 'OK'|data x|complete|close"},
    {"interim responses are skipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok_head +
         "Content-Length: 2\r\n\r\nok",
     1, "received 200 'OK'|data ok|complete|close"},
    {"101 is final", "HTTP/1.1 101 Switching Protocols\r\n\r\n", 1, "received 101 'Switching Protocols'|complete"},
    {"request in place of a response", "GET / HTTP/1.1\r\n\r\n", -1, "", 1},
    {"status not a number", "HTTP/1.1 abc OK\r\n\r\n", -1, "", 1},
    {"status beyond three digits", "HTTP/1.1 99999999999 OK\r\n\r\n", -1, "", 1},
    {"status below 100", "HTTP/1.1 42 Odd\r\n\r\n", -1, "", 1},
    {"bytes after the final response are dropped",
     ok_head + "Content-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nX", 1,
     "received 200 'OK'|data ok|complete|close"},
    {"garbage after the final response is dropped", ok_head + "Content-Length: 2\r\n\r\nok\r\n\r\nnonsense\r\n\r\n", 1,
     "received 200 'OK'|data ok|complete|close"},
    {"longest header line",
     ok_head + "X: " + repeat('a', krel_http_max_line_length - 3) + "\r\nContent-Length: 0\r\n\r\n", 1,
     "received 200 'OK'|complete|close"},
    {"header line one too long", ok_head + "X: " + repeat('a', krel_http_max_line_length - 2) + "\r\n", -1, "", 1},
    {"endless header line", ok_head + "X: " + repeat('a', 20000), -1, "", 1},
    {"most header lines", ok_head + many_headers(krel_http_max_head_lines - 2) + "Content-Length: 0\r\n\r\n", 1,
     "received 200 'OK'|complete|close"},
    {"one header line too many", ok_head + many_headers(krel_http_max_head_lines - 1) + "Content-Length: 0\r\n\r\n", -1,
     "", 1},
    {"endless trailer", chunked_head + "0\r\n" + many_headers(200) + "\r\n", -1, "received 200 'OK'", 1},
    {"endless chunk size line", chunked_head + repeat('0', 7000), -1, "received 200 'OK'", 1},
};

TEST(http_message_parsing_test, responses_whole_and_byte_by_byte) {
  // Not read in this test, which judges results and events only. The wording of the reports is
  // checked in failures_are_reported_with_the_line.
  report_recorder quiet;
  for (const response_case &c : response_cases) {
    // Names the row in every failure message of this round, since the checks below are the same
    // for all rows.
    SCOPED_TRACE(c.name);
    run_result whole = run_whole(c.input, c.close_requested, c.method);
    EXPECT_EQ(whole.feed_result, c.feed_result);
    EXPECT_EQ(whole.events, c.events);
    EXPECT_EQ(whole.closed, c.closed);
    run_result bytes = run_bytewise(c.input, c.close_requested, c.method);
    // Compared with the first run and not with the table: a failure here alone says that the
    // outcome depends on how the input was split. data_calls is left out, as it differs between
    // the two by design.
    EXPECT_EQ(bytes.feed_result, whole.feed_result);
    EXPECT_EQ(bytes.events, whole.events);
    EXPECT_EQ(bytes.closed, whole.closed);
  }
}

TEST(http_message_parsing_test, a_body_fed_byte_by_byte_arrives_byte_by_byte) {
  run_result whole = run_whole(ok_head + "Content-Length: 5\r\n\r\nhello", true, "GET");
  run_result bytes = run_bytewise(ok_head + "Content-Length: 5\r\n\r\nhello", true, "GET");
  EXPECT_EQ(whole.data_calls, 1);
  // Five body bytes in five feeds give five deliveries, so the engine passes body bytes on as they
  // come and does not gather them first.
  EXPECT_EQ(bytes.data_calls, 5);
}

TEST(http_message_parsing_test, failures_are_reported_with_the_line) {
  struct report_case {
    std::string input;
    // nullptr stands for a line that must cause no report at all, which is stricter than the other
    // rows: those allow further reports beside the expected one.
    const char *report;
    uint32_t level;
  };
  // The inputs stop right after the line in question, without the blank line that ends a head, so
  // the report has to be made when the line is read. A report does not imply refusal: the empty
  // Content-Type is reported here, yet a response carrying it goes through in response_cases.
  const report_case cases[] = {
      {"HTTP/1.1 200\r\n", nullptr, 0},
      {"HTTP/1.1 x\r\n",
       "Warning in krel_http_data_processor_oline::header_line_parse(), failed to parse response line 'HTTP/1.1 x'.",
       krel_log_perr},
      {ok_head + "Content-Length: -3\r\n",
       "Warning in krel_http_data_processor_oline::header_line_parse(), got bad content length, line: Content-Length: "
       "-3",
       krel_log_perr},
      {ok_head + "Content-Length: 10000000000\r\n",
       "Warning in krel_http_data_processor_oline::header_line_parse(), got bad content length, line: Content-Length: "
       "10000000000",
       krel_log_perr},
      {ok_head + "Content-Type:\r\n",
       "Warning in krel_http_data_processor_oline::header_line_parse(), got bad content type line: Content-Type:",
       krel_log_perr},
      {ok_head + "Connection: upgrade\r\n",
       "Warning in krel_http_data_processor_oline::header_line_parse(), got questionable 'Connection' line: "
       "Connection: upgrade",
       krel_log_pwarn},
      {ok_head + "Connection:\r\n",
       "Warning in krel_http_data_processor_oline::header_line_parse(), got bad 'Connection' line: Connection:",
       krel_log_perr},
      {ok_head + "Expect: nothing\r\n",
       "Warning in krel_http_data_processor_oline::header_line_parse(), got bad 'Expect' line: Expect: nothing",
       krel_log_perr},
      {ok_head + "Transfer-Encoding: gzip, chunked\r\n",
       "Warning in krel_http_data_processor_oline::header_line_parse(), got bad transfer encoding line: "
       "Transfer-Encoding: gzip, chunked",
       krel_log_perr},
  };
  for (const report_case &c : cases) {
    SCOPED_TRACE(c.input);
    // Made anew for each case and before the run, so that the counts below belong to this input
    // alone.
    report_recorder reports;
    run_whole(c.input, true, "GET");
    if (!c.report) {
      EXPECT_EQ(reports.count(), 0u);
      continue;
    }
    // Asserted because the search below would pass silently if no entry matched. The count covers
    // the text only; level and facility have to be looked up in the matching entry.
    ASSERT_EQ(reports.count_text(c.report), 1u);
    for (const recorded_report &r : reports.reports()) {
      if (r.text == c.report) {
        EXPECT_EQ(r.level, c.level);
        EXPECT_EQ(r.facility, krel_fac_http);
      }
    }
  }
}

TEST(http_message_parsing_test, a_bad_chunk_line_leaves_the_decoder_where_it_was) {
  krel_http_data_processor_oline engine;
  engine_trace trace;
  trace.attach(engine);
  start_client(engine);
  // Stops after the line end that follows the chunk data, the point at which the engine expects
  // the next size line.
  std::string head = chunked_head + "3\r\nabc\r\n";
  ASSERT_EQ(engine.feed(head.data(), (int)head.size()), 1);
  std::string bad = "zz\r\n";
  EXPECT_EQ(engine.feed(bad.data(), (int)bad.size()), -1);
  // This is what sets a bad size line apart from a refused head: the feed fails, but the engine is
  // not closed and can be fed again.
  EXPECT_EQ(engine.closed, 0);
  // The next size line is read as one.
  std::string rest = "2\r\nde\r\n0\r\n\r\n";
  EXPECT_EQ(engine.feed(rest.data(), (int)rest.size()), 1);
  // "abc" and "de" end up in one data entry, which also shows that the failed feed between them
  // made no callback.
  EXPECT_EQ(trace.joined(), "received 200 'OK'|data abcde|complete|close");
}

TEST(http_message_parsing_test, a_body_without_length_ends_with_finish_message) {
  krel_http_data_processor_oline engine;
  engine_trace trace;
  trace.attach(engine);
  start_client(engine);
  std::string input = ok_head + "\r\nabc";
  ASSERT_EQ(engine.feed(input.data(), (int)input.size()), 1);
  EXPECT_EQ(trace.joined(), "received 200 'OK'|data abc");
  // Without a length or chunks only the end of the connection marks the end of the body, and the
  // engine cannot see that in the bytes. The caller has to say so. The trace gains "complete" but
  // no "close".
  engine.finish_message();
  EXPECT_EQ(trace.joined(), "received 200 'OK'|data abc|complete");
}

TEST(http_message_parsing_test, a_body_without_length_counts_past_two_gigabytes_without_overflow) {
  krel_http_data_processor_oline engine;
  engine_trace trace;
  trace.attach(engine);
  start_client(engine);
  std::string input = ok_head + "\r\n";
  ASSERT_EQ(engine.feed(input.data(), (int)input.size()), 1);
  // Set by hand to save feeding two gigabytes. Two more bytes reach INT32_MAX, and the ten fed
  // next would pass it by eight: the counter has to stop at the maximum while the feed still
  // succeeds.
  engine.body_received = INT32_MAX - 2;
  EXPECT_EQ(engine.feed("0123456789", 10), 1);
  EXPECT_EQ(engine.body_received, INT32_MAX);
}

TEST(http_message_parsing_test, refusing_callbacks_fail_the_feed) {
  // Round 0 refuses when the head has been read, round 1 when the one body byte has completed the
  // message. The outcome must be the same for both.
  for (int which = 0; which < 2; which++) {
    krel_http_data_processor_oline engine;
    engine_trace trace;
    trace.attach(engine);
    (which == 0 ? trace.received_result : trace.complete_result) = 0;
    start_client(engine);
    std::string input = ok_head + "Content-Length: 1\r\n\r\nx";
    EXPECT_EQ(engine.feed(input.data(), (int)input.size()), -1);
    EXPECT_EQ(engine.closed, 1);
    // The refusal is lasting: a closed engine turns down further input, whatever it is.
    EXPECT_EQ(engine.feed("x", 1), -1);
  }
}

TEST(http_message_parsing_test, a_lone_line_end_completes_with_the_next_byte) {
  // No request is started, as split_line works on line and line_complete alone.
  krel_http_data_processor_oline engine;
  engine.line.append("abc");
  // The "\r" is consumed, but the line stays open because a "\n" belonging to the same line end
  // may follow in the next feed.
  EXPECT_EQ(engine.split_line("\r", 1), 1);
  EXPECT_EQ(engine.line_complete, 0);
  // The next byte completes the line but belongs to the next one.
  EXPECT_EQ(engine.split_line("x", 1), 0);
  EXPECT_EQ(engine.line_complete, 1);
  EXPECT_STREQ(engine.line.text(), "abc");
  // split_line does not reset these itself in this sequence; both are cleared by hand before the
  // next line is begun.
  engine.line.clear();
  engine.line_complete = 0;
  // Two bytes consumed for one line: the pair counts as a single line end in this order too.
  EXPECT_EQ(engine.split_line("\n\r", 2), 2);
  EXPECT_EQ(engine.line_complete, 1);
}

TEST(http_message_parsing_test, version_numbers) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  // The result is ten times the major number plus the minor, so 1.0 gives 10. A missing minor
  // counts as 0, which makes "HTTP/2" 20, and text after the number is ignored.
  EXPECT_EQ(engine.try_extract_http_version_number("HTTP/1.0"), 10);
  EXPECT_EQ(engine.try_extract_http_version_number("http/1.1 200"), 11);
  EXPECT_EQ(engine.try_extract_http_version_number("HTTP/2"), 20);
  EXPECT_EQ(engine.try_extract_http_version_number("HTTP/x"), 0);
  // Checked at this point because the calls above must stay silent, even "HTTP/x" with its result
  // of 0, whereas the null pointer below must leave a report.
  EXPECT_EQ(reports.count(), 0u);
  EXPECT_EQ(engine.try_extract_http_version_number("FTP/1.0"), 20);
  EXPECT_EQ(engine.try_extract_http_version_number(nullptr), 20);
  EXPECT_EQ(reports.count_text("Warning in krel_http_data_processor_oline::try_extract_http_version_number(), got "
                               "bad http version '(null)'."),
            1u);
}

TEST(http_message_parsing_test, response_fields) {
  krel_http_data_processor_oline engine;
  engine_trace trace;
  trace.attach(engine);
  start_client(engine);
  std::string input =
      "HTTP/1.0 200 All fine\r\nContent-Type: Text/HTML; charset=utf-8\r\nContent-Length: 12\t\r\n"
      "Transfer-Encoding: identity\r\n\r\n";
  // Only the head is fed. The fields are looked at while the 12 body bytes are still awaited,
  // which is why in_body is 1 at the end.
  ASSERT_EQ(engine.feed(input.data(), (int)input.size()), 1);
  EXPECT_EQ(engine.http_version, 10);
  EXPECT_EQ(engine.status, 200);
  EXPECT_STREQ(engine.reason, "All fine");
  // The text keeps its capitals and its parameter; the code beside it is found without regard to
  // either.
  EXPECT_STREQ(engine.content_type_text, "Text/HTML; charset=utf-8");
  EXPECT_EQ(engine.content_type, krel_http_content_text_html);
  // The header value ends in a tab, which must not spoil the number.
  EXPECT_EQ(engine.content_length, 12);
  EXPECT_STREQ(engine.first_line.text(), "HTTP/1.0 200 All fine");
  EXPECT_EQ(engine.in_body, 1);
}

TEST(http_message_parsing_test, content_types) {
  // A name ends at a semicolon, blank, tab or the end of the text, and must match in full up to
  // there: "text/plainer" is 99, the code for unknown, although it begins with a known name.
  const struct {
    const char *text;
    int code;
  } cases[] = {
      {"text/plain", 1},        {"TEXT/PLAIN;charset=x", 1},
      {"text/html charset", 2}, {"application/x-www-form-urlencoded", 10},
      {"application/xml", 11},  {"application/rss+xml", 12},
      {"application/json", 13}, {"application/octet-stream\t", 14},
      {"image/png", 99},        {"", 99},
      {"text/plainer", 99},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(krel_http_data_processor_oline::parse_content_type(c.text), c.code);
  }
  EXPECT_STREQ(krel_http_data_processor_oline::content_type_name(13), "application/json");
  // Values just beside the known codes 1, 2 and 10 to 14, together with the unknown code itself
  // and a negative one. All must fall back to the same name and not reach outside a table.
  for (int code : {0, 3, 9, 15, 99, -1}) {
    EXPECT_STREQ(krel_http_data_processor_oline::content_type_name(code), "binary/unknown");
  }
}

}  // namespace
