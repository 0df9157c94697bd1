/*
 * Drives the HTTP engine in its server role with no network: request bytes go in through feed(),
 * the engine answers through callbacks, and get_output() hands back the bytes it would send. A
 * server_trace takes the callbacks, counts them, collects the request body and supplies the reply
 * body, while drain() pulls output until none is left. A typical test attaches the trace before
 * the first byte is fed, feeds a request, and compares the drained bytes as one string, so header
 * order and line ends count too. Other tests call the request line parser or the response senders
 * directly on a fresh engine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_data_processor.h"
#include "support/report_recorder.h"

namespace {

// Takes output in pieces of at most 64 bytes, so a longer reply has to survive being split over
// several get_output() calls. Zero and negative results both end the loop.
std::string drain(krel_http_data_processor_oline &engine) {
  std::string sent;
  char piece[64];
  int n;
  while ((n = engine.get_output(piece, sizeof piece)) > 0) sent.append(piece, (size_t)n);
  return sent;
}

// The engine holds a bare pointer to the trace, so a trace must not move or go away while its
// engine is being fed or drained.
struct server_trace {
  int received = 0;
  int completed = 0;
  int closes = 0;
  std::string body;
  std::string reply_body;
  // Count of reply_body bytes already handed out, which is also the offset of the next one. It
  // stays at zero if the engine never takes a byte of the body, which the HEAD test checks.
  size_t reply_taken = 0;

  // Lambdas without captures convert to plain function pointers, so the trace has to reach them
  // through user_data, which comes back as the self argument.
  void attach(krel_http_data_processor_oline &engine) {
    engine.user_data = this;
    engine.on_message_received = [](krel_http_data_processor_oline *, void *self) {
      static_cast<server_trace *>(self)->received++;
      return 1;
    };
    engine.on_message_complete = [](krel_http_data_processor_oline *, void *self) {
      static_cast<server_trace *>(self)->completed++;
      return 1;
    };
    engine.on_close_connection = [](krel_http_data_processor_oline *, void *self) {
      static_cast<server_trace *>(self)->closes++;
      return 1;
    };
    engine.on_content_data = [](krel_http_data_processor_oline *, void *self, const char *bytes, int count) {
      static_cast<server_trace *>(self)->body.append(bytes, (size_t)count);
      return 1;
    };
    engine.on_get_tx_data = [](krel_http_data_processor_oline *, void *self, char *buffer, int size) {
      auto *t = static_cast<server_trace *>(self);
      // Minus one marks the end of the body, while zero would mean only that no bytes are ready.
      // With "Hello World" and a size of 8, the calls return 8, then 3, then -1.
      if (t->reply_taken == t->reply_body.size()) return -1;
      int n = std::min(size, (int)(t->reply_body.size() - t->reply_taken));
      // std::string::copy writes no terminating null, so the returned count alone tells the engine
      // where the data ends.
      t->reply_body.copy(buffer, (size_t)n, t->reply_taken);
      t->reply_taken += (size_t)n;
      return n;
    };
  }
};

int feed_text(krel_http_data_processor_oline &engine, const std::string &text) {
  return engine.feed(text.data(), (int)text.size());
}

// The rows show that leading slashes are dropped from the path, the query starts after the
// question mark, and a host is taken only from an absolute target. A line without a version is
// refused, yet its method is still filled in. The 36-character method is cut to its first 31
// characters and the line still parses.
TEST(http_server_responses_test, request_lines) {
  const struct {
    const char *line;
    int parsed;
    const char *method, *host, *path, *query;
    // Major digit times ten plus minor digit, so HTTP/1.1 gives 11 and HTTP/1.0 gives 10. The rows
    // that fail to parse leave 20 here.
    int version;
  } cases[] = {
      {"GET /index.html HTTP/1.1", 1, "GET", "", "index.html", "", 11},
      {"GET ///a/b?x=1&y=2 HTTP/1.0", 1, "GET", "", "a/b", "x=1&y=2", 10},
      {"GET /a? HTTP/1.1", 1, "GET", "", "a", "", 11},
      {"GET http://example.org/a/b HTTP/1.1", 1, "GET", "example.org", "a/b", "", 11},
      {"GET http://example.org HTTP/1.1", 1, "GET", "example.org", "", "", 11},
      {"POST HTTP/1.1", 1, "POST", "", "", "", 11},
      {"GET /a", 0, "GET", "", "", "", 20},
      {"GET", 0, "GET", "", "", "", 20},
      {"A-METHOD-NAME-LONGER-THAN-THIRTY-ONE /x HTTP/1.1", 1, "A-METHOD-NAME-LONGER-THAN-THIRT", "", "x", "", 11},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    krel_http_data_processor_oline engine;
    EXPECT_EQ(engine.parse_request_line(c.line), c.parsed);
    EXPECT_STREQ(engine.request_method, c.method);
    EXPECT_STREQ(engine.host, c.host);
    EXPECT_STREQ(engine.path, c.path);
    EXPECT_STREQ(engine.query, c.query);
    EXPECT_EQ(engine.http_version, c.version);
    // The raw line is kept whole even where parsing fails or the method was cut.
    EXPECT_STREQ(engine.first_line.text(), c.line);
  }
}

TEST(http_server_responses_test, a_request_with_a_body_and_its_response) {
  krel_http_data_processor_oline engine;
  server_trace trace;
  trace.attach(engine);
  ASSERT_EQ(
      feed_text(engine, "POST /form HTTP/1.1\r\nHost: example.org\r\nCookie: a=1\r\nContent-Length: 3\r\n\r\nabc"), 1);
  EXPECT_EQ(trace.received, 1);
  EXPECT_EQ(trace.completed, 1);
  EXPECT_EQ(trace.body, "abc");
  EXPECT_STREQ(engine.host, "example.org");
  EXPECT_STREQ(engine.get_incoming_cookie("a"), "1");
  // A POST is told to go on before its body is read.
  EXPECT_EQ(drain(engine), "HTTP/1.1 100 continue\r\nContent-Length: 0\r\n\r\n");
  // Must be set before the drain below, because the engine fetches the body through the callback
  // and an empty reply_body would end it at once.
  trace.reply_body = "Hello World";
  // The 11 becomes the Content-Length header and has to equal the size of reply_body.
  ASSERT_EQ(engine.send_response(200, krel_http_content_text_html, 11, "OK"), 1);
  EXPECT_EQ(drain(engine),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 11\r\n\r\nHello World");
  // HTTP/1.1 connections persist by default, so a finished response does not close this one.
  EXPECT_EQ(trace.closes, 0);
}

// Blanks and tabs around the digits belong to the field, not to the length: the body
// is read whole and the next request on the connection follows it.
TEST(http_server_responses_test, a_length_between_blanks_frames_the_body_and_the_next_request) {
  krel_http_data_processor_oline engine;
  server_trace trace;
  trace.attach(engine);
  // Both requests arrive in one feed, with nothing between the five bytes of "hello" and the next
  // GET. Only a length read as exactly 5 lets the second request start at its first letter.
  ASSERT_EQ(feed_text(engine, "POST /form HTTP/1.1\r\nContent-Length: \t 5 \t\r\n\r\nhelloGET /next HTTP/1.1\r\n\r\n"),
            1);
  EXPECT_EQ(trace.body, "hello");
  EXPECT_EQ(trace.received, 2);
  EXPECT_EQ(trace.completed, 2);
  // The request fields describe the latest request, so those of the POST have been replaced by
  // now.
  EXPECT_STREQ(engine.request_method, "GET");
  EXPECT_STREQ(engine.path, "next");
}

TEST(http_server_responses_test, a_chunked_request_body) {
  krel_http_data_processor_oline engine;
  server_trace trace;
  trace.attach(engine);
  // One chunk of three bytes, then the zero-sized chunk that ends the body. Sizes and line ends
  // are framing and must not show up in the collected body.
  ASSERT_EQ(feed_text(engine, "PUT /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"), 1);
  EXPECT_EQ(trace.body, "abc");
  EXPECT_EQ(trace.completed, 1);
}

TEST(http_server_responses_test, head_requests_get_no_body) {
  krel_http_data_processor_oline engine;
  server_trace trace;
  trace.attach(engine);
  ASSERT_EQ(feed_text(engine, "HEAD / HTTP/1.1\r\n\r\n"), 1);
  EXPECT_EQ(trace.completed, 1);
  trace.reply_body = "Hello World";
  ASSERT_EQ(engine.send_response(200, 2, 11, "OK"), 1);
  EXPECT_EQ(drain(engine), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 11\r\n\r\n");
  // The headers still announce 11 bytes, as they would for a GET, but the body callback hands out
  // nothing.
  EXPECT_EQ(trace.reply_taken, 0u);
}

TEST(http_server_responses_test, http10_requests_get_close) {
  krel_http_data_processor_oline engine;
  server_trace trace;
  trace.attach(engine);
  ASSERT_EQ(feed_text(engine, "GET / HTTP/1.0\r\n\r\n"), 1);
  ASSERT_EQ(engine.send_response(404, 1, 0, "Not Found"), 1);
  // HTTP/1.0 closes by default, so the engine adds the Connection header itself and reports the
  // close once the response has been drained.
  EXPECT_EQ(drain(engine),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(trace.closes, 1);
}

// No trace is attached, so these responses must work with every callback unset. For 400, a null
// and an empty argument both select the default text.
TEST(http_server_responses_test, fixed_responses) {
  const struct {
    int which;
    const char *argument;
    const char *bytes;
  } cases[] = {
      {100, nullptr, "HTTP/1.1 100 continue\r\nContent-Length: 0\r\n\r\n"},
      {301, "http://example.org/",
       "HTTP/1.1 301 Moved Permanently\r\nLocation: http://example.org/\r\nContent-Length: 0\r\n\r\n"},
      {301, nullptr, "HTTP/1.1 301 Moved Permanently\r\nLocation: (null)\r\nContent-Length: 0\r\n\r\n"},
      {400, nullptr, "HTTP/1.1 400 Bad request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {400, "", "HTTP/1.1 400 Bad request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {400, "Bad Request", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {413, nullptr, "HTTP/1.1 413 Content Body Too Large\r\nContent-Length: 0\r\n\r\n"},
      {415, "", "HTTP/1.1 415 Content Body in Unsupported Format\r\nContent-Length: 0\r\n\r\n"},
      {501, nullptr, "HTTP/1.1 501 Unimplemented\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    krel_http_data_processor_oline engine;
    // The last branch takes every status not named above it, so a row with a new status needs a
    // branch of its own or it would send a 501.
    int r = c.which == 100   ? engine.send_response_100()
            : c.which == 301 ? engine.send_response_301(c.argument)
            : c.which == 400 ? engine.send_response_400(c.argument)
            : c.which == 413 ? engine.send_response_413(c.argument)
            : c.which == 415 ? engine.send_response_415(c.argument)
                             : engine.send_response_501();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(drain(engine), c.bytes);
  }
}

TEST(http_server_responses_test, control_characters_in_response_texts_are_refused) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  // A line break inside the text would end the Location line and turn the rest into a header of
  // its own, so the whole response is refused and nothing is queued.
  EXPECT_EQ(engine.send_response_301("/x\r\nSet-Cookie: a=b"), 0);
  EXPECT_EQ(engine.send_response_400("Bad\nX: y"), 0);
  EXPECT_EQ(engine.send_response(200, 1, 0, "OK\r\n"), 0);
  EXPECT_EQ(drain(engine), "");
  // A 400 that goes out ends the connection, but a refused one must leave the connection as it
  // was.
  EXPECT_EQ(engine.close_requested, 0);
  EXPECT_EQ(reports.count_containing("control character in the response text; response refused."), 3u);
}

TEST(http_server_responses_test, a_second_response_during_a_body_is_refused) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  // This callback never yields a byte, so the ten bytes promised below stay outstanding and the
  // first response remains unfinished.
  engine.on_get_tx_data = [](krel_http_data_processor_oline *, void *, char *, int) { return 0; };
  ASSERT_EQ(engine.send_response(200, 1, 10, "OK"), 1);
  EXPECT_EQ(engine.send_response_501(), 0);
  EXPECT_EQ(reports.count_text("Error in krel_http_data_processor_oline, attempt to 'send_response_501' without "
                               "completing previous message."),
            1u);
}

TEST(http_server_responses_test, bad_requests_get_400_and_the_connection_ends) {
  std::vector<std::string> requests = {
      "GET\r\n\r\n",
      "GET /x HTTP/1.1\r\nContent-Length: x\r\n\r\n",
      "GET /x HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
      "GET /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
      "HTTP/1.1 200 OK\r\n\r\n",
  };
  // A length that is not digits alone: read as its leading digits, the rest of the body
  // would be taken for the next request on the connection.
  for (const char *length : {"5e9", "12abc", "1,000", "100 200", "0x10", "+5", "-1", "", "4 2"}) {
    // A complete second request follows each body. The zero count of received messages below shows
    // that neither request was accepted.
    requests.push_back(std::string("POST /x HTTP/1.1\r\nContent-Length: ") + length +
                       "\r\n\r\nhelloGET /y HTTP/1.1\r\n\r\n");
  }
  for (const std::string &request : requests) {
    SCOPED_TRACE(request);
    report_recorder reports;
    krel_http_data_processor_oline engine;
    server_trace trace;
    trace.attach(engine);
    int r = feed_text(engine, request);
    std::string sent = drain(engine);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    if (request.rfind("HTTP/", 0) == 0) {
      // A response where a request belongs: nothing to answer.
      EXPECT_EQ(r, -1);
      EXPECT_EQ(sent, "");
      continue;
    }
    // A refused request returns 0 with a 400 queued, unlike the -1 above, where no answer is sent.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sent, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(trace.closes, 1);
    EXPECT_EQ(engine.closed, 1);
    EXPECT_EQ(trace.received, 0);
  }
}

TEST(http_server_responses_test, an_overlong_request_line_gets_400) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  server_trace trace;
  trace.attach(engine);
  std::string request = "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n";
  EXPECT_EQ(feed_text(engine, request), 0);
  EXPECT_EQ(drain(engine), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Input after the refusal is dropped.
  EXPECT_EQ(engine.feed_once("x", 1), -1);
}

}  // namespace
