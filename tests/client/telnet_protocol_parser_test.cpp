/*
 * Feeds byte streams to the telnet parser and compares the calls it makes on a recording frame
 * with expected lists of call strings. The fixture's feed_blocks drives most tests: it clears the
 * recording, passes the blocks in and strips the batch calls, but leaves the parser's state alone,
 * so a test that needs a fresh parser must call reset() first. One table of streams pins the exact
 * results, and the splitting tests run the same streams cut into blocks against their uncut
 * result. The later tests set public fields directly, take the untagged entry point, or capture
 * the log to check the warnings.
 */
#include "client/telnet_protocol_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/report.h"
#include "support/log_capture.h"
#include "support/recording_services.h"
#include "support/report_recorder.h"

namespace {

using calls = std::vector<std::string>;

// Telnet commands as raw bytes: 0xff is IAC, the next byte is WILL, WONT, DO or DONT, and 0x01 is
// the ECHO option.
const std::string iac = "\xff";
const std::string will_echo = "\xff\xfb\x01";
const std::string wont_echo = "\xff\xfc\x01";
const std::string do_echo = "\xff\xfd\x01";
const std::string dont_echo = "\xff\xfe\x01";

// Builds the line the recorder is expected to hold for this call; the argument is compared byte
// for byte, control bytes included.
std::string text(const std::string &run) {
  return "display_rx_text(" + run + ")";
}

std::string tagged(const std::string &tag, const std::string &data) {
  return "process_tagged_data(" + tag + "," + data + ")";
}

const std::string hidden = "set_input_hidden()";
const std::string visible = "set_input_visible()";
const std::string bell = "ring_bell()";

// A parser bound to a recording frame; the parser is large, so it lives on the heap.
class parser_fixture : public ::testing::Test {
 protected:
  // Quiet unless a test asks for the warnings.
  parser_fixture() : parser(new telnet_protocol_parser) {
    parser->init(services.main_frame());
    // The level is global, so it is set here for each test; a test that wants warnings raises it
    // above 1 itself.
    krel_debug_level = 1;
  }

  // Feeds the blocks one after another and answers what the frame saw between the
  // batch calls, which every block must open and close.
  calls feed_blocks(const std::vector<std::string> &blocks, bool tagged_stream = true) {
    // Only the recording is cleared. Parser state carries over from the previous feed, which the
    // reset test relies on.
    services.clear();
    for (const std::string &block : blocks) {
      if (tagged_stream)
        parser->process_tagged_rx_text(block.data(), (int32_t)block.size());
      else
        parser->process_untagged_rx_text(block.data(), (int32_t)block.size());
    }
    // open is 0 or 1: a second begin before an end, an end without a begin, or another call
    // outside a pair fails the test. Only the calls between the pairs are returned.
    calls inner;
    int open = 0;
    for (const std::string &line : services.calls()) {
      if (line == "begin_rx_text_batch()") {
        EXPECT_EQ(open, 0);
        open = 1;
      } else if (line == "end_rx_text_batch()") {
        EXPECT_EQ(open, 1);
        open = 0;
      } else {
        EXPECT_EQ(open, 1) << line << " outside a batch";
        inner.push_back(line);
      }
    }
    EXPECT_EQ(open, 0);
    return inner;
  }
  calls feed(const std::string &block) { return feed_blocks({block}); }

