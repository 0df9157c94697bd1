// The scenario reader and player. Reading: words and escapes, every refusal with its
// line number (unknown actions, bad arguments, fields that do not fit their message,
// over-long lines, control bytes, over-large files). Building: the bytes of a message
// equal what the generated class writes. Playing: over a fake connection with its own
// clock, so pauses, time-outs and floods run without sleeping.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "support/scratch_directory.h"
#include "tools/test_server/flood_text.h"
#include "tools/test_server/scenario.h"
#include "tools/test_server/scenario_player.h"
#include "tools/test_server/scenario_session.h"

namespace {

// One line of a scenario and the words it must split into. An empty list means that the line is
// accepted but holds no word, as a blank line or a pure comment does.
struct split_case {
  const char *line;
  std::vector<std::string> words;
};

// Quoted text joins whatever touches it, so kvalue="two words"x is the single word kvalue=two
// wordsx, and a # ends the line only outside quotes. An empty quoted text still counts as a word.
// The escape case passes its length, 10, because the expected bytes include a zero, at which a
// plain literal would be cut short.
const split_case split_cases[] = {
    {"", {}},
    {"   \t ", {}},
    {"# only a comment", {}},
    {"send kvp key=login  # the rest is a comment", {"send", "kvp", "key=login"}},
    {"text \"a # b\"", {"text", "a # b"}},
    {"kvalue=\"two words\"x", {"kvalue=two wordsx"}},
    {R"(text "\n\r\t\a\e\0\\\"\x41\xff")", {"text", std::string("\n\r\t\a\x1b\0\\\"A\xff", 10)}},
    {"text \"\"", {"text", ""}},
};

TEST(scenario_words, blanks_separate_quotes_join_and_escapes_give_their_bytes) {
  for (const split_case &c : split_cases) {
    SCOPED_TRACE(c.line);
    std::vector<scenario_word> words;
    std::string error;
    ASSERT_TRUE(scenario_split_line(c.line, &words, &error)) << error;
    std::vector<std::string> texts;
    for (const scenario_word &w : words) texts.push_back(w.text);
    EXPECT_EQ(texts, c.words);
  }
  // The refused lines share one pair of outputs, so each comparison also needs the splitter to
  // replace the error text that the call before it left behind.
  std::vector<scenario_word> words;
  std::string error;
  EXPECT_FALSE(scenario_split_line("text \"open", &words, &error));
  EXPECT_EQ(error, "a quoted text is not closed");
  EXPECT_FALSE(scenario_split_line("text \"\\q\"", &words, &error));
  EXPECT_EQ(error, "unknown escape \\q");
  EXPECT_FALSE(scenario_split_line("text \"\\x4\"", &words, &error));
  EXPECT_EQ(error, "\\x needs two hexadecimal digits");
  // The line ends right after a backslash, so there is no character left to escape and the quote
  // is open as well. Only the refusal is checked here, not which of the two reasons is given.
  EXPECT_FALSE(scenario_split_line("text \"\\", &words, &error));
}

// Writes bytes with scenario_escape, puts quotes around them and splits the result as a scenario
// line. The two functions must stay inverse to each other: an escape added to one needs its
// counterpart in the other.
TEST(scenario_words, the_log_escape_reads_back_as_the_same_bytes) {
  // The literal spells out 21 bytes; the length 22 takes in its terminating zero too, so the round
  // trip also covers a zero byte.
  std::string bytes("\x1b[1mX\x1b[0m \"q\" \\ \n\r\t\x01\xff", 22);
  std::vector<scenario_word> words;
  std::string error;
  ASSERT_TRUE(scenario_split_line("\"" + scenario_escape(bytes) + "\"", &words, &error)) << error;
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, bytes);
  // The literal is cut in two because a C++ \x escape takes in as many hexadecimal digits as
  // follow it: written in one piece, the letter b would become part of \x1b.
  EXPECT_EQ(scenario_escape("a\x1b"
                            "b\xe9"),
            "a\\eb\\xe9");
}

struct seconds_case {
  const char *text;
  bool ok;
  int64_t milliseconds;
};

// The bounds sit next to each other: 3600 is accepted and 3600.001, one millisecond more, is not;
// 1.25 gives 1250 while 0.0001 has a fourth decimal and is refused instead of rounded. The
// milliseconds of a refused text are not compared. The value of twenty digits must be refused
// rather than wrap round to a small number.
const seconds_case seconds_cases[] = {
    {"0", true, 0},
    {"2", true, 2000},
    {"0.5", true, 500},
    {"1.25", true, 1250},
    {"3600", true, 3600000},
    {"3600.001", false, 0},
    {"0.0001", false, 0},
    {"", false, 0},
    {".", false, 0},
    {"-1", false, 0},
    {"1e3", false, 0},
    {"1.2.3", false, 0},
    {"99999999999999999999", false, 0},
};

TEST(scenario_words, seconds_have_at_most_three_decimals_and_an_hour) {
  for (const seconds_case &c : seconds_cases) {
    SCOPED_TRACE(c.text);
    // Starts at a value no accepted text can give, so that a parser which returns true without
    // writing its output fails the case "0" as well.
    int64_t ms = -1;
    EXPECT_EQ(scenario_parse_seconds(c.text, &ms), c.ok);
    if (c.ok) {
      EXPECT_EQ(ms, c.milliseconds);
    }
  }
}

// A scenario text and the whole error it must give, shared by the three refusal tables. The text
// is a std::string and not a pointer because one case has a zero byte in the middle.
struct refusal_case {
  std::string text;
  std::string error;
};

