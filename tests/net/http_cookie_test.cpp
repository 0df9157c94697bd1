/*
 * Checks the cookies of krel_http_data_processor_oline in both directions. A Cookie header is
 * parsed into a linked list of incoming cookies, and outgoing cookies are written as Set-Cookie
 * lines, alone or within a request. A prefix set on the engine selects incoming names and is
 * stripped from them, and it is put before outgoing names. The record type, krel_http_cookie, is
 * also tested alone for its length limits and its refusal of control characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http_data_processor.h"
#include "support/report_recorder.h"

namespace {

// The buffer is new on each call and writing leaves the engine's cookies in place, so a test can
// call this again after every change.
std::string set_cookie_lines(krel_http_data_processor_oline &engine) {
  krel_string_buffer lines;
  engine.write_set_cookie_lines(lines);
  return lines.text();
}

TEST(http_cookie_test, cookie_header_tokens) {
  const struct {
    const char *prefix;
    const char *header;
    int count;
    std::vector<std::pair<const char *, const char *>> stored;
    std::vector<const char *> absent;
  } cases[] = {
      {"", "a=1; b=2=3;c", 3, {{"a", "1"}, {"b", "2=3"}, {"c", ""}}, {}},
      {"", "x=1 ;; y=2", 2, {{"x", "1"}, {"y", "2"}}, {}},
      {"s_", "s_id=7; other=1", 1, {{"id", "7"}}, {"other", "s_id"}},
      {"s_", "S_ID=8", 1, {{"id", "8"}}, {}},
      {"s_", "s=1; _s_x=2", 0, {}, {"s", "x"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    krel_http_data_processor_oline engine;
    ASSERT_EQ(engine.set_cookie_prefix(c.prefix), 1);
    EXPECT_EQ(engine.parse_cookie_header(c.header), c.count);
    for (const auto &[name, value] : c.stored) {
      ASSERT_NE(engine.get_incoming_cookie(name), nullptr) << name;
      EXPECT_STREQ(engine.get_incoming_cookie(name), value);
    }
    for (const char *name : c.absent) EXPECT_EQ(engine.get_incoming_cookie(name), nullptr) << name;
  }
  krel_http_data_processor_oline engine;
  EXPECT_EQ(engine.parse_cookie_header(nullptr), 0);
  EXPECT_EQ(engine.parse_cookie_header(""), 0);
}

TEST(http_cookie_test, set_cookie_lines) {
  krel_http_data_processor_oline engine;
  engine.set_outgoing_cookie("k", "v", "d", 60, 1);
  EXPECT_EQ(set_cookie_lines(engine), "Set-Cookie: k=v; Domain=d; Path=/; Max-Age=60; HttpOnly; Secure\r\n");
  // Names match without regard to case: one record, updated.
  engine.set_outgoing_cookie("K", "w", nullptr, 5, 0);
  EXPECT_EQ(set_cookie_lines(engine), "Set-Cookie: k=w; Domain=; Path=/; Max-Age=5; HttpOnly\r\n");
  EXPECT_STREQ(engine.get_outgoing_cookie("k"), "w");
  // Clearing keeps a record to send, with an empty value and Max-Age=0, which makes a browser drop
  // its cookie. The prefix is added when lines are written, so it also reaches cookies set before
  // it.
  engine.clear_outgoing_cookie("n", "d");
  engine.set_cookie_prefix("p_");
  EXPECT_EQ(set_cookie_lines(engine),
            "Set-Cookie: p_n=; Domain=d; Path=/; Max-Age=0; HttpOnly\r\n"
            "Set-Cookie: p_k=w; Domain=; Path=/; Max-Age=5; HttpOnly\r\n");
  // Requests carry them; the fixed responses do not.
  ASSERT_EQ(engine.send_response_100(), 1);
  ASSERT_EQ(engine.start_http_GET("h", "/"), 1);
  char sent[1000];
  int n = engine.get_output(sent, sizeof sent);
  std::string all(sent, (size_t)n);
  // Both messages wait in one output, so the text before "GET" is the 100 response.
  EXPECT_EQ(all.substr(0, all.find("GET")).find("Set-Cookie"), std::string::npos);
  EXPECT_NE(all.find("Accept-Encoding: identity\r\nSet-Cookie: p_n=;"), std::string::npos);
}

TEST(http_cookie_test, field_limits) {
  report_recorder reports;
  krel_http_cookie cookie;
  std::string name63(63, 'n');
  std::string name64(64, 'n');
  EXPECT_EQ(cookie.set_key(name63.c_str()), 1);
  // 63 characters is the longest key; a refused one leaves the earlier key in place, as the next
  // line checks.
  EXPECT_EQ(cookie.set_key(name64.c_str()), 0);
  EXPECT_EQ(std::string(cookie.key), name63);
  EXPECT_EQ(reports.count_text("Error in krel_http_cookie::set_key() - incoming string '" + name64 + "' too long."),
            1u);
  EXPECT_EQ(cookie.set_value(std::string(255, 'v').c_str()), 1);
  EXPECT_EQ(cookie.set_value(std::string(256, 'v').c_str()), 0);
  EXPECT_EQ(cookie.set_domain(std::string(64, 'd').c_str()), 0);
  // A null domain is accepted and stored as an empty string, unlike one that is too long.
  EXPECT_EQ(cookie.set_domain(nullptr), 1);
  EXPECT_STREQ(cookie.domain, "");
  krel_http_data_processor_oline engine;
  EXPECT_EQ(engine.set_cookie_prefix(std::string(32, 'p').c_str()), 0);
  EXPECT_EQ(reports.count_containing("Error in krel_http_cookie::set_cookie_prefix() - incoming string '"), 1u);
  // A control character would end the "Set-Cookie:" line inside the value.
  EXPECT_EQ(cookie.set_value("x\r\nLocation: elsewhere"), 0);
  EXPECT_EQ(reports.count_containing("' has control characters."), 1u);
}

TEST(http_cookie_test, incoming_list) {
  krel_http_data_processor_oline engine;
  engine.set_incoming_cookie("a", "1");
  engine.set_incoming_cookie("b", "2");
  // New cookies go in at the head of the list, so the last one set comes first.
  EXPECT_EQ(engine.incoming_cookies->key, std::string("b"));
  // Removing an unknown name changes nothing, while "A" removes "a" because case is ignored.
  engine.remove_incoming_cookie("zz");
  engine.remove_incoming_cookie("A");
  EXPECT_EQ(engine.get_incoming_cookie("a"), nullptr);
  EXPECT_STREQ(engine.get_incoming_cookie("b"), "2");
  EXPECT_EQ(engine.get_incoming_cookie("zz"), nullptr);
}

TEST(http_cookie_test, a_peer_cannot_grow_the_list_without_bound) {
  krel_http_data_processor_oline engine;
  std::string header;
  for (int i = 0; i < 500; i++) header += "c" + std::to_string(i) + "=1; ";
  EXPECT_EQ(engine.parse_cookie_header(header.c_str()), krel_http_max_incoming_cookies);
  // Parsing the same 500 names again must not add records: the walk below still finds exactly the
  // maximum.
  EXPECT_EQ(engine.parse_cookie_header(header.c_str()), krel_http_max_incoming_cookies);
  int length = 0;
  for (krel_http_cookie *c = engine.incoming_cookies; c; c = c->next) length++;
  EXPECT_EQ(length, krel_http_max_incoming_cookies);
}

}  // namespace