  // Member order matters: the guard is constructed before the constructor body changes the level,
  // and the parser, declared last, is destroyed before the services whose frame it was given.
  report_state_guard keep_debug_level;
  recording_services services;
  std::unique_ptr<telnet_protocol_parser> parser;
};

// One table row: the name appears in the failure message, and expected leaves out the batch calls
// because feed_blocks removes them.
struct stream_case {
  const char *name;
  std::string stream;
  calls expected;
};

std::string repeat(char c, size_t n) {
  return std::string(n, c);
}

// Text is held in a run until something ends it, which is why "a\ab" expects the bell before "ab".
// Streams with a NUL pass their length, since a plain literal would stop there, and literals such
// as "a\xff\xf9" "b" are split because the hex escape would otherwise take the b as another digit.
std::vector<stream_case> stream_cases() {
  // Tag names are tested on both sides of their limit: 63 characters are accepted, while the 64th
  // makes the parser drop the tag and read what follows as text.
  const std::string tag63 = repeat('t', 63);
  const std::string tag64 = repeat('t', 64);
  // The longest data that is still passed on; with 15000 characters the block is dropped and the
  // bytes after them become text.
  const std::string data14999 = repeat('d', 14999);
  return {
      {"plain text", "You see a sword.\r\n", {text("You see a sword.\r\n")}},
      {"tagged block between text", "abc;sfoo;DATA;efoo;def", {text("abc"), tagged("foo", "DATA"), text("def")}},
      {"single tag", ";tbar;", {tagged("bar", "")}},
      {"two semicolons are one", "a;;b", {text("a"), text(";b")}},
      {"stray semicolon is text", "a;xb", {text("a"), text(";xb")}},
      {"semicolon at the block's end waits", "a;", {text("a")}},
      {"carriage return inside data is dropped", ";sm;1\r2;em;x\ry", {tagged("m", "12"), text("x\ry")}},
      {"NUL in text is dropped", std::string("a\0b", 3), {text("ab")}},
      {"NUL in data is kept", std::string(";sm;a\0b;em;", 11), {tagged("m", std::string("a\0b", 3))}},
      {"bell rings without ending the run", "a\ab", {bell, text("ab")}},
      {"DONT ECHO hides the input", "Password: " + dont_echo + "x", {text("Password: "), hidden, text("x")}},
      {"DO ECHO shows it again", "ok" + do_echo, {text("ok"), visible}},
      {"WILL and WONT ECHO change nothing", "a" + will_echo + "b" + wont_echo + "c", {text("a"), text("b"), text("c")}},
      {"IAC IAC drops both bytes", "a" + iac + iac + "b", {text("a"), text("b")}},
      {"IAC with another command drops both bytes",
       "a\xff\xf9"
       "b",
       {text("a"), text("b")}},
      {"DO of another option is consumed",
       "a\xff\xfd\x1f"
       "b",
       {text("a"), text("b")}},
      {"start tag of 63 characters", ";s" + tag63 + ";D;e" + tag63 + ";", {tagged(tag63, "D")}},
      {"start tag of 64 characters: the rest is text", ";s" + tag64 + "ab", {text("ab")}},
      {"single tag of 63 characters", ";t" + tag63 + ";", {tagged(tag63, "")}},
      {"single tag of 64 characters: the rest is text", ";t" + tag64 + "ab", {text("ab")}},
      {"end tag of 64 characters: the rest is text", ";sm;D;e" + tag64 + "zz;", {tagged("m", "D"), text("zz")}},
      {"tagged data of 14999 characters", ";sm;" + data14999 + ";em;", {tagged("m", data14999)}},
      {"tagged data of 15000: the rest is text, the end tag is quiet",
       ";sm;" + repeat('d', 15000) + "rest;em;after",
       {text("rest"), text("after")}},
      {"end tag in other letter case: the block was passed on", ";sfoo;D;eFOO;x", {tagged("foo", "D"), text("x")}},
      {"tag after data without end tag", ";sa;1;tb;", {tagged("a", "1"), tagged("b", "")}},
      {"25000 characters of text in runs of 10000",
       repeat('x', 25000),
       {text(repeat('x', 10000)), text(repeat('x', 10000)), text(repeat('x', 5000))}},
      // A telnet code, the bell or NUL after a stray ';' keeps its meaning.
      {"IAC after a semicolon is a telnet code", "Password;" + dont_echo, {text("Password"), text(";"), hidden}},
      {"bell after a semicolon rings", "a;\ab", {text("a"), bell, text(";b")}},
      {"NUL after a semicolon is dropped", std::string("a;\0b", 4), {text("a"), text(";b")}},
  };
}

TEST_F(parser_fixture, state_table_over_byte_streams) {
  for (const stream_case &c : stream_cases()) {
    // Some rows end in the middle of something, such as "a;" with its waiting semicolon, and would
    // otherwise change the next row's result.
    parser->reset();
    EXPECT_EQ(feed(c.stream), c.expected) << c.name;
  }
}

// The frame's view of a stream with the block boundaries taken out: between two
// calls that end the run (tags, input mode) the text joined and the bells counted.
// Block ends flush the run and a bell does not, so these are what must not depend on
// where the stream was cut.
calls canonical(const calls &seen) {
  // For example, "a\ab" fed whole records the bell and then "ab", while byte by byte it records
  // "a", the bell, "b". Both become the text "ab" followed by "bells 1".
  calls out;
  std::string run;
  int bells = 0;
  // Writes the joined text first and then the bell count, whatever their order was; an empty
  // segment writes nothing.
  auto close_segment = [&] {
    if (!run.empty()) out.push_back(text(run));
    if (bells) out.push_back("bells " + std::to_string(bells));
    run.clear();
    bells = 0;
  };
  const std::string prefix = "display_rx_text(";
  for (const std::string &line : seen) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      // Cuts by length rather than searching for the parenthesis, so text containing ")" survives:
      // a 19-character line less the 16-character prefix and the final ")" leaves 2 characters.
      run += line.substr(prefix.size(), line.size() - prefix.size() - 1);
    } else if (line == bell) {
      bells++;
    } else {
      close_segment();
      out.push_back(line);
    }
  }
  close_segment();
  return out;
}

