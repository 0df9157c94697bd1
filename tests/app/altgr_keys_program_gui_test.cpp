// The client program as players of keyboard layouts with AltGr type on it: German,
// Swedish, Spanish, Swiss, French, Polish, Finnish and international US (the last two
// give some keys' plain character again with AltGr), each loaded into the test's own X
// server with setxkbmap, real keys sent by xdotool; and one layout without AltGr. Each
// character of the keyboard's third level (AltGr held on the key) typed between two
// letters reaches the server in the line, folded as typed text is, also while the
// command line is hidden (a password), and runs no Control key of the command line: no
// pop-up window opens or closes, no break is sent, the line is not emptied, the font
// keeps its size and the automap its state. Control keeps its keys: Control+2 opens the
// Notes window and closes it (also with AltGr held), Control+D sends the break,
// Control+K empties the line, plus (or equals) with Control makes the font one point
// larger, Control+M switches the automap; Alt with F5 sends the F-key word and the number
// pad walks.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/utf8_ascii.h"
#include "support/own_x_server.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/server_received_lines.h"
#include "support/x_keyboard.h"
#include "widgets/window_test_support.h"

namespace {

// The AltGr key of these layouts (the right Alt key, ISO_Level3_Shift), as its X key code.
const std::string altgr = "108";

// A key typed with AltGr: the X key code of the key (the layout decides its symbol) and
// the character the layout gives it on the third level, in UTF-8.
struct altgr_key {
  int key_code;
  const char *character;
};

// Control keys whose place differs between layouts: plus or equals for the larger font
// (the number pad's plus where neither is on a key of its own), and whether 2 is the
// plain symbol of its key.
struct layout_keys {
  const char *layout;
  std::vector<altgr_key> altgr_keys;
  const char *font_key;
  bool plain_two;
};

// Among them every key whose plain symbol is a Control key of the command line: q (resume),
// the digits (pop-up windows), plus, equals, minus and underscore (font and channel
// window), m (automap), k (empty the line), d and c (break), s and z (freeze).
const layout_keys layouts[] = {
    {"de",
     {{24, "@"},
      {16, "{"},
      {17, "["},
      {18, "]"},
      {19, "}"},
      {20, "\\"},
      {35, "~"},
      {94, "|"},
      {58, "\xc2\xb5"},
      {11, "\xc2\xb2"},
      {45, "\xc4\xb8"},
      {40, "\xc3\xb0"},
      {26, "\xe2\x82\xac"}},
     "35",
     true},
    {"se",
     {{11, "@"}, {16, "{"}, {17, "["}, {18, "]"}, {19, "}"}, {20, "\\"}, {94, "|"}, {13, "$"}, {58, "\xc2\xb5"}},
     "20",
     true},
    {"es",
     {{10, "|"},
      {11, "@"},
      {12, "#"},
      {13, "~"},
      {34, "["},
      {35, "]"},
      {48, "{"},
      {51, "}"},
      {49, "\\"},
      {58, "\xc2\xb5"}},
     "35",
     true},
    {"ch",
     {{10, "|"},
      {11, "@"},
      {12, "#"},
      {16, "|"},
      {18, "]"},
      {19, "}"},
      {34, "["},
      {35, "]"},
      {48, "{"},
      {51, "}"},
      {94, "\\"},
      {58, "\xc2\xb5"}},
     "KP_Add",
     true},
    {"fr",
     {{19, "@"},
      {14, "["},
      {20, "]"},
      {21, "}"},
      {13, "{"},
      {17, "\\"},
      {15, "|"},
      {11, "~"},
      {12, "#"},
      {47, "\xc2\xb5"}},
     "21",
     false},
    {"pl",
     {{38, "\xc4\x85"},
      {26, "\xc4\x99"},
      {54, "\xc4\x87"},
      {39, "\xc5\x9b"},
      {52, "\xc5\xbc"},
      {53, "\xc5\xba"},
      {46, "\xc5\x82"},
      {32, "\xc3\xb3"},
      {57, "\xc5\x84"},
      {58, "\xc2\xb5"}},
     "21",
     true},
    // Keys whose third level repeats the first: c and q on Finnish, the key beside the left
    // Shift on international US (\\ on every level).
    {"fi", {{54, "c"}, {24, "q"}, {11, "@"}, {16, "{"}, {20, "\\"}, {94, "|"}, {58, "\xc2\xb5"}}, "20", true},
    {"us(intl)", {{94, "\\"}, {53, "x"}, {24, "\xc3\xa4"}, {21, "\xc3\x97"}, {58, "\xc2\xb5"}}, "21", true},
    {"us", {}, "21", true},
};

// Typed first, while the command line is hidden: the layout's first AltGr keys.
constexpr size_t hidden_count = 2;

size_t hidden_keys(const layout_keys &layout) {
  return std::min(hidden_count, layout.altgr_keys.size());
}

const int stored_font_size = 12;

// Logged in, two pop-up windows (Control+1 the newest, Who; Control+2 Notes), the command
// line hidden for the first hidden lines and shown again; then the player types until
// "//quit".
std::string scenario(size_t hidden_lines) {
  std::string text =
      "timeout 60\n"
      "expect version\n"
      "send kvp key=login kvalue=Tester\n"
      "send popup_window_create name=notes display_name=\"Notes\" columns=30 rows=6\n"
      "send popup_window_create name=who display_name=\"Who\" columns=30 rows=6\n"
      "text \"Password: \\xff\\xfe\\x01\"\n"
      // Keys the client does not know: its log lines show that what came before is done.
      "send kvp key=hidden\n";
  for (size_t i = 0; i < hidden_lines; ++i) text += "expect line within 120\n";
  return text + "text \"\\xff\\xfd\\x01\"\nsend kvp key=shown\nexpect close within 900\n";
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A number element of the character's record; -1 when it holds none.
int record_number(const std::string &record, const std::string &element) {
  std::smatch found;
  if (!std::regex_search(record, found, std::regex("<" + element + ">(-?[0-9]+)</" + element + ">"))) return -1;
  return std::stoi(found[1]);
}

// A line as the server's log shows it: the escapes of its scenario grammar, quoted.
std::string logged(const std::string &line) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u >= 32 && u < 127) {
      out += c;
    } else {
      out += "\\x";
      out += digits[u >> 4];
      out += digits[u & 15];
    }
  }
  return out + "\"";
}

