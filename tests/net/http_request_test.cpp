#include <gtest/gtest.h>

#include <string>

#include "net/http_data_processor.h"
#include "support/report_recorder.h"

namespace {

// Takes at most 100 bytes a call, so longer output is also checked for being handed out in pieces
// without loss. It stops on 0 and on -1 alike; a test that cares about a failure has to call
// get_output itself.
std::string drain(krel_http_data_processor_oline &engine) {
  std::string sent;
  char piece[100];
  int n;
  while ((n = engine.get_output(piece, sizeof piece)) > 0) sent.append(piece, (size_t)n);
  return sent;
}

// Accepts a result of 0 as well and objects only to a negative one.
void feed_text(krel_http_data_processor_oline &engine, const std::string &text) {
  ASSERT_GE(engine.feed(text.data(), (int)text.size()), 0);
}

TEST(http_request_test, the_downloaders_get) {
  krel_http_data_processor_oline engine;
  engine.close_requested = 1;
  // The blank is encoded but the percent sign is left alone, so a path that already holds escapes
  // is not encoded twice.
  ASSERT_EQ(engine.start_http_GET("sounds.example.org", "/sound pack/100%.ogg"), 1);
  EXPECT_EQ(drain(engine),
            "GET /sound%20pack/100%.ogg HTTP/1.1\r\n"
            "Host: sounds.example.org\r\n"
            "Content-Length: 0\r\n"
            "Accept-Encoding: identity\r\n"
            "Connection: close\r\n"
            "\r\n");
  // Set along with the "Connection: close" header. From here on the engine takes no further
  // request.
  EXPECT_EQ(engine.close_after_receive, 1);
  EXPECT_EQ(engine.awaiting_response, 1);
  EXPECT_STREQ(engine.sent_method, "GET");
}

TEST(http_request_test, request_targets) {
  // Beyond the blank, the byte e9 is escaped with lower-case digits, while "~", "!" and "%" pass
  // unchanged. An empty or null path becomes "/".
  const struct {
    const char *path;
    const char *first_line;
  } cases[] = {
      {"/a b", "GET /a%20b HTTP/1.1"},
      {"/caf\xe9.ogg", "GET /caf%e9.ogg HTTP/1.1"},
      {"/~!%", "GET /~!% HTTP/1.1"},
      {"", "GET / HTTP/1.1"},
      {nullptr, "GET / HTTP/1.1"},
      // Servers refuse a target without its leading slash.
      {"soundpack/manifest.gz", "GET /soundpack/manifest.gz HTTP/1.1"},
      {"x", "GET /x HTTP/1.1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first_line);
    krel_http_data_processor_oline engine;
    ASSERT_EQ(engine.start_http_GET("h", c.path), 1);
    std::string sent = drain(engine);
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), c.first_line);
    // Without close_requested on a fresh engine: no "Connection: close".
    EXPECT_EQ(sent.substr(sent.find("\r\n") + 2), "Host: h\r\nContent-Length: 0\r\nAccept-Encoding: identity\r\n\r\n");
  }
  krel_http_data_processor_oline engine;
  // A null host is not refused but written as "(null)". The missing slash is added for HEAD just
  // as for GET.
  ASSERT_EQ(engine.start_http_HEAD(nullptr, "index.html"), 1);
  EXPECT_EQ(drain(engine),
            "HEAD /index.html HTTP/1.1\r\nHost: (null)\r\nContent-Length: 0\r\nAccept-Encoding: identity\r\n\r\n");
}