std::vector<std::string> split_streams() {
  std::vector<std::string> streams;
  for (const stream_case &c : stream_cases()) streams.push_back(c.stream);
  // Mixes stray and double semicolons, a bell, echo codes, all three tag forms and terminal
  // escapes, so that cuts fall inside each of them.
  streams.push_back("Hp 20; you hit;;it\a" + dont_echo + ";tprompt;" + ";sgroup;Ann\r\nBo;egroup;" + do_echo + ";sx;y" +
                    will_echo + ";ex;\x1b[1;31mred\x1b[0m;");
  // Crosses two limits: the data is one character over the 15000 at which it is dropped, and the
  // end tag is longer than 64.
  streams.push_back(";sm;" + repeat('d', 15001) + ";em;;e" + repeat('e', 70) + ";t;");
  return streams;
}

TEST_F(parser_fixture, byte_at_a_time_gives_the_same_result) {
  for (const std::string &stream : split_streams()) {
    parser->reset();
    calls whole = canonical(feed(stream));
    parser->reset();
    std::vector<std::string> bytes;
    // The count-and-character constructor keeps a NUL as a block of one byte.
    for (char c : stream) bytes.push_back(std::string(1, c));
    EXPECT_EQ(canonical(feed_blocks(bytes)), whole) << stream.substr(0, 60);
  }
}

TEST_F(parser_fixture, split_at_every_offset_gives_the_same_result) {
  for (const std::string &stream : split_streams()) {
    // Every cut feeds the whole stream again, so the work grows with the square of the length; a
    // stream of 15000 bytes would mean over 200 million bytes.
    if (stream.size() > 400) continue;  // the long ones are covered byte by byte
    parser->reset();
    calls whole = canonical(feed(stream));
    // The first and last cuts make one of the two blocks empty, so an empty block must not disturb
    // the state either.
    for (size_t cut = 0; cut <= stream.size(); cut++) {
      parser->reset();
      EXPECT_EQ(canonical(feed_blocks({stream.substr(0, cut), stream.substr(cut)})), whole)
          << stream.substr(0, 60) << " cut at " << cut;
    }
  }
}

TEST_F(parser_fixture, tagged_block_split_over_two_blocks_is_passed_on_when_its_data_ends) {
  EXPECT_EQ(feed_blocks({";sfoo;DA", "TA;efoo;"}), calls{tagged("foo", "DATA")});
  // A telnet code cut after each of its bytes still acts once its option arrives. The extra
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(feed_blocks({"x" + iac, "\xfe", "\x01y"}), (calls{text("x"), hidden, text("y")}));
}

TEST_F(parser_fixture, empty_and_negative_blocks_only_open_and_close_the_batch) {
  // Calls the parser directly because feed_blocks would remove the batch calls this test is about.
  // Nothing is cleared first, so init() must not have recorded anything.
  parser->process_tagged_rx_text("abc", 0);
  parser->process_tagged_rx_text("abc", -5);
  parser->process_untagged_rx_text(nullptr, 0);
  EXPECT_EQ(services.calls(), (calls{"begin_rx_text_batch()", "end_rx_text_batch()", "begin_rx_text_batch()",
                                     "end_rx_text_batch()", "begin_rx_text_batch()", "end_rx_text_batch()"}));
}