const refusal_case refusals[] = {
    {"fly away\n", "line 1: unknown action 'fly'"},
    {"# one\n\n  \npause 1\nsend\n", "line 5: send: names no service"},
    {"send hpbar hp=12x\n", "line 1: send: field hp of hpbar takes a whole number (32-bit)"},
    {"send hpbar hp=2147483648\n", "line 1: send: field hp of hpbar takes a whole number (32-bit)"},
    {"send hpbar hp\n", "line 1: send: 'hp' is not field=value"},
    {"send hpbar mp=1\n", "line 1: send: no field mp on hpbar"},
    {"send xp2l progress=1,,2\n",
     "line 1: send: field progress of xp2l takes comma-separated whole numbers from 0 to "
     "4294967295"},
    {"send xp2l progress=4294967296\n",
     "line 1: send: field progress of xp2l takes comma-separated whole numbers "
     "from 0 to 4294967295"},
    {"send music op=LOUDER\n", "line 1: send: field op of music takes a music operation name or number"},
    {"send enemyhp enemy_name=\"\\xff\"\n",
     "line 1: send: the wendle_rpc.enemy_hp_data message refuses these values (a text that is not UTF-8?)"},
    {"send nothing\n", "line 1: send: no channel 'nothing'"},
    {"text\n", "line 1: text: takes one text (quote it: text \"...\")"},
    {"text a b\n", "line 1: text: takes one text (quote it: text \"...\")"},
    {"expect\n", "line 1: expect: expects line, version or close"},
    {"expect mail\n", "line 1: expect: expects line, version or close, not 'mail'"},
    {"expect line a b\n", "line 1: expect: line takes at most one text (quote it)"},
    {"expect line within soon\n", "line 1: expect: within takes seconds (such as 2 or 0.5), at most 3600"},
    {"expect version client_colour=red\n", "line 1: expect: the version report has no field client_colour"},
    {"expect close now\n", "line 1: expect: close takes nothing but within"},
    {"pause\n", "line 1: pause: takes seconds (such as 2 or 0.5), at most 3600"},
    {"pause 3601\n", "line 1: pause: takes seconds (such as 2 or 0.5), at most 3600"},
    {"timeout -1\n", "line 1: timeout: takes seconds (such as 2 or 0.5), at most 3600"},
    {"close now\n", "line 1: close: takes no arguments"},
    {"sendraw hpbar wendle_rpc.hpbar_data\n",
     "line 1: sendraw: takes a service, a message type name and the payload bytes (quote them: \"\\x08\\x01\")"},
    {"sendraw \"\" a.b \"\"\n",
     "line 1: sendraw: takes a service, a message type name and the payload bytes (quote them: \"\\x08\\x01\")"},
    {"close\npause 1\n", "line 2: nothing may follow close"},
    {"text \"a\x01\"\n", "line 1: a control character (write it as an escape inside quotes)"},
    {std::string("text \"a\0b\"\n", 11), "line 1: a control character (write it as an escape inside quotes)"},
    {"pause 1\ntext \"open\n", "line 2: a quoted text is not closed"},
    {"\"send\" hpbar\n", "line 1: unknown action 'send'"},
    {"pings\n", "line 1: pings: takes on or off"},
    {"pings maybe\n", "line 1: pings: takes on or off"},
    {"pings \"off\"\n", "line 1: pings: takes on or off"},
    {"pings on off\n", "line 1: pings: takes on or off"},
    {"flood\n", "line 1: flood: takes a number of bytes from 1 to 1073741824"},
    {"flood 0\n", "line 1: flood: takes a number of bytes from 1 to 1073741824"},
    {"flood 1073741825\n", "line 1: flood: takes a number of bytes from 1 to 1073741824"},
    {"flood 99999999999999999999\n", "line 1: flood: takes a number of bytes from 1 to 1073741824"},
    {"flood 64M\n", "line 1: flood: takes a number of bytes from 1 to 1073741824"},
    {"flood 10 20\n", "line 1: flood: takes a number of bytes from 1 to 1073741824"},
};

TEST(scenario_reading, every_refusal_names_its_line_and_reason) {
  for (const refusal_case &c : refusals) {
    SCOPED_TRACE(scenario_escape(c.text));
    scenario script;
    std::string error;
    EXPECT_FALSE(scenario_parse(c.text, &script, &error));
    // The whole message is compared, so a changed wording in the reader has to be changed in these
    // tables too.
    EXPECT_EQ(error, c.error);
  }
}

// This string must stay above the table that uses it. Both are built at start-up in the order of
// their definitions, and the table would otherwise append a string that does not exist yet.
const std::string repeat_count_error =
    "takes a count from 1 to 1000000, then one action, or nothing and the lines up to end";

// An error found inside a block names the line of the action, while a missing end names the line
// of the repeat that opened the block. The size limits are separate: key*2000000=ab alone makes
// 4000000 bytes and the two further bytes of kvalue pass the limit for a line, whereas
// kvalue*4000000=x fits that limit but needs one tag byte and four length bytes, 4000005 in all.
const refusal_case repeat_refusals[] = {
    {"repeat\n", "line 1: repeat: " + repeat_count_error},
    {"repeat 0 text x\n", "line 1: repeat: " + repeat_count_error},
    {"repeat 1000001 text x\n", "line 1: repeat: " + repeat_count_error},
    {"repeat -1 text x\n", "line 1: repeat: " + repeat_count_error},
    {"repeat 3x text x\n", "line 1: repeat: " + repeat_count_error},
    {"repeat 1e3 text x\n", "line 1: repeat: " + repeat_count_error},
    {"repeat \"3\" text x\n", "line 1: repeat: " + repeat_count_error},
    {"repeat 99999999999999999999 text x\n", "line 1: repeat: " + repeat_count_error},
    {"repeat 3 fly\n", "line 1: unknown action 'fly'"},
    {"repeat 3 send\n", "line 1: send: names no service"},
    {"repeat 2 repeat 2 text x\n", "line 1: repeat may not be repeated"},
    {"repeat 2\nrepeat 2 text x\nend\n", "line 2: repeat may not be repeated"},
    {"repeat 2\nrepeat 2\nend\nend\n", "line 2: repeat may not be repeated"},
    {"repeat 2 close\n", "line 1: close may not be repeated"},
    {"repeat 2\nclose\nend\n", "line 2: close may not be repeated"},
    {"repeat 2 silent\n", "line 1: silent may not be repeated"},
    {"end\n", "line 1: end without repeat"},
    {"repeat 2\ntext x\nend\nend\n", "line 4: end without repeat"},
    {"repeat 2\ntext x\nend now\n", "line 3: end takes no arguments"},
    {"repeat 2\n# nothing\nend\n", "line 3: the repeat holds no action"},
    {"pause 0\nrepeat 2\ntext x\n", "line 2: the repeat is not closed by end"},
    {"text x\nsilent\n", "line 2: silent must be the first action"},
    {"silent now\n", "line 1: silent: takes no arguments"},
    {"send kvp kvalue*0=x\n", "line 1: send: 'kvalue*0' is not field*N with N from 1 to 4000000"},
    {"send kvp kvalue*=x\n", "line 1: send: 'kvalue*' is not field*N with N from 1 to 4000000"},
    {"send kvp *3=x\n", "line 1: send: '*3' is not field*N with N from 1 to 4000000"},
    {"send kvp kvalue*2*2=x\n", "line 1: send: 'kvalue*2*2' is not field*N with N from 1 to 4000000"},
    {"send kvp kvalue*4000001=x\n", "line 1: send: 'kvalue*4000001' is not field*N with N from 1 to 4000000"},
    {"send kvp kvalue*99999999999=x\n", "line 1: send: 'kvalue*99999999999' is not field*N with N from 1 to 4000000"},
    {"send kvp key*2000000=ab kvalue*2=x\n",
     "line 1: send: the repeated values of the line hold more than 4000000 bytes"},
    {"send kvp mood*2=x\n", "line 1: send: no field mood on kvp"},
    // The field fits, the message with its tag and length does not.
    {"send kvp kvalue*4000000=x\n", "line 1: send: the message takes 4000005 bytes, more than 4000000"},
};

