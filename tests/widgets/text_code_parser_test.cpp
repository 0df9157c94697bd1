// The ANSI and tilde parsers as byte streams: each case is a byte string and the events
// the parser hands on. Every case is also fed split in two at every offset, and byte by
// byte, and must give the same events (text runs joined), since the server's text
// blocks may cut a sequence anywhere.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "widgets/ansi_escape_parser.h"
#include "widgets/tilde_code_parser.h"

namespace {

// Records the parser's events as one text: runs as they are, codes as {m:N}, {nb:N},
// {~X}, colour re-applications after a newline as {apply}. Tilde codes from the list
// given are taken as colour codes.
class recording_sink : public text_code_sink {
 public:
  explicit recording_sink(std::string tilde_codes = "BCFGHOPRWY") : tilde_codes(std::move(tilde_codes)) {}

  void display_text(const char *text) override {
    EXPECT_LE(strlen(text), (size_t)text_code_run_capacity);
    runs.push_back(text);
    events += text;
  }
  void process_ansi_m_code(int32_t value) override { events += "{m:" + std::to_string(value) + "}"; }
  void process_nonbracket_ansi_code(int byte) override { events += "{nb:" + std::to_string(byte) + "}"; }
  int process_tilde_code(int byte) override {
    if (tilde_codes.find((char)byte) == std::string::npos) return 0;
    events += std::string("{~") + (char)byte + "}";
    return 1;
  }
  void apply_color_state() override { events += "{apply}"; }

  std::string tilde_codes;
  std::string events;
  std::vector<std::string> runs;
};

struct parse_case {
  const char *name;
  std::string input;
  std::string events;
};

using parse_fn = void (*)(text_code_parse_state &, text_code_sink &, const char *, int);

std::string parse_in_pieces(parse_fn parse, const std::string &input, const std::vector<size_t> &cuts) {
  text_code_parse_state state;
  recording_sink sink;
  size_t from = 0;
  for (size_t cut : cuts) {
    parse(state, sink, input.data() + from, (int)(cut - from));
    from = cut;
  }
  parse(state, sink, input.data() + from, (int)(input.size() - from));
  return sink.events;
}

void check_cases(parse_fn parse, const std::vector<parse_case> &cases) {
  report_state_guard guard;
  krel_debug_level = 0;
  for (const parse_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_in_pieces(parse, c.input, {}), c.events);
    for (size_t cut = 0; cut <= c.input.size(); cut++)
      EXPECT_EQ(parse_in_pieces(parse, c.input, {cut}), c.events) << "cut at " << cut;
    std::vector<size_t> every;
    for (size_t i = 1; i < c.input.size(); i++) every.push_back(i);
    EXPECT_EQ(parse_in_pieces(parse, c.input, every), c.events) << "byte by byte";
  }
}

const std::string esc = "\x1b";

TEST(ansi_escape_parser, byte_stream_cases) {
  std::vector<parse_case> cases = {
      {"plain text", "hello", "hello"},
      {"bright then red", esc + "[1m" + esc + "[31mred", "{m:1}{m:49}red"},
      {"digits read as hexadecimal", esc + "[37m" + esc + "[22m" + esc + "[0m", "{m:55}{m:34}{m:0}"},
      {"leading zeros harmless", esc + "[01m", "{m:1}"},
      {"no digits is parameter 0", esc + "[m", "{m:0}"},
      {"unknown codes handed on", esc + "[44m" + esc + "[30m", "{m:68}{m:48}"},
      {"semicolon ends the sequence", esc + "[1;31mx", "31mx"},
      {"other final byte ends it unapplied", esc + "[2Jtext", "text"},
      {"non-bracket code", esc + "c" + "after", "{nb:99}after"},
      {"ESC ESC is a code", esc + esc + "[1m", "{nb:27}[1m"},
      {"newline re-applies after the run", "a\nb\n", "a\n{apply}b\n{apply}"},
      {"carriage return and controls dropped", std::string("a\r\n\x01\x07\x08\x0b\x7f", 9) + "b", "a\n{apply}b"},
      {"NUL dropped", std::string("a\0b", 3), "ab"},
      {"tab and 0x1c..0x1f pass", "\t\x1c\x1f.", "\t\x1c\x1f."},
      {"high bytes become dots", "caf\xc3\xa9!", "caf..!"},
      {"text around codes", "a" + esc + "[32mb" + esc + "[0mc", "a{m:50}b{m:0}c"},
      {"escape at the very end waits", "x" + esc, "x"},
  };
  check_cases(krel_parse_ansi_text, cases);
}