TEST_F(parser_fixture, null_bytes_are_reported_and_read_as_empty) {
  report_recorder reports;
  parser->process_tagged_rx_text(nullptr, 10);
  EXPECT_EQ(reports.count_text("Error in telnet_protocol_parser::process_tagged_rx_text(), NULL bytes."), 1u);
  EXPECT_EQ(services.calls(), (calls{"begin_rx_text_batch()", "end_rx_text_batch()"}));
}

TEST_F(parser_fixture, reset_forgets_what_was_half_read) {
  feed(";sfoo;DAT");
  parser->reset();
  EXPECT_EQ(parser->state, telnet_protocol_parser::state_text);
  EXPECT_STREQ(parser->start_tag, "");
  EXPECT_STREQ(parser->tag_data, "");
  EXPECT_EQ(parser->tag_length, 0);
  // Without the reset, "A" would complete the data to "DATA" and the end tag would pass the block
  // on; now it is plain text and the end tag is quiet.
  EXPECT_EQ(feed("A;efoo;"), (calls{text("A")}));
  feed(iac + "\xfe");
  parser->reset();
  // After the reset, 0x01 is no longer the option byte of a DONT but an ordinary character to
  // display.
  EXPECT_EQ(feed("\x01z"), calls{text("\x01z")});
}

TEST_F(parser_fixture, a_state_outside_the_table_ignores_bytes) {
  parser->state = 99;
  // An unknown state neither produces calls nor repairs itself; only the batch pair, which feed
  // strips, may be recorded.
  EXPECT_EQ(feed("abc;;"), calls{});
  EXPECT_EQ(parser->state, 99);
}

// The counters are public fields; whatever they hold, no byte lands outside its field.
TEST_F(parser_fixture, counters_out_of_range_stay_inside_the_fields) {
  struct {
    int32_t state;
    int32_t length;
    std::string stream;
  } cases[] = {
      {telnet_protocol_parser::state_tagged_data, 1 << 30, "x;"},
      {telnet_protocol_parser::state_tagged_data, -7, "x;"},
      {telnet_protocol_parser::state_tagged_data, 1 << 30, ";"},
      {telnet_protocol_parser::state_start_tag, 100000, "ab;"},
      {telnet_protocol_parser::state_end_tag, -1, "ab;"},
      {telnet_protocol_parser::state_single_tag, 65, ";"},
      {telnet_protocol_parser::state_single_tag, -65, "q"},
  };
  for (const auto &c : cases) {
    parser->reset();
    // Set after reset(), which would put both fields back. The calls returned by feed are not
    // compared; what counts is that the counter ends between 0 and data_limit.
    parser->state = c.state;
    parser->tag_length = c.length;
    feed(c.stream);
    EXPECT_GE(parser->tag_length, 0);
    EXPECT_LE(parser->tag_length, telnet_protocol_parser::data_limit);
  }
}

TEST_F(parser_fixture, untagged_stream_knows_only_telnet_codes) {
  // Tags and double semicolons stay as text here, while NUL is still dropped, the bell rings
  // without ending the run, and DONT ECHO ends it.
  EXPECT_EQ(feed_blocks({"a;sfoo;b;;c" + std::string("\0", 1) + "\a" + dont_echo + "d"}, false),
            (calls{bell, text("a;sfoo;b;;c"), hidden, text("d")}));
  // The run limit of 10000 holds here too, so the last semicolon comes in a second call.
  EXPECT_EQ(feed_blocks({repeat(';', 10001)}, false), (calls{text(repeat(';', 10000)), text(";")}));
}

// The warnings go to the log above debug level 1 only.
class parser_warnings : public parser_fixture {
 protected:
  std::string log_of(int32_t level, const std::string &stream) {
    log_capture log;
    report_state_guard keep;
    krel_debug_level = level;
    feed(stream);
    return log.text();
  }
};