// Lines as the server logs them, each sent with its line end.
std::vector<std::string> logged_lines(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &line : lines) out.push_back(logged(line + "\n"));
  return out;
}

// The typed character as the command line hands it on (folded to ASCII).
std::string folded(const char *character) {
  char out[64];
  utf8_to_ascii(character, out, sizeof out);
  return out;
}

// The layout's name as a test's and a file's name: letters, digits and underscores ("us(intl)" as us_intl).
std::string plain_name(const std::string &layout) {
  std::string name;
  for (char c : layout) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (c == '(') {
      name += '_';
    }
  }
  return name;
}

std::string altgr_with(const altgr_key &key) {
  return altgr + "+" + std::to_string(key.key_code);
}

class altgr_program : public testing::TestWithParam<layout_keys> {
 protected:
  void SetUp() override {
    // Without -noreset the server forgets the layout when its last client leaves.
    display = x_server.start({"-screen", "0", "1280x1024x24", "-noreset"});
    ASSERT_FALSE(display.empty()) << x_server.why();
  }

  // Loads the layout into the X server, before the client starts.
  void use_layout(const std::string &layout) {
    ASSERT_EQ(on_display(display, {"setxkbmap", layout}).status, 0) << layout;
    const std::string query = on_display(display, {"setxkbmap", "-query"}).output;
    ASSERT_NE(query.find("layout:     " + layout), std::string::npos) << query;
  }