TEST(ansi_escape_parser, parameter_saturates_instead_of_overflowing) {
  report_state_guard guard;
  krel_debug_level = 0;
  // Eight digits fill 32 bits; a hostile sequence gives many more.
  for (int digits : {7, 8, 9, 40, 5000}) {
    SCOPED_TRACE(digits);
    std::string input = esc + "[" + std::string((size_t)digits, '9') + "mx";
    text_code_parse_state state;
    recording_sink sink;
    krel_parse_ansi_text(state, sink, input.data(), (int)input.size());
    int32_t expected = ansi_parameter_saturated;
    if (digits == 7) expected = 0x9999999;
    EXPECT_EQ(sink.events, "{m:" + std::to_string(expected) + "}x");
  }
  // A saturated value is no understood code even when its low digits would be.
  std::string input = esc + "[" + std::string(20, '0') + "1" + std::string(12, '3') + "1m";
  EXPECT_EQ(parse_in_pieces(krel_parse_ansi_text, input, {}), "{m:" + std::to_string(ansi_parameter_saturated) + "}");
}

TEST(ansi_escape_parser, long_text_is_handed_on_in_runs_of_at_most_1024_bytes) {
  text_code_parse_state state;
  recording_sink sink;
  std::string input(3000, 'x');
  krel_parse_ansi_text(state, sink, input.data(), (int)input.size());
  ASSERT_EQ(sink.runs.size(), 3u);
  EXPECT_EQ(sink.runs[0].size(), 1024u);
  EXPECT_EQ(sink.runs[1].size(), 1024u);
  EXPECT_EQ(sink.runs[2].size(), 952u);
  // Every call ends by handing on its run, even an empty one.
  recording_sink empty;
  krel_parse_ansi_text(state, empty, "\x1b[1m", 4);
  EXPECT_EQ(empty.runs, std::vector<std::string>{""});
}

TEST(ansi_escape_parser, unhandled_sequences_are_logged_above_debug_level_1) {
  report_state_guard guard;
  log_capture log;
  text_code_parse_state state;
  recording_sink sink;
  krel_debug_level = 1;
  krel_parse_ansi_text(state, sink, "\x1b[1;", 4);
  EXPECT_EQ(log.text(), "");
  krel_debug_level = 2;
  krel_parse_ansi_text(state, sink, "\x1b[1;\x1b[\xff", 7);
  EXPECT_EQ(log.text(),
            "xdisplay_ansi_text() - ignoring unhandled ansi code 59.\n"
            "xdisplay_ansi_text() - ignoring unhandled ansi code -1.\n");
}

TEST(tilde_code_parser, byte_stream_cases) {
  std::vector<parse_case> cases = {
      {"codes, literal tilde, unknown code", "~Rred~O plain ~~ ~x", "{~R}red{~O} plain ~ ~x"},
      {"lower case is no code", "~r", "~r"},
      {"tilde before a newline", "~\nx", "~\nx"},
      {"ESC dropped, the rest shown", "\x1b[31mx", "[31mx"},
      {"newline re-applies", "a\n", "a\n{apply}"},
      {"controls and DEL dropped, high bytes dots",
       "a\r\x01\x7f\xe9"
       "b",
       "a.b"},
      {"tab passes", "\tx", "\tx"},
      {"tilde at the very end waits", "x~", "x"},
      {"every code of the table", "~B~C~F~G~H~O~P~R~W~Y", "{~B}{~C}{~F}{~G}{~H}{~O}{~P}{~R}{~W}{~Y}"},
  };
  check_cases(krel_parse_tilde_text, cases);
}

TEST(text_code_parsers, share_one_state) {
  // An ESC left open by ANSI text makes the next byte a tilde code in tilde text, and
  // the other way round: the display has one parse state.
  text_code_parse_state state;
  recording_sink sink;
  krel_parse_tilde_text(state, sink, "a~", 2);
  krel_parse_ansi_text(state, sink, "[1mb", 4);
  EXPECT_EQ(sink.events, "a{m:1}b");
}

}  // namespace