TEST(http_request_test, control_characters_in_host_or_path_are_refused) {
  // A line end let through would split the request: with the first host, "X-Injected: 1" would go
  // out as a header line of its own.
  const struct {
    const char *method;
    const char *host;
    const char *path;
  } cases[] = {
      {"GET", "example.org\r\nX-Injected: 1", "/"},
      {"GET", "example.org", "/a\r\nX-Injected: 1"},
      {"GET", "example.org", "/a\nb"},
      {"GET", "exa\x7fmple.org", "/"},
      {"HEAD", "example.org", "/a\tb"},
      {"HEAD", "example.org", "/a b HTTP/1.0"},
      {"POST", "example.org", "/a\rb"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    report_recorder reports;
    krel_http_data_processor_oline engine;
    // A source that ends at once, so that the POST row has a callback and its refusal cannot be
    // put down to a missing one.
    engine.on_get_tx_data = [](krel_http_data_processor_oline *, void *, char *, int) { return -1; };
    std::string method = c.method;
    int r = method == "GET"    ? engine.start_http_GET(c.host, c.path)
            : method == "HEAD" ? engine.start_http_HEAD(c.host, c.path)
                               : engine.start_http_POST(c.host, c.path, 1, 0);
    EXPECT_EQ(r, 0);
    // A refusal leaves no trace in the engine: nothing queued, no response awaited and no method
    // remembered.
    EXPECT_EQ(drain(engine), "");
    EXPECT_EQ(engine.awaiting_response, 0);
    EXPECT_STREQ(engine.sent_method, "");
    EXPECT_EQ(reports.count_containing("control character in host or path; request refused."), 1u);
  }
}

TEST(http_request_test, a_head_longer_than_its_buffer_is_refused_not_cut) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  engine.close_requested = 1;
  // 5991 characters of path. The rest of this head takes 101, which makes 6092 in all, more than
  // the buffer holds.
  std::string path = "/" + std::string(5990, 'p');
  EXPECT_EQ(engine.start_http_GET("example.org", path.c_str()), 0);
  EXPECT_EQ(drain(engine), "");
  EXPECT_EQ(engine.awaiting_response, 0);
  // Must stay 0 although a close was requested. Were it set by the failed start, the same engine
  // could not send the shorter request further down.
  EXPECT_EQ(engine.close_after_receive, 0);
  EXPECT_EQ(reports.count_text("Error in krel_http_data_processor_oline::start_http_GET(), message head too long for "
                               "its buffer; not sent."),
            1u);
  // The length is dealt with by the refusal itself and does not show up as an overflow of the
  // string buffer.
  EXPECT_EQ(reports.count_containing("String Buffer overflow"), 0u);
  // Encoding makes a path three times as long: the limit is on what would be sent.
  std::string blanks(2000, ' ');
  EXPECT_EQ(engine.start_http_GET("example.org", blanks.c_str()), 0);
  // The longest head that goes out whole is one character below the buffer's capacity.
  std::string fits = "/" + std::string(5896, 'p');
  // 5897 characters of path and 101 for the rest give 5998, the longest head that is sent. This
  // success also shows that the two refusals before it left the engine usable.
  EXPECT_EQ(engine.start_http_GET("example.org", fits.c_str()), 1);
  std::string sent = drain(engine);
  EXPECT_EQ(sent.size(), (size_t)krel_string_buffer::stack_capacity - 1);
  // The last 21 characters are the Connection line with its line end, 19, and the blank line, 2.
  // Had the head been cut, they would be missing.
  EXPECT_EQ(sent.substr(sent.size() - 21), "Connection: close\r\n\r\n");
  // A new engine is needed, since the first has now promised to close and would refuse any
  // request, whatever its length.
  krel_http_data_processor_oline second;
  second.close_requested = 1;
  std::string one_more = fits + "p";
  EXPECT_EQ(second.start_http_GET("example.org", one_more.c_str()), 0);
}

TEST(http_request_test, one_request_per_closing_connection) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  engine.close_requested = 1;
  ASSERT_EQ(engine.start_http_GET("h", "/a"), 1);
  // Refused because the first request announced the close, even though it has not been drained or
  // answered yet. This is an ordinary refusal and leaves no report.
  EXPECT_EQ(engine.start_http_GET("h", "/b"), 0);
  EXPECT_EQ(reports.count(), 0u);
}