  void focus_main() {
    ASSERT_EQ(
        on_display(display, {"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(main_window)}).status,
        0);
  }

  // Sends the keys (xdotool key names or X key codes, chords joined by +), then b and
  // Return, and waits for the server to log that line -> the lines it received
  // meanwhile, as logged. With refocus the main window gets the focus again before b (a
  // pop-up window may have opened).
  std::vector<std::string> lines_of(const std::vector<std::string> &keys, bool refocus = false) {
    const size_t offset = server.output().size();
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "40"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    if (refocus) {
      EXPECT_EQ(on_display(display, argv).status, 0);
      focus_main();
      argv.resize(4);
    }
    argv.insert(argv.end(), {"b", "Return"});
    EXPECT_EQ(on_display(display, argv).status, 0);
    EXPECT_TRUE(server.wait_for_output_after(offset, "b\\n\"")) << server.output();
    return lines_after(server, offset);
  }

  own_x_server x_server;
  std::string display;
  scratch_directory scratch;
  peer_program server;
  scenario_client run;
  peer_program client{"", std::chrono::seconds(30)};
  unsigned long main_window = 0;
};

TEST_P(altgr_program, characters_typed_with_altgr_arrive_and_control_keeps_its_keys) {
  const layout_keys &layout = GetParam();
  ASSERT_TRUE(start_scenario_for_client(scratch, server, scenario(hidden_keys(layout)), &run));
  const std::string records = run.home + "/.Vellmora/char_configs";
  mkdir(records.c_str(), 0700);
  std::ofstream(records + "/Tester.cfg") << "<single_config>\n  <name>Tester</name>\n  <font_size>" << stored_font_size
                                         << "</font_size>\n  <automap_display>0</automap_display>\n</single_config>\n";

  use_layout(layout.layout);
  std::vector<std::string> argv = client_program_arguments(run, server);
  argv.insert(argv.begin() + 1, "DISPLAY=" + display);
  ASSERT_TRUE(client.start(argv));
  ASSERT_TRUE(client.wait_for_output("no handler for key 'hidden'")) << client.output() << server.output();
  main_window = find_window(display, client.process_id(), "Vellmora - Player Tester");
  ASSERT_NE(main_window, 0u) << client.output();
  focus_main();

  std::vector<std::string> lines;
  for (size_t i = 0; i < hidden_keys(layout); ++i) {
    const altgr_key &key = layout.altgr_keys[i];
    SCOPED_TRACE(std::string("hidden, AltGr with key ") + std::to_string(key.key_code) + ", " + key.character);
    lines = lines_of({"a", altgr_with(key)});
    EXPECT_EQ(lines, logged_lines({"a" + folded(key.character) + "b"})) << joined(lines);
  }
  ASSERT_TRUE(client.wait_for_output("no handler for key 'shown'")) << client.output() << server.output();

  for (const altgr_key &key : layout.altgr_keys) {
    SCOPED_TRACE(std::string("AltGr with key ") + std::to_string(key.key_code) + ", " + key.character);
    lines = lines_of({"a", altgr_with(key)});
    EXPECT_EQ(lines, logged_lines({"a" + folded(key.character) + "b"})) << joined(lines);
  }
  // All of them in one line.
  std::vector<std::string> keys = {"a"};
  std::string line = "a";
  for (const altgr_key &key : layout.altgr_keys) {
    keys.push_back(altgr_with(key));
    line += folded(key.character);
  }
  lines = lines_of(keys);
  EXPECT_EQ(lines, logged_lines({line + "b"})) << joined(lines);
  // The line's echo in the main display.
  EXPECT_EQ(on_display(display,
                       {"import", "-window", "root", artefact_path("altgr_keys_" + plain_name(layout.layout) + ".png")})
                .status,
            0);

  // Control+2 opens Notes (whose command, sent after it, is empty), Control+2 closes it;
  // the same with AltGr held beside Control.
  if (layout.plain_two) {
    for (const std::string &open : {std::string("ctrl+2"), "ctrl+" + altgr + "+11"}) {
      SCOPED_TRACE(open);
      lines = lines_of({open}, true);
      EXPECT_EQ(lines, logged_lines({"wendlewindow open notes", "", "b"})) << joined(lines);
      lines = lines_of({"ctrl+2"}, true);
      EXPECT_EQ(lines, logged_lines({"wendlewindow close notes", "b"})) << joined(lines);
    }
  }
  lines = lines_of({"a", "ctrl+d"});
  EXPECT_EQ(lines, logged_lines({"\x03", "b"})) << joined(lines);
  lines = lines_of({"a", "ctrl+k"});
  EXPECT_EQ(lines, logged_lines({"b"})) << joined(lines);
  lines = lines_of({"alt+F5"});
  EXPECT_EQ(lines, logged_lines({"af05", "b"})) << joined(lines);
  lines = lines_of({"KP_Up"});
  EXPECT_EQ(lines, logged_lines({"north", "b"})) << joined(lines);
  EXPECT_EQ(on_display(display, {"xdotool", "key", std::string("ctrl+") + layout.font_key, "ctrl+m"}).status, 0);

  const size_t offset = server.output().size();
  EXPECT_EQ(on_display(display, {"xdotool", "type", "--delay", "20", "//quit"}).status, 0);
  EXPECT_EQ(on_display(display, {"xdotool", "key", "Return"}).status, 0);
  EXPECT_EQ(client.wait(), 0) << client.output();
  EXPECT_EQ(server.wait(), 0) << server.output();
  EXPECT_EQ(server.output().find("FAIL"), std::string::npos) << server.output();
  // The quit's own lines only: the keys above left nothing behind to send.
  for (const std::string &sent : lines_after(server, offset)) EXPECT_EQ(sent.find("wendlewindow"), std::string::npos);

  const std::string record = file_text(records + "/Tester.cfg");
  EXPECT_EQ(record_number(record, "font_size"), stored_font_size + 1) << record;
  EXPECT_EQ(record_number(record, "automap_display"), 1) << record;
}

INSTANTIATE_TEST_SUITE_P(layouts, altgr_program, testing::ValuesIn(layouts),
                         [](const testing::TestParamInfo<layout_keys> &info) { return plain_name(info.param.layout); });

}  // namespace