TEST_F(parser_warnings, each_malformed_form_writes_its_warning) {
  // The row with an empty warning is a well-formed stream that must log nothing even at level 2;
  // the others are searched for as part of the log.
  const std::string tag64 = repeat('t', 64);
  struct {
    std::string stream;
    std::string warning;
  } cases[] = {
      {";sa;1;ea;;sb;", ""},
      {";sa;1;sb;", "double start tags?  Previous was 'a'.\n"},
      {";ex;", "end tag '' without start tag.\n"},
      {";sfoo;D;eFOO;",
       "Warning telnet_protocol_parser::process_tagged_rx_text(), wendlee tag 'FOO' does not match "
       "wendles tag 'foo'.\n"},
      {";s" + tag64, "wendles tag '" + tag64 + "' too long?\n"},
      {";sa;1;e" + tag64, "wendlee tag '" + tag64 + "' too long?\n"},
      {";t" + tag64, "wendlet tag '" + tag64 + "' too long?\n"},
      {";sa;" + repeat('d', 15000), "tagged data was too long, discarding.\n"},
      {"one; two", "semicolon found?\nCurrent string data ->one; two<-\n"},
  };
  for (const auto &c : cases) {
    parser->reset();
    std::string log = log_of(2, c.stream);
    if (c.warning.empty()) {
      EXPECT_EQ(log, "") << c.stream;
    } else {
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    }
    // The first pass may leave a tag open, as ";sa;1;sb;" does, so the quiet pass needs a fresh
    // parser to see the same stream.
    parser->reset();
    EXPECT_EQ(log_of(1, c.stream), "") << c.stream.substr(0, 40);
  }
}

// "; " is ordinary game text, and a server may send it in blocks of megabytes: the
// warning quotes the block cut to a prefix with its length, and not at all at a quiet
// debug level.
TEST_F(parser_warnings, stray_semicolon_quotes_the_block_cut_with_its_length) {
  // The only semicolon lies far beyond the quoted 200 characters. The length in the warning is
  // 1048576 plus the 10 characters of "; and more", which gives 1048586.
  std::string block = repeat('a', 1048576) + "; and more";
  {
    report_recorder reports;
    EXPECT_EQ(log_of(1, block), "");
    EXPECT_EQ(reports.count(), 0u);
  }
  parser->reset();
  report_recorder reports;
  std::string log = log_of(2, block);
  // Compares the whole log, so a second warning or any further quoted text would fail.
  EXPECT_EQ(log,
            "Warning in telnet_protocol_parser::process_tagged_rx_text(), semicolon found?\n"
            "Current string data ->" +
                repeat('a', 200) + "... (1048586 bytes)<-\n");
  EXPECT_EQ(reports.count(), 0u);
  // Control bytes of the block cannot break the log line.
  parser->reset();
  log = log_of(2, "one;\x1b[31m\r\ntwo");
  EXPECT_NE(log.find("Current string data ->one;.[31m..two<-\n"), std::string::npos) << log;
}

// A server drives the log: one block of sentences with a semicolon on every line would
// otherwise write the whole block once per semicolon.
TEST_F(parser_warnings, stray_semicolons_warn_once_per_block) {
  auto count = [](const std::string &log, const std::string &what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  };
  std::string block;
  // Each line has three stray semicolons, before a space, a bell and a telnet code. The bell
  // settles its semicolon as text, so the "t" of "three" does not open a single tag.
  for (int line = 0; line < 200; line++) block += "one; two;\athree;" + dont_echo + "\r\n";
  log_capture log;
  report_state_guard keep;
  krel_debug_level = 3;
  calls got = feed_blocks({block, "again; here", "clean text"}, true);
  // Two blocks contain stray semicolons and the third has none, so there are two warnings, not one
  // for each of the 601 semicolons.
  EXPECT_EQ(count(log.text(), "semicolon found?\n"), 2u);
  EXPECT_EQ(count(log.text(), "Current string data ->one; two;"), 1u);
  EXPECT_EQ(count(log.text(), "Current string data ->again; here<-\n"), 1u);
  // The text is what it was: every stray semicolon is still shown, the codes still act.
  size_t semicolons = 0, bells = 0;
  for (const auto &c : got) {
    if (c == bell) bells++;
    if (c.rfind("display_rx_text(", 0) == 0) semicolons += (size_t)std::count(c.begin(), c.end(), ';');
  }
  // Three semicolons on each of 200 lines, plus the one in "again; here".
  EXPECT_EQ(semicolons, 600u + 1u);
  EXPECT_EQ(bells, 200u);
}

}  // namespace