TEST(http_request_test, after_an_http10_response_requests_ask_for_close) {
  krel_http_data_processor_oline engine;
  // Both callbacks answer 1, since an answer of 0 would make the feed fail.
  engine.on_message_received = [](krel_http_data_processor_oline *, void *) { return 1; };
  engine.on_message_complete = [](krel_http_data_processor_oline *, void *) { return 1; };
  ASSERT_EQ(engine.start_http_GET("h", "/a"), 1);
  EXPECT_EQ(drain(engine).find("Connection: close"), std::string::npos);
  // A 204 has no body, so the head alone completes the message and the next request may start. Its
  // version is what makes that request ask for a close; close_requested is never set here.
  feed_text(engine, "HTTP/1.0 204 No Content\r\n\r\n");
  ASSERT_EQ(engine.start_http_GET("h", "/b"), 1);
  EXPECT_NE(drain(engine).find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(engine.close_after_receive, 1);
}

struct body_source {
  std::string body;
  size_t taken = 0;
  bool end_after = true;
  // Static, so that it can serve as the engine's callback, with the source passed back through
  // user_data.
  static int take(krel_http_data_processor_oline *, void *self, char *buffer, int size) {
    auto *s = static_cast<body_source *>(self);
    // The end is signalled on the call after the last byte, not together with it. A caller that
    // wants exactly the body's length never sees it.
    if (s->taken == s->body.size()) return s->end_after ? -1 : 0;
    int n = std::min((int)(s->body.size() - s->taken), size);
    s->body.copy(buffer, (size_t)n, s->taken);
    s->taken += (size_t)n;
    return n;
  }
};

TEST(http_request_test, post_bodies) {
  {
    krel_http_data_processor_oline engine;
    body_source source{"hello"};
    engine.user_data = &source;
    engine.on_get_tx_data = body_source::take;
    // Chunks are chosen even though the length of 5 is known, and Content-Length is then left out.
    engine.allow_chunked = 1;
    ASSERT_EQ(engine.start_http_POST("h", "/form", krel_http_content_json, 5), 1);
    EXPECT_EQ(drain(engine),
              "POST /form HTTP/1.1\r\nHost: h\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Transfer-Encoding: chunked\r\nAccept-Encoding: identity\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(engine.tx_remaining, 0);
  }
  {
    krel_http_data_processor_oline engine;
    body_source source{std::string(20000, 'b')};
    engine.user_data = &source;
    engine.on_get_tx_data = body_source::take;
    // 77 is not a known content type, so the header falls back to the unknown name. Without
    // allow_chunked the body follows the head as it is.
    ASSERT_EQ(engine.start_http_POST("h", "/up", 77, 20000), 1);
    std::string sent = drain(engine);
    EXPECT_NE(sent.find("Content-Type: binary/unknown; charset=utf-8\r\nContent-Length: 20000\r\n"), std::string::npos);
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), source.body);
  }
  {
    // An unknown length in chunks: the body ends when the source says so.
    krel_http_data_processor_oline engine;
    body_source source{std::string(9000, 'c')};
    engine.user_data = &source;
    engine.on_get_tx_data = body_source::take;
    engine.allow_chunked = 1;
    ASSERT_EQ(engine.start_http_POST("h", "/up", 1, -1), 1);
    std::string sent = drain(engine);
    // Sizes are hexadecimal: the first chunk is 8192 bytes, 2000, and the remaining 808 are 328.
    // The source's -1 then brings the closing chunk of size 0.
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4),
              "2000\r\n" + std::string(8192, 'c') + "\r\n328\r\n" + std::string(808, 'c') + "\r\n0\r\n\r\n");
  }
}

TEST(http_request_test, a_short_body_fails_the_output) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  body_source source{"abc"};
  engine.user_data = &source;
  engine.on_get_tx_data = body_source::take;
  // Ten bytes are announced but the source ends after three. The start already fails, since it
  // asks for the body straight away.
  EXPECT_EQ(engine.start_http_POST("h", "/", 1, 10), 0);
  char piece[64];
  EXPECT_EQ(engine.get_output(piece, sizeof piece), -1);
  // The unfinished body blocks the next message.
  EXPECT_EQ(engine.start_http_GET("h", "/"), 0);
  EXPECT_EQ(reports.count_text("Error in krel_http_data_processor_oline, attempt to 'start_http_GET' without "
                               "completing previous message."),
            1u);
}