// Reads a text without looking at the result or the error. Callers that index a step therefore
// assert the number of steps first, so that a refused text ends the test there instead of reading
// past the end of the vector.
scenario parsed_or_empty(const std::string &text) {
  scenario script;
  std::string error;
  scenario_parse(text, &script, &error);
  return script;
}

TEST(scenario_repeats, malformed_counts_nesting_and_stray_ends_are_refused_with_their_line) {
  for (const refusal_case &c : repeat_refusals) {
    SCOPED_TRACE(scenario_escape(c.text));
    scenario script;
    std::string error;
    EXPECT_FALSE(scenario_parse(c.text, &script, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Has to be defined before stream_refusals, which appends it while the file's variables are being
// initialised from top to bottom.
const std::string stream_usage =
    "takes N seconds (at most 3600) or N bytes (1 to 1073741824), then one action, or nothing and the lines up to end";

// A stream accepts only actions that send one message, so waiting, closing and nested blocks are
// refused, on one line as well as in a block. Zero is refused for seconds and for bytes. The last
// case shows that messages inside a stream count towards the same total as the messages outside
// it.
const refusal_case stream_refusals[] = {
    {"stream\n", "line 1: stream: " + stream_usage},
    {"stream 5\n", "line 1: stream: " + stream_usage},
    {"stream 0 seconds text x\n", "line 1: stream: " + stream_usage},
    {"stream 3601 seconds text x\n", "line 1: stream: " + stream_usage},
    {"stream 5 minutes text x\n", "line 1: stream: " + stream_usage},
    {"stream \"5\" seconds text x\n", "line 1: stream: " + stream_usage},
    {"stream 5 \"seconds\" text x\n", "line 1: stream: " + stream_usage},
    {"stream 0 bytes text x\n", "line 1: stream: " + stream_usage},
    {"stream 1073741825 bytes text x\n", "line 1: stream: " + stream_usage},
    {"stream 99999999999999999999 bytes text x\n", "line 1: stream: " + stream_usage},
    {"stream 5 seconds pause 1\n", "line 1: pause may not be streamed (only send, text and sendraw)"},
    {"stream 5 seconds close\n", "line 1: close may not be streamed (only send, text and sendraw)"},
    {"stream 5 seconds\nexpect line\nend\n", "line 2: expect may not be streamed (only send, text and sendraw)"},
    {"stream 5 seconds\nstream 1 seconds text x\nend\n",
     "line 2: stream may not be streamed (only send, text and sendraw)"},
    {"stream 5 seconds\nrepeat 2 text x\nend\n", "line 2: repeat may not be streamed (only send, text and sendraw)"},
    {"repeat 2 stream 5 seconds text x\n", "line 1: stream may not be repeated"},
    {"repeat 2\nstream 5 seconds text x\nend\n", "line 2: stream may not be repeated"},
    {"stream 5 seconds\n# nothing\nend\n", "line 3: the stream holds no action"},
    {"pause 0\nstream 5 seconds\ntext x\n", "line 2: the stream is not closed by end"},
    {"stream 5 seconds send kvp mood=1\n", "line 1: send: no field mood on kvp"},
    {"stream 5 seconds\nsend text_block text*3999000=x\nsend text_block text*3999000=x\nend\n" +
         [] {
           std::string more;
           for (int i = 0; i < 15; i++) more += "send text_block text*3999000=x\n";
           return more;
         }(),
     "line 19: the messages of the scenario hold more than 67108864 bytes"},
};

TEST(scenario_streams, malformed_sizes_and_actions_that_send_no_message_are_refused_with_their_line) {
  for (const refusal_case &c : stream_refusals) {
    SCOPED_TRACE(scenario_escape(c.text));
    scenario script;
    std::string error;
    EXPECT_FALSE(scenario_parse(c.text, &script, &error));
    EXPECT_EQ(error, c.error);
  }
}

// A stream is one step that holds its messages in order, each counting its payload and
// its two names towards the stream's size.
TEST(scenario_streams, a_stream_reads_into_one_step_holding_its_messages) {
  // The seven lines give three steps, because the lines inside the block and its end make no steps
  // of their own. The last line has end as the argument of text, which must not be taken for the
  // end of a block.
  scenario script = parsed_or_empty(
      "stream 90 seconds\n"
      "  send kvp key=dirs ivalue=5\n"
      "  text \"hi\"\n"
      "  sendraw kvp a.b \"\\x08\"\n"
      "end\n"
      "stream 1048576 bytes send kvp key=uuid kvalue=x\n"
      "text end\n");
  ASSERT_EQ(script.steps.size(), 3u);
  const scenario_step &timed = script.steps[0];
  EXPECT_EQ(std::string(timed.action->name), "stream");
  EXPECT_EQ(timed.milliseconds, 90000);
  // A stream is sized either by time or by bytes, and the measure that was not given stays zero.
  EXPECT_EQ(timed.bytes, 0);
  ASSERT_EQ(timed.stream.size(), 3u);
  krel_client_rpc::generic_kv_event dirs;
  dirs.set_key("dirs");
  dirs.set_ivalue(5);
  EXPECT_EQ(timed.stream[0].service, "kvp");
  EXPECT_EQ(timed.stream[0].message->SerializeAsString(), dirs.SerializeAsString());
  // The payload of dirs is 8 bytes, the service name kvp 3 and the full type name 32, which makes
  // 43. The size of a stream is measured in this sum, not in payload bytes alone.
  EXPECT_EQ(timed.stream[0].bytes,
            (int64_t)(dirs.ByteSizeLong() + 3 + std::string("krel_client_rpc.generic_kv_event").size()));
  EXPECT_EQ(timed.stream[1].service, "text_block");
  EXPECT_EQ(timed.stream[2].service, "kvp");
  // The raw payload is one byte, followed by the 3 bytes of kvp and the 3 of the type name a.b as
  // it was written in the line.
  EXPECT_EQ(timed.stream[2].bytes, 1 + 3 + 3);
  const scenario_step &sized = script.steps[1];
  EXPECT_EQ(sized.line, 6);
  EXPECT_EQ(sized.bytes, 1048576);
  ASSERT_EQ(sized.stream.size(), 1u);
  EXPECT_EQ(script.steps[2].line, 7);
}

// The hostile server's blocks are one message built from a repeated pattern, within the
// frame limit: the size it names is the size sent.
TEST(scenario_streams, a_block_of_a_repeated_pattern_holds_the_pattern_count_times) {
  struct block_case {
    const char *line;
    std::string pattern;
    size_t bytes;
  };
  // The expected sizes are the length of the pattern times the count: 3 x 400000, 40 x 26215 and 8
  // x 30000. The first pattern is written as two literals because the c after \x1b would otherwise
  // be read as a third hexadecimal digit.
  const block_case cases[] = {
      {"send text_block text*400000=\"x\\ec\"",
       "x\x1b"
       "c",
       1200000},
      {"send text_block text*26215=\";sdivert;b0;edivert;A note.\\r\\n;tundivert;\"",
       ";sdivert;b0;edivert;A note.\r\n;tundivert;", 1048600},
      {"send channelsend channel_name=fresh sent_message*30000=~R~G~B~Y", "~R~G~B~Y", 240000},
  };
  for (const block_case &c : cases) {
    SCOPED_TRACE(c.line);
    scenario script = parsed_or_empty(c.line);
    ASSERT_EQ(script.steps.size(), 1u);
    std::string block;
    // The step keeps its message in a general form, so the bytes are written out and read back
    // with the class that belongs to the service. The two services keep their text in differently
    // named fields.
    if (script.steps[0].channel->service == std::string("channelsend")) {
      krel_client_rpc::channel_send_data message;
      ASSERT_TRUE(message.ParseFromString(script.steps[0].message->SerializeAsString()));
      block = message.sent_message();
    } else {
      krel_client_rpc::text_block message;
      ASSERT_TRUE(message.ParseFromString(script.steps[0].message->SerializeAsString()));
      block = message.text();
    }
    EXPECT_EQ(block.size(), c.bytes);
    // Walks over the block one pattern at a time and stops at the first difference. Checking the
    // size alone would accept a block of the right length with the wrong contents.
    for (size_t at = 0; at < block.size(); at += c.pattern.size()) {
      ASSERT_EQ(block.compare(at, c.pattern.size(), c.pattern), 0) << at;
    }
  }
}

// One step as the reader leaves it: action, line and, for a repeat, rounds and body.
struct step_shape {
  std::string action;
  int line;
  int64_t rounds;
  size_t body;
  // Needed by EXPECT_EQ to compare two vectors of shapes. A field added to the struct must be
  // added here and to the output below, or a difference in it goes unnoticed.
  bool operator==(const step_shape &other) const {
    return action == other.action && line == other.line && rounds == other.rounds && body == other.body;
  }
};

std::ostream &operator<<(std::ostream &out, const step_shape &shape) {
  return out << shape.action << "@" << shape.line << "x" << shape.rounds << "/" << shape.body;
}

struct repeat_case {
  std::string text;
  std::vector<step_shape> steps;
};

TEST(scenario_repeats, one_line_and_block_repeats_read_into_a_count_over_the_steps_after_them) {
  const repeat_case cases[] = {
      {"repeat 3 send kvp key=login kvalue=A\n", {{"repeat", 1, 3, 1}, {"send", 1, 0, 0}}},
      {"repeat 4000\n  send kvp key=login kvalue=Alice\n  send kvp key=login kvalue=Bob\nend\ntext done\n",
       {{"repeat", 1, 4000, 2}, {"send", 2, 0, 0}, {"send", 3, 0, 0}, {"text", 5, 0, 0}}},
      {"timeout 5\nrepeat 1\n# a comment\npause 0\nend\nrepeat 1000000 text \"\\ec\"\n",
       {{"timeout", 1, 0, 0}, {"repeat", 2, 1, 1}, {"pause", 4, 0, 0}, {"repeat", 6, 1000000, 1}, {"text", 6, 0, 0}}},
      // An "end" in quotes is a word, not the end of the block.
      {"repeat 2\ntext \"end\"\nend\n", {{"repeat", 1, 2, 1}, {"text", 2, 0, 0}}},
      {"silent\nexpect close within 60\n", {{"silent", 1, 0, 0}, {"expect", 2, 0, 0}}},
  };
  for (const repeat_case &c : cases) {
    SCOPED_TRACE(scenario_escape(c.text));
    scenario script;
    std::string error;
    ASSERT_TRUE(scenario_parse(c.text, &script, &error)) << error;
    std::vector<step_shape> shapes;
    for (const scenario_step &step : script.steps) {
      // Steps other than a repeat must have zero rounds and an empty body, as the expected shapes
      // show, so a value set on an ordinary step is caught too.
      shapes.push_back({step.action->name, step.line, step.repeat_count, step.repeat_body});
    }
    EXPECT_EQ(shapes, c.steps);
  }
  EXPECT_TRUE(scenario_is_silent(parsed_or_empty("silent\n")));
  EXPECT_FALSE(scenario_is_silent(parsed_or_empty("pause 0\n")));
  // A scenario without steps is not silent, so the check must not look at a first step that is not
  // there.
  EXPECT_FALSE(scenario_is_silent(parsed_or_empty("")));
}

// The actions a file plays, every round counted, and the bytes its messages hold are
// bounded, so a repeat cannot make the server play for ever nor a repetition of a
// field make it hold without end.
TEST(scenario_repeats, the_played_actions_and_the_built_bytes_of_a_file_are_bounded) {
  scenario script;
  std::string error;
  // Ten pauses played a million times make exactly 10000000 actions, which is still allowed. The
  // repeat step itself is therefore not counted.
  std::string ten = "repeat 1000000\n";
  for (int i = 0; i < 10; i++) ten += "pause 0\n";
  ten += "end\n";
  EXPECT_TRUE(scenario_parse(ten, &script, &error)) << error;
  EXPECT_FALSE(scenario_parse("pause 0\n" + ten, &script, &error));
  EXPECT_EQ(error, "line 13: the scenario would play more than 10000000 actions, repeats counted");
  EXPECT_FALSE(scenario_parse(ten + "text x\n", &script, &error));
  EXPECT_EQ(error, "line 13: the scenario would play more than 10000000 actions, repeats counted");

  // A name of 3 MiB, built once and sent as it is.
  ASSERT_TRUE(scenario_parse("send kvp key=login kvalue*1572864=ab\n", &script, &error)) << error;
  krel_client_rpc::generic_kv_event login;
  ASSERT_TRUE(login.ParseFromString(script.steps[0].message->SerializeAsString()));
  EXPECT_EQ(login.key(), "login");
  // 1572864 repetitions of two letters make 3145728 bytes. The two checks after this one look at
  // which letters occur and at how the value begins.
  EXPECT_EQ(login.kvalue().size(), 3145728u);
  EXPECT_EQ(login.kvalue().find_first_not_of("ab"), std::string::npos);
  EXPECT_EQ(login.kvalue().substr(0, 4), "abab");

  // Sixteen messages of about 3999000 bytes make some 64 million, just below the limit of
  // 67108864. One more passes it, so this pair of checks encloses the bound.
  std::string heavy;
  for (int i = 0; i < 16; i++) heavy += "send text_block text*3999000=x\n";
  EXPECT_TRUE(scenario_parse(heavy, &script, &error)) << error;
  EXPECT_FALSE(scenario_parse(heavy + "send text_block text*3999000=x\n", &script, &error));
  EXPECT_EQ(error, "line 17: the messages of the scenario hold more than 67108864 bytes");
}

TEST(scenario_reading, lines_files_and_action_counts_are_bounded) {
  scenario script;
  std::string error;
  // Seven characters go to the word text, the blank and the two quotes; the rest is filled so that
  // the line has exactly the permitted length. The carriage return and line feed added in the next
  // check do not count towards it.
  std::string longest = "text \"" + std::string(scenario_max_line_bytes - 7, 'x') + "\"";
  ASSERT_EQ(longest.size(), scenario_max_line_bytes);
  EXPECT_TRUE(scenario_parse(longest + "\r\n", &script, &error)) << error;
  EXPECT_FALSE(scenario_parse("pause 0\n" + longest + "x\n", &script, &error));
  EXPECT_EQ(error, "line 2: longer than 4096 characters");

  std::string many;
  for (size_t i = 0; i < scenario_max_steps; i++) many += "pause 0\n";
  EXPECT_TRUE(scenario_parse(many, &script, &error)) << error;
  // The same script object was filled by an earlier check, so the exact number also shows that
  // reading a text replaces the old steps and does not add to them.
  EXPECT_EQ(script.steps.size(), scenario_max_steps);
  EXPECT_FALSE(scenario_parse(many + "# fine\npause 0\n", &script, &error));
  EXPECT_EQ(error, "line 10002: more than 10000 actions");

  // This text breaks the limit for a file and also the one for a line, so only the refusal is
  // checked. The wording for an over-large file is compared below, where it is loaded from disk.
  EXPECT_FALSE(scenario_parse(std::string(scenario_max_file_bytes + 1, '#'), &script, &error));

  scratch_directory scratch;
  std::string big = scratch.write_file("big.txt", std::string(scenario_max_file_bytes + 1, '#'));
  EXPECT_FALSE(scenario_load_file(big.c_str(), &script, &error));
  EXPECT_EQ(error, big + ": larger than 1048576 bytes");
  EXPECT_FALSE(scenario_load_file(scratch.file("missing.txt").c_str(), &script, &error));
  EXPECT_EQ(error, scratch.file("missing.txt") + ": cannot be opened");
  std::string bad = scratch.write_file("bad.txt", "pause 1\r\nsend kvp key\r\n");
  EXPECT_FALSE(scenario_load_file(bad.c_str(), &script, &error));
  EXPECT_EQ(error, bad + ": line 2: send: 'key' is not field=value");
}

struct build_case {
  const char *line;
  std::string expected;
};

// The same music message as the first case of the table, but written by the generated class with
// the operation given by name. The test compares it with a line that gives op=10, so name and
// number must lead to the same bytes.
std::string music_bytes() {
  krel_soundpack_rpc::music_playout_data m;
  m.set_channel_name("bgm");
  m.set_op(krel_soundpack_rpc::SOFT_START_PLAYOUT);
  m.set_filename("x");
  return m.SerializeAsString();
}

TEST(scenario_reading, messages_carry_the_bytes_the_generated_classes_write) {
  krel_client_rpc::generic_kv_event kv;
  kv.set_key("dirs");
  kv.set_ivalue(-1);
  wendle_rpc::exp_to_level xp;
  xp.add_progress(0);
  xp.add_progress(300);
  krel_soundpack_rpc::music_playout_data numbered_op;
  numbered_op.set_channel_name("c");
  // The cast sets the operation by its number, as op=7 in the line does, so no name is involved on
  // either side.
  numbered_op.set_op((krel_soundpack_rpc::music_playout_op)7);
  const build_case cases[] = {
      // The known ten bytes of the music message; the field order of the line does not matter.
      {"send music filename=x op=SOFT_START_PLAYOUT channel_name=bgm",
       std::string("\x0a\x03\x62\x67\x6d\x10\x0a\x52\x01\x78", 10)},
      {"send music channel_name=bgm op=10 filename=x", music_bytes()},
      {"send music channel_name=c op=7", numbered_op.SerializeAsString()},
      // A negative number takes ten bytes; the last of a repeated field wins.
      {"send kvp key=login key=dirs ivalue=-1", kv.SerializeAsString()},
      {"send xp2l progress=0,300", xp.SerializeAsString()},
      // Zeros and empty texts are not written.
      {"send hpbar hp=0 hp_max=0", ""},
      {"send kvp key=\"\"", ""},
      // Raw bytes go out as they are, whatever they mean.
      {"sendraw hpbar x.y \"\\x08\\xff\\x00\"", std::string("\x08\xff\x00", 3)},
  };
  for (const build_case &c : cases) {
    SCOPED_TRACE(c.line);
    scenario script;
    std::string error;
    ASSERT_TRUE(scenario_parse(c.line, &script, &error)) << error;
    ASSERT_EQ(script.steps.size(), 1u);
    EXPECT_EQ(script.steps[0].message->SerializeAsString(), c.expected);
  }
  // The table compares the line with what the generated class writes, so this check fixes the
  // width on its own: one tag byte and ten value bytes, 11 in all. The value -1 is widened to 64
  // bits before it is written, which fills all ten.
  EXPECT_EQ(std::string("\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),
            kv.SerializeAsString().substr(kv.SerializeAsString().size() - 11));
}

// A connection of the test's own with a clock it moves by hand.
class fake_context : public scenario_context {
 public:
  int64_t now_ms() override { return now; }
  // Returns 0 when the connection is closed or told to refuse, and then records nothing. A sent
  // message is kept as service name, one blank and payload; tests cut off the eleven characters of
  // "text_block " before they parse the rest. Only the payload is added to unsent, without the
  // names.
  int send(const char *service, const google::protobuf::MessageLite &message) override {
    if (closed || refuse) return 0;
    sent.push_back(std::string(service) + " " + message.SerializeAsString());
    unsent += (int64_t)message.ByteSizeLong();
    return 1;
  }
  // Hands out the oldest line first and removes it. When nothing waits, it returns false and
  // leaves the output alone, so the player can ask again on its next play.
  bool take_line(std::string *line) override {
    if (lines.empty()) return false;
    *line = lines.front();
    lines.pop_front();
    return true;
  }
  // Gives the version report once. Clearing the flag keeps a second expectation from being met by
  // the same report.
  bool take_version(krel_client_rpc::version_info *out) override {
    if (!has_version) return false;
    *out = version;
    has_version = false;
    return true;
  }
  bool client_closed() override { return closed; }
  // Keeps each reason so that tests can see whether and how often the server closed. Afterwards
  // the connection counts as closed for send and client_closed too, just as if the client had
  // left.
  void close(const char *reason) override {
    close_reasons.push_back(reason);
    closed = true;
  }
  int64_t unsent_bytes() override { return unsent; }
  void answer_pings(bool on) override { pings.push_back(on); }
  void pace_to_reader(bool on) override { paced.push_back(on); }
  void log(const std::string &line) override { logged.push_back(line); }

  // Tests only add to this value, so what matters is the time between two plays and not the start.
  // It never moves by itself: a wait ends only when a test moves it.
  int64_t now = 1000;
  // What send queued and the connection has not sent yet: grows with every message,
  // and the test empties it as the client would.
  bool closed = false;
  // Makes send fail while the connection still counts as open, which separates a refused message
  // from a client that has left.
  bool refuse = false;
  std::deque<std::string> lines;
  krel_client_rpc::version_info version;
  bool has_version = false;
  std::vector<std::string> sent;
  std::vector<std::string> close_reasons;
  std::vector<std::string> logged;
  int64_t unsent = 0;
  std::vector<bool> pings;
  std::vector<bool> paced;
};

// Reads a text that has to be valid and reports a refusal as a test failure. It uses EXPECT
// because the ASSERT macros return without a value and so cannot stand in a function that returns
// one. Tests keep the result in a variable that outlives the player, which is given only its
// address.
scenario parsed(const std::string &text) {
  scenario script;
  std::string error;
  EXPECT_TRUE(scenario_parse(text, &script, &error)) << error;
  return script;
}

TEST(scenario_playing, pauses_and_expectations_wait_on_the_clock_and_the_client) {
  scenario script = parsed(
      "text \"hi\"\n"
      "pause 1.5\n"
      "text \"later\"\n"
      "expect line \"north\" within 2\n"
      "expect version client_protocol=Wendle\n"
      "expect line\n");
  fake_context context;
  scenario_player player(&script);
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_EQ(context.sent, std::vector<std::string>{"text_block \x0a\x02hi"});
  // The pause began at 1000 and is due at 2500. At 2499 nothing more is sent; one millisecond
  // later the second text goes out and the player waits at the first expectation.
  context.now += 1499;
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_EQ(context.sent.size(), 1u);
  context.now += 1;
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_EQ(context.sent.size(), 2u);
  // Lines wait in order for the expectations that take them.
  context.lines = {"north", "anything"};
  // Takes north and stops at the version, leaving the second line in the queue. Once the version
  // is there, the last expectation names no text and accepts whatever line comes next.
  EXPECT_EQ(player.play(&context), play_state::running);
  context.version.set_client_protocol("Wendle");
  context.has_version = true;
  EXPECT_EQ(player.play(&context), play_state::passed);
  EXPECT_EQ(context.close_reasons, std::vector<std::string>{"end of scenario"});
  EXPECT_EQ(context.logged.back(), "DONE");
  EXPECT_TRUE(context.lines.empty());
}

struct play_failure_case {
  const char *name;
  const char *text;
  std::function<void(fake_context *)> act;  // between the first and the second play
  const char *failure;
};

TEST(scenario_playing, a_failure_names_the_line_and_ends_the_play) {
  // Each script has to wait somewhere in its first play, since the act that makes it fail comes
  // only afterwards. That is why the refused send has a pause in front of it. A time-out fails as
  // soon as the clock reaches its due time: 250 ms are enough for within 0.25.
  const play_failure_case cases[] = {
      {"time-out at its due time", "pause 0\nexpect line within 0.25\n", [](fake_context *c) { c->now += 250; },
       "line 2: no line from the client within 0.250 s"},
      {"default time-out from the timeout line", "timeout 3\nexpect version\n", [](fake_context *c) { c->now += 3000; },
       "line 2: no version from the client within 3.000 s"},
      {"wrong line", "expect line yes\n", [](fake_context *c) { c->lines = {"no\x1b"}; },
       "line 1: expected the line \"yes\", got \"no\\e\""},
      {"client gone", "expect line\n", [](fake_context *c) { c->closed = true; },
       "line 1: the client closed the connection while the server waited for its line"},
      {"send refused", "pause 0.1\nsend sound short_clip_filename=x\n",
       [](fake_context *c) {
         c->now += 100;
         c->refuse = true;
       },
       "line 2: the connection refused the sound message"},
      {"close not seen", "expect close within 1\n", [](fake_context *c) { c->now += 1000; },
       "line 1: no close from the client within 1.000 s"},
      // The first play fills the flood's output up to the mark: 256 blocks.
      {"flood not taken", "timeout 2\nflood 5000000\n", [](fake_context *c) { c->now += 2000; },
       "line 2: the client took nothing of the flood for 2.000 s (1048576 of 5000000 bytes sent)"},
      {"client gone during a flood", "flood 5000000\n", [](fake_context *c) { c->closed = true; },
       "line 1: the client closed the connection during the flood (1048576 of 5000000 bytes sent)"},
  };
  for (const play_failure_case &c : cases) {
    SCOPED_TRACE(c.name);
    scenario script = parsed(c.text);
    fake_context context;
    scenario_player player(&script);
    EXPECT_EQ(player.play(&context), play_state::running);
    c.act(&context);
    EXPECT_EQ(player.play(&context), play_state::failed);
    EXPECT_EQ(player.failure(), c.failure);
    // The failure must also be the last line in the log, with FAIL in front, and it is written
    // before play returns.
    EXPECT_EQ(context.logged.back(), std::string("FAIL ") + c.failure);
    // Nothing more happens once failed.
    EXPECT_EQ(player.play(&context), play_state::failed);
  }
}

TEST(scenario_playing, lines_sent_before_the_client_left_still_meet_their_expectations) {
  scenario script = parsed("expect line a\nexpect line b\nexpect close\n");
  fake_context context;
  context.lines = {"a", "b"};
  // The connection is closed from the start while two lines still wait. The player has to look for
  // a line before it looks at the closed state, or the first expectation would fail although its
  // line had arrived.
  context.closed = true;
  scenario_player player(&script);
  EXPECT_EQ(player.play(&context), play_state::passed);
  // The client closed: the end of the scenario does not close again.
  EXPECT_TRUE(context.close_reasons.empty());

  scenario closing = parsed("close\n");
  fake_context other;
  scenario_player closer(&closing);
  EXPECT_EQ(closer.play(&other), play_state::passed);
  // One reason and no more: after a close action the end of the scenario adds none of its own.
  EXPECT_EQ(other.close_reasons, std::vector<std::string>{"the scenario closed the connection"});
}

// A flood never lets more than the mark wait unsent, sends the coloured blocks in turn
// and ends on a short block; the player reports it busy meanwhile, so the server does
// not sleep.
TEST(scenario_playing, a_flood_sends_its_bytes_in_blocks_while_little_waits_unsent) {
  // One full mark, two more blocks and a rest of 100 bytes. The sum is chosen so that the flood
  // has to stop once at the mark and then ends on a block shorter than the others.
  const int64_t total = scenario_flood_mark_bytes + 2 * scenario_flood_block_bytes + 100;
  scenario script = parsed("timeout 2\nflood " + std::to_string(total) + "\ntext \"end\"\n");
  fake_context context;
  scenario_player player(&script);
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_TRUE(player.busy());
  size_t first = context.sent.size();
  EXPECT_EQ(first, (size_t)(scenario_flood_mark_bytes / scenario_flood_block_bytes));
  // A block of 4096 bytes takes 3 more for tag and length. Without its last block the output was
  // still below the mark, at 255 x 4099 = 1045245 of 1048576 bytes, so that block was allowed to
  // start. The output may thus pass the mark by part of one message, but no further block follows.
  EXPECT_LT(context.unsent - (scenario_flood_block_bytes + 3), scenario_flood_mark_bytes);
  // Nothing more while the output stays full, however often it is asked, until the
  // time-out in force passes without the client taking anything.
  context.now += 1999;
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_EQ(context.sent.size(), first);
  // Stands for a client that has taken everything. The next play sends the two full blocks and the
  // short one and goes straight on to the text, which gives the 3 + 1 further messages counted
  // below.
  context.unsent = 0;
  EXPECT_EQ(player.play(&context), play_state::passed);
  EXPECT_FALSE(player.busy());

  ASSERT_EQ(context.sent.size(), first + 3 + 1);
  int64_t bytes = 0;
  const std::vector<std::string> &blocks = flood_text_blocks();
  // Leaves out the last message, which is the text after the flood. The one before it is the short
  // block of 100 bytes. The block texts are used in rotation, and the rotation must go on across
  // the stop at the mark.
  for (size_t i = 0; i + 1 < context.sent.size(); i++) {
    krel_client_rpc::text_block block;
    ASSERT_EQ(context.sent[i].rfind("text_block ", 0), 0u);
    ASSERT_TRUE(block.ParseFromString(context.sent[i].substr(11)));
    size_t expected_size = i + 2 < context.sent.size() ? (size_t)scenario_flood_block_bytes : 100u;
    ASSERT_EQ(block.text(), blocks[i % blocks.size()].substr(0, expected_size)) << i;
    bytes += (int64_t)block.text().size();
  }
  EXPECT_EQ(bytes, total);
  EXPECT_NE(blocks[0].find("\x1b[1m\x1b[36m"), std::string::npos);
  // The word end is added separately because its first letter is a hexadecimal digit and would be
  // taken into the \x03 escape.
  EXPECT_EQ(context.sent.back(), std::string("text_block \x0a\x03") + "end");
  EXPECT_NE(std::find(context.logged.begin(), context.logged.end(),
                      "SEND text_block flood of " + std::to_string(total) + " bytes in " + std::to_string(first + 3) +
                          " blocks"),
            context.logged.end());
}

TEST(scenario_playing, pings_are_turned_off_and_on_and_logged) {
  // The expectation in the middle holds the play between the two switches, so the test can see the
  // first one by itself. The exact log also shows that a met expectation writes no line.
  scenario script = parsed("pings off\nexpect line\npings on\n");
  fake_context context;
  scenario_player player(&script);
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_EQ(context.pings, std::vector<bool>{false});
  context.lines = {"lagging"};
  EXPECT_EQ(player.play(&context), play_state::passed);
  EXPECT_EQ(context.pings, (std::vector<bool>{false, true}));
  EXPECT_EQ(context.logged, (std::vector<std::string>{"PINGS off", "PINGS on", "DONE"}));
}

// Each round plays the repeated steps in order; only the first round writes their
// log lines, so a long repeat does not flood the server's log.
TEST(scenario_playing, a_repeat_plays_its_steps_in_order_for_each_round_and_logs_the_first) {
  scenario script = parsed(
      "repeat 3\n"
      "text a\n"
      "text b\n"
      "end\n"
      "repeat 2 pings off\n"
      "text end\n");
  fake_context context;
  scenario_player player(&script);
  EXPECT_EQ(player.play(&context), play_state::passed);
  std::vector<std::string> texts;
  for (const std::string &sent : context.sent) {
    krel_client_rpc::text_block block;
    ASSERT_EQ(sent.rfind("text_block ", 0), 0u);
    ASSERT_TRUE(block.ParseFromString(sent.substr(11)));
    texts.push_back(block.text());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "a", "b", "a", "b", "end"}));
  EXPECT_EQ(context.pings, (std::vector<bool>{false, false}));
  // Six texts go out in the first repeat but only two log lines name them, those of the first
  // round. The repeat writes its own line once, with action in the singular for a body of one
  // step.
  EXPECT_EQ(context.logged,
            (std::vector<std::string>{"REPEAT 3 times 2 actions", "SEND text_block", "SEND text_block",
                                      "REPEAT 2 times 1 action", "PINGS off", "SEND text_block", "DONE"}));
}

// A long repeat of steps that finish at once gives the server's loop its turn between
// plays of a bounded number of steps.
TEST(scenario_playing, a_long_repeat_runs_a_bounded_number_of_steps_per_play) {
  scenario script = parsed("repeat 10000 pause 0\ntext end\n");
  fake_context context;
  scenario_player player(&script);
  // Starts at one because the play that ends the loop is not counted in its body.
  int plays = 1;
  while (player.play(&context) == play_state::running) {
    EXPECT_TRUE(player.busy());
    EXPECT_TRUE(context.sent.empty());
    plays++;
  }
  EXPECT_EQ(player.state(), play_state::passed);
  // The repeat's own step, its 10000 rounds and the text: 10002 steps.
  EXPECT_EQ(plays, (10002 + scenario_player::steps_per_play - 1) / scenario_player::steps_per_play);
  EXPECT_EQ(context.sent.size(), 1u);
}

// A repeat of sends goes at the client's pace: a message waits while the mark's worth
// waits unsent, and the step fails when the client takes nothing for the time-out.
TEST(scenario_playing, repeated_sends_wait_while_the_output_is_full_and_fail_when_it_stays_full) {
  scenario script = parsed("timeout 2\nrepeat 5 send text_block text*600000=x\n");
  // One tag byte and three length bytes come on top of the 600000. One message leaves the output
  // below the mark and the second, at 1200008 bytes, puts it above, so sends go out in pairs until
  // the fifth is left alone.
  const int64_t message_bytes = 600000 + 4;
  fake_context context;
  scenario_player player(&script);
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_TRUE(player.busy());
  EXPECT_EQ(context.sent.size(), 2u);
  context.now += 1999;
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_EQ(context.sent.size(), 2u);
  context.unsent = 0;
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_EQ(context.sent.size(), 4u);
  context.unsent = 0;
  EXPECT_EQ(player.play(&context), play_state::passed);
  EXPECT_EQ(context.sent.size(), 5u);
  EXPECT_EQ(context.unsent, message_bytes);

  fake_context stalled;
  scenario_player waiting(&script);
  EXPECT_EQ(waiting.play(&stalled), play_state::running);
  stalled.now += 2000;
  EXPECT_EQ(waiting.play(&stalled), play_state::failed);
  EXPECT_EQ(waiting.failure(), "line 2: the client took nothing for 2.000 s (" + std::to_string(2 * message_bytes) +
                                   " bytes wait unsent)");
}

// A stream holds the connection's send buffer small from its first play to its end,
// queues its messages in turn only while less than the mark waits unsent, and ends on
// its size in bytes.
TEST(scenario_playing, a_stream_of_bytes_goes_at_the_readers_pace_and_ends_on_its_size) {
  scenario script = parsed(
      "timeout 2\n"
      "stream 100000 bytes\n"
      "  send text_block text*2000=a\n"
      "  send text_block text*2000=b\n"
      "end\n"
      "text end\n");
  // The timeout line is step 0, so the stream is step 1. A message counts 2003 payload bytes, 10
  // for the service name and 26 for the type name, 2039 together, whereas the fake connection
  // counts only the 2003 as unsent.
  const int64_t message_bytes = script.steps[1].stream[0].bytes;
  fake_context context;
  scenario_player player(&script);
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_TRUE(player.busy());
  EXPECT_EQ(context.paced, std::vector<bool>{true});
  // 2003 bytes a message wait unsent until 9 of them pass the mark of 16 KiB.
  const size_t first = context.sent.size();
  EXPECT_EQ(first, 9u);
  // Nothing more while the client takes nothing, however often the server asks.
  context.now += 1999;
  EXPECT_EQ(player.play(&context), play_state::running);
  EXPECT_EQ(context.sent.size(), first);
  int64_t plays = 0;
  // Empties the output after each play, as a reading client would. The limit of 1000 plays makes a
  // stream that never ends fail the state check below instead of hanging the test.
  while (player.play(&context) == play_state::running && plays++ < 1000) {
    EXPECT_LT(context.unsent, scenario_stream_mark_bytes + 2004);
    context.unsent = 0;
  }
  EXPECT_EQ(player.state(), play_state::passed);
  EXPECT_EQ(context.paced, (std::vector<bool>{true, false}));
  // Messages are sent whole, so the size is rounded up: 49 messages make 99911 bytes, still short
  // of 100000, and the fiftieth brings the stream to 101950. The turn between a and b must carry
  // on from one play to the next.
  const int64_t messages = (100000 + message_bytes - 1) / message_bytes;
  ASSERT_EQ(context.sent.size(), (size_t)messages + 1);
  for (int64_t i = 0; i < messages; i++) {
    krel_client_rpc::text_block block;
    ASSERT_TRUE(block.ParseFromString(context.sent[(size_t)i].substr(11)));
    EXPECT_EQ(block.text(), std::string(2000, i % 2 ? 'b' : 'a')) << i;
  }
  // The log gives the bytes really counted, not the size asked for, and a duration of 1.999 s
  // because the clock was moved only once while the stream ran.
  EXPECT_NE(std::find(context.logged.begin(), context.logged.end(),
                      "SEND stream of " + std::to_string(messages) + " messages, " +
                          std::to_string(messages * message_bytes) + " bytes in 1.999 s"),
            context.logged.end());
}

struct stream_end_case {
  const char *name;
  std::function<void(fake_context *)> act;  // after the first play
  play_state state;
  const char *failure;  // before the stream's position
};

// A stream of a time ends when its time has passed; one the client stops taking, or
// leaves, fails; each gives the send buffer back.
TEST(scenario_playing, a_stream_of_seconds_ends_on_the_clock_and_fails_when_the_client_stops) {
  // The time-out of 1 second is shorter than the stream of 1.5, so a client that takes nothing
  // fails before the stream would end. The first case empties the output before moving the clock,
  // which keeps that failure out of the way. The refused case empties it as well, because a stream
  // with a full output would not try to send at all.
  const stream_end_case cases[] = {
      {"its time passed",
       [](fake_context *c) {
         c->unsent = 0;
         c->now += 1500;
       },
       play_state::passed, ""},
      {"the client took nothing", [](fake_context *c) { c->now += 1000; }, play_state::failed,
       "line 2: the client took nothing of the stream for 1.000 s"},
      {"the client left", [](fake_context *c) { c->closed = true; }, play_state::failed,
       "line 2: the client closed the connection during the stream"},
      {"the connection refused",
       [](fake_context *c) {
         c->unsent = 0;
         c->refuse = true;
       },
       play_state::failed, "line 2: the connection refused a message of the stream"},
  };
  for (const stream_end_case &c : cases) {
    SCOPED_TRACE(c.name);
    scenario script = parsed("timeout 1\nstream 1.5 seconds send kvp key=dirs kvalue*1000=n\n");
    fake_context context;
    scenario_player player(&script);
    EXPECT_EQ(player.play(&context), play_state::running);
    const size_t sent = context.sent.size();
    EXPECT_GE(context.unsent, scenario_stream_mark_bytes);
    // A message is 1009 bytes, so the first play stops after 17 of them: 16 make 16144, below the
    // mark, and 17 make 17153.
    EXPECT_LT(context.unsent - 1009, scenario_stream_mark_bytes);
    c.act(&context);
    EXPECT_EQ(player.play(&context), c.state);
    if (c.state == play_state::failed) {
      // The position counts 1044 bytes a message: the 1009 of the payload and 35 for the two
      // names. With 17 messages it reads 17748 bytes sent.
      EXPECT_EQ(player.failure(), std::string(c.failure) + " (" + std::to_string(sent) + " messages, " +
                                      std::to_string(sent * 1044) + " bytes sent)");
    }
    // No case may send anything in its second play, not even the one that passes with an empty
    // output: once the time is up, no further message goes out.
    EXPECT_EQ(context.sent.size(), sent);
    // The buffer is set small once and given back once, on failure too. A new way out of a stream
    // has to keep this pair.
    EXPECT_EQ(context.paced, (std::vector<bool>{true, false}));
  }
}

// A client that sends without end cannot make the server keep more than the bounds.
TEST(scenario_playing, waiting_lines_are_bounded_by_count_and_bytes) {
  scenario script;
  // The session is fed directly, without a connection or a player, so an empty script is enough.
  // Lines beyond the bound are discarded without an error, and counting what can be taken out
  // shows how many were kept.
  scenario_session by_count(&script);
  for (size_t i = 0; i < scenario_session::max_waiting_lines + 5; i++) by_count.line_received("l");
  std::string line;
  size_t kept = 0;
  while (by_count.take_line(&line)) kept++;
  EXPECT_EQ(kept, scenario_session::max_waiting_lines);

  scenario_session by_bytes(&script);
  std::string mebibyte(1 << 20, 'x');
  // Twenty lines of one mebibyte have to be more than the byte bound allows, or nothing would be
  // discarded. The shift by 20 turns the bound into the number of such lines.
  for (int i = 0; i < 20; i++) by_bytes.line_received(mebibyte);
  kept = 0;
  while (by_bytes.take_line(&line)) kept++;
  EXPECT_EQ(kept, scenario_session::max_waiting_bytes >> 20);
  // Taking frees room again.
  by_bytes.line_received("after");
  // The queue had been filled to its bound and then emptied, so this line is accepted only if
  // taking a line also lowers the count of waiting bytes.
  EXPECT_TRUE(by_bytes.take_line(&line));
  EXPECT_EQ(line, "after");
}

}  // namespace