TEST(http_request_test, a_body_without_its_source) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  // No callback is set, and three bytes are due.
  EXPECT_EQ(engine.start_http_POST("h", "/", 1, 3), 0);
  EXPECT_EQ(reports.count_text(
                "Error in krel_http_data_processor_oline::fill_content_body(), tx callback function was NULL."),
            1u);
}

TEST(http_request_test, a_source_that_gives_more_than_asked_fails) {
  krel_http_data_processor_oline engine;
  // Claims one byte more than was asked for and writes none, so the engine has to check the
  // returned count before using it.
  engine.on_get_tx_data = [](krel_http_data_processor_oline *, void *, char *, int size) { return size + 1; };
  EXPECT_EQ(engine.start_http_POST("h", "/", 1, 3), 0);
}

TEST(http_request_test, basic_authentication) {
  report_recorder reports;
  krel_http_data_processor_oline engine;
  ASSERT_EQ(engine.set_basic_authentication_credentials("user", "pass"), 1);
  ASSERT_EQ(engine.start_http_GET("h", "/"), 1);
  // The value is the base64 form of user name and password joined by a colon.
  EXPECT_NE(drain(engine).find("\r\nAuthorization: Basic dXNlcjpwYXNz\r\nAccept-Encoding: identity\r\n"),
            std::string::npos);
  ASSERT_EQ(engine.set_basic_authentication_credentials(nullptr, ""), 1);
  // No response was fed in between: without a requested close, an unanswered request does not hold
  // up the next.
  ASSERT_EQ(engine.start_http_GET("h", "/"), 1);
  EXPECT_EQ(drain(engine).find("Authorization"), std::string::npos);
  EXPECT_EQ(reports.count(), 0u);

  std::string long_user(64, 'u');
  std::string long_password = "secret" + std::string(60, 's');
  // Each field keeps 63 characters. Strings of 64 and 66 are cut to that and stored all the same,
  // but the call returns 0.
  EXPECT_EQ(engine.set_basic_authentication_credentials(long_user.c_str(), long_password.c_str()), 0);
  EXPECT_EQ(std::string(engine.auth_user), long_user.substr(0, 63));
  EXPECT_EQ(std::string(engine.auth_password), long_password.substr(0, 63));
  EXPECT_EQ(reports.count_text("Error in krel_http_data_processor_oline::set_basic_authentication_credentials() - "
                               "incoming string '" +
                               long_user + "' too long."),
            1u);
  // The password itself never reaches the log.
  EXPECT_EQ(reports.count_containing("secret"), 0u);
  // One report for each string that was too long; the one for the password leaves out its text.
  EXPECT_EQ(reports.count(), 2u);
}

TEST(http_request_test, output_of_a_closing_connection) {
  krel_http_data_processor_oline engine;
  int closes = 0;
  engine.user_data = &closes;
  engine.on_close_connection = [](krel_http_data_processor_oline *, void *count) {
    ++*static_cast<int *>(count);
    return 1;
  };
  char piece[16];
  // A size of zero is an error, while having nothing to send is a plain 0.
  EXPECT_EQ(engine.get_output(piece, 0), -1);
  EXPECT_EQ(engine.get_output(piece, sizeof piece), 0);
  engine.close_after_send = 1;
  engine.close_when_drained = 1;
  // With nothing left to send, this call closes the connection. It still returns 0; only the calls
  // after it get -1.
  EXPECT_EQ(engine.get_output(piece, sizeof piece), 0);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(engine.closed, 1);
  EXPECT_EQ(engine.get_output(piece, sizeof piece), -1);
  EXPECT_EQ(engine.feed("x", 1), -1);
  EXPECT_EQ(engine.start_http_GET("h", "/"), 0);
}

TEST(http_request_test, http10_engine) {
  krel_http_data_processor_oline engine;
  // Version 1.0 brings "Connection: close" with it, without close_requested.
  engine.http10 = 1;
  engine.expect_continue = 1;
  ASSERT_EQ(engine.start_http_GET("h", "/"), 1);
  EXPECT_EQ(drain(engine),
            "GET / HTTP/1.0\r\nHost: h\r\nContent-Length: 0\r\nAccept-Encoding: identity\r\nExpect: 100-continue\r\n"
            "Connection: close\r\n\r\n");
}

}  // namespace
