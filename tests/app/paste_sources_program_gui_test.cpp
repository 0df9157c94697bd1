// The client program, logged in, taking a selection of megabytes in one line without a
// break (a minified file, a base64 blob, a long log line selected in another program)
// from every place a player pastes or drops it: the selection served by xclip on the
// test's own X server as the desktop's primary selection and its clipboard, pasted with
// Control+V and Shift+Insert in the command line and a middle click in the main display
// or in the command line itself, once or several times in a row (the first paste seemed
// to do nothing), or dragged from another program's window and dropped on the command
// line. The command line as a whole holds at most what one line can send, the later
// pastes nothing once it is full, and the window says once for each paste or drop that
// it was cut. Then the player edits the line as someone who pasted the wrong thing does:
// a caret step, a word step, a selection by key or by a drag of the mouse, a deletion,
// BackSpace held, the history walked. After each, an F-key still reaches the server at
// once, the line holds what the keys left of the pasted line, Enter sends it whole, the
// client's resident memory grows by a bounded amount, and after all of it the client is
// alive and its end saves what the player changed.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client/rpc_socket.h"
#include "runtime/utf8_ascii.h"
#include "support/end_changes.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/x_keyboard.h"
#include "widgets/window_test_support.h"

namespace {

using std::chrono::steady_clock;

// Alice logs in and changes her record and the system configuration, which only the
// client's end saves or which it saves on its own a moment later.
const std::string scenario = end_changes_scenario(60, 3600);

// The selections: one line of 8 MiB, far beyond what any paste takes; one of 1 MiB;
// one of 400000 characters.
constexpr size_t selection_bytes = 8u << 20;
constexpr size_t mebibyte_line = 1u << 20;
constexpr size_t short_line = 400000;
// What the command line holds at most: what one line can send.
constexpr size_t line_bound = rpc_socket::command_text_limit;
// The client's status at the end a SIGTERM asks for.
constexpr int exit_status_signal = 6;
// How long an F-key may take to reach the server once the player's paste or keys are
// in, on a machine loaded on every core, with the sanitizers: the F-key came within 1.4 s
// on a machine of 8 cores at a load of 15, and within 6 s beside stress-ng on every core
// at a load of 39. The keys of a line the paste had filled to half a million characters
// held the client for tens of seconds, one Left until the watchdog ended it 120 s later.
constexpr auto key_limit = std::chrono::seconds(15);
// The same after a paste of a selection of many megabytes, which the client reads whole
// and folds to ASCII up to the paste's ceiling first: 2 to 8 s at a load of 15, 17 s at
// a load of 39.
constexpr auto large_paste_limit = std::chrono::seconds(30);
// How long a client that missed that limit is watched further, to say what became of it.
constexpr auto hang_watch = std::chrono::seconds(150);
// How much the client's resident memory may grow over one row; a line of half a
// million characters took hundreds of megabytes.
constexpr long memory_limit_kb = 300 * 1024;

enum class pointer_place { command_line, main_display };
// The text of a selection: letters, digits, '+' and '/' (which the server's log shows
// unescaped), or "e" with two combining accents, each character of which is folded to
// one character as it is sent ("e..").
enum class text_kind { letters, accented };

const char accented_piece[] = "e\xcc\x81\xcc\x82";
constexpr size_t accented_piece_bytes = sizeof accented_piece - 1;
constexpr size_t accented_piece_characters = 3;

struct paste_source {
  const char *name;
  // Dragged from another program's window, or pasted with the gesture at the place.
  bool drop;
  pointer_place place;
  std::vector<std::string> gesture;  // xdotool's words
};

const paste_source control_v = {"Control+V", false, pointer_place::command_line, {"key", "ctrl+v"}};
const paste_source shift_insert = {"Shift+Insert", false, pointer_place::command_line, {"key", "shift+Insert"}};
const paste_source middle_in_main = {
    "middle click in the main display", false, pointer_place::main_display, {"click", "2"}};
const paste_source middle_in_line = {
    "middle click in the command line", false, pointer_place::command_line, {"click", "2"}};
const paste_source drop = {"a drop on the command line", true, pointer_place::command_line, {}};

// What the player's keys did to the pasted line.
enum class line_change { none, cut_out };

// Keys or a pointer gesture after the paste, as xdotool's words; in a drag, LEFT, MIDDLE
// and RIGHT stand for the x of points in the command line, LINE for its y.
struct editing_step {
  const char *name;
  std::vector<std::string> words;
  line_change change;
};

const editing_step no_step = {"", {}, line_change::none};
// The caret keys, with Shift and Control.
const std::vector<editing_step> caret_steps = {
    {"Left", {"key", "Left"}, line_change::none},
    {"Shift+Left", {"key", "shift+Left"}, line_change::none},
    {"Control+Left", {"key", "ctrl+Left"}, line_change::none},
    {"End", {"key", "End"}, line_change::none},
    {"Home", {"key", "Home"}, line_change::none},
};
// The deleting keys, a drag of the mouse and the history (last, once the lines before
// have filled it).
const std::vector<editing_step> other_steps = {
    {"Home, then Delete", {"key", "Home", "Delete"}, line_change::cut_out},
    {"BackSpace", {"key", "End", "BackSpace"}, line_change::cut_out},
    {"BackSpace held 2 s",
     {"key", "End", "keydown", "BackSpace", "sleep", "2", "keyup", "BackSpace"},
     line_change::cut_out},
    {"a mouse drag over the line",
     {"mousemove", "LEFT", "LINE", "mousedown", "1", "mousemove", "MIDDLE", "LINE", "sleep", "0.2", "mousemove",
      "RIGHT", "LINE", "mouseup", "1"},
     line_change::none},
    {"Up twice and Down twice through the history", {"key", "End", "Up", "Up", "Down", "Down"}, line_change::none},
};

struct paste_row {
  paste_source source;
  // Pastes in a row, each once the one before has taken the selection whole, or (with
  // a_second_apart) a second after the one before, as a player who saw nothing happen.
  int pastes;
  // The selection's length in bytes.
  size_t bytes;
  bool a_second_apart;
  text_kind kind;
  editing_step step;

  std::string name() const {
    std::string named = std::string(source.name) + " of " + std::to_string(bytes) + " bytes" +
                        (kind == text_kind::accented ? " of accented letters" : "");
    if (pastes > 1) named += ", " + std::to_string(pastes) + " times" + (a_second_apart ? " a second apart" : "");
    if (step.name[0] != '\0') named += ", then " + std::string(step.name);
    return named;
  }
};

// One paste or drop of a mebibyte, then each of the steps in turn.
std::vector<paste_row> editing_rows(const paste_source &source, text_kind kind,
                                    const std::vector<editing_step> &steps) {
  std::vector<paste_row> made;
  for (const editing_step &step : steps) made.push_back({source, 1, mebibyte_line, false, kind, step});
  return made;
}

// The rows one client plays, one after the other: few enough that a run ends well within
// the test's time on a loaded machine.
struct row_group {
  const char *name;
  std::vector<paste_row> rows;
};

const row_group row_groups[] = {
    {"eight_mebibytes_by_the_keys",
     {
         {control_v, 1, selection_bytes, false, text_kind::letters, no_step},
         {shift_insert, 1, selection_bytes, false, text_kind::letters, no_step},
     }},
    {"eight_mebibytes_by_a_middle_click",
     {
         {middle_in_main, 1, selection_bytes, false, text_kind::letters, no_step},
         {middle_in_line, 1, selection_bytes, false, text_kind::letters, no_step},
     }},
    {"a_mebibyte_twice_from_each_place",
     {
         {control_v, 2, mebibyte_line, false, text_kind::letters, no_step},
         {shift_insert, 2, mebibyte_line, false, text_kind::letters, no_step},
         {middle_in_main, 2, mebibyte_line, false, text_kind::letters, no_step},
         {middle_in_line, 2, mebibyte_line, false, text_kind::letters, no_step},
     }},
    {"a_mebibyte_twice_a_second_apart",
     {
         {control_v, 2, mebibyte_line, true, text_kind::letters, no_step},
         {middle_in_line, 2, mebibyte_line, true, text_kind::letters, no_step},
     }},
    {"a_short_line_three_times_from_each_place",
     {
         {control_v, 3, short_line, false, text_kind::letters, no_step},
         {shift_insert, 3, short_line, false, text_kind::letters, no_step},
         {middle_in_main, 3, short_line, false, text_kind::letters, no_step},
         {middle_in_line, 3, short_line, false, text_kind::letters, no_step},
     }},
    {"caret_keys_after_a_middle_click", editing_rows(middle_in_line, text_kind::letters, caret_steps)},
    {"other_keys_after_a_middle_click", editing_rows(middle_in_line, text_kind::letters, other_steps)},
    {"caret_keys_after_control_v", editing_rows(control_v, text_kind::letters, caret_steps)},
    {"other_keys_after_control_v", editing_rows(control_v, text_kind::letters, other_steps)},
    {"caret_keys_after_a_drop", editing_rows(drop, text_kind::letters, caret_steps)},
    {"other_keys_after_a_drop", editing_rows(drop, text_kind::letters, other_steps)},
    {"caret_keys_after_a_drop_of_accented_letters", editing_rows(drop, text_kind::accented, caret_steps)},
    {"other_keys_after_a_drop_of_accented_letters", editing_rows(drop, text_kind::accented, other_steps)},
};

// The same text at every run.
std::string selection_text(text_kind kind, size_t bytes) {
  if (kind == text_kind::accented) {
    std::string text;
    for (size_t i = 0; i < bytes / accented_piece_bytes; ++i) text += accented_piece;
    return text;
  }
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(61);
  std::string line(bytes, ' ');
  for (char &c : line) c = alphabet[random() % 64];
  return line;
}

// Characters of a selection, as the client counts them.
size_t characters_of(text_kind kind, size_t bytes) {
  return kind == text_kind::accented ? bytes / accented_piece_bytes * accented_piece_characters : bytes;
}

// What the command line holds of the selection: its first characters that fit the bound
// as they are sent, an accented letter whole or not at all.
std::string bounded(text_kind kind, const std::string &selection) {
  if (kind == text_kind::letters) return selection.substr(0, line_bound);
  const size_t pieces = std::min(selection.size() / accented_piece_bytes, line_bound / accented_piece_characters);
  return selection.substr(0, pieces * accented_piece_bytes);
}

// The notices the window shows for the row's pastes: the first cut, the later ones
// finding the line full.
std::vector<std::string> notices_of(const paste_row &row, const std::string &kept) {
  const std::string what = row.source.drop ? "dropped text" : "paste";
  const size_t offered = characters_of(row.kind, row.bytes);
  const size_t kept_characters = characters_of(row.kind, kept.size());
  std::vector<std::string> notices = {"That " + what + " was too long for the command line: only its first " +
                                      std::to_string(kept_characters) + " of " + std::to_string(offered) +
                                      " characters went in."};
  for (int paste = 2; paste <= row.pastes; ++paste)
    notices.push_back("The command line is full: none of the " + std::to_string(offered) + " characters of that " +
                      what + " went in.");
  return notices;
}

// The line folded as the client sends it.
std::string sent_form(const std::string &line) {
  std::vector<char> ascii(line.size() * 5 + 1);
  const int length = utf8_to_ascii(line.c_str(), ascii.data(), static_cast<int>(ascii.size()));
  return std::string(ascii.data(), static_cast<size_t>(length));
}

// The server's log line of a received line.
std::string logged_line(const std::string &sent) {
  const size_t shown = 4096;
  if (sent.size() + 1 <= shown) return "RECV line \"" + sent + "\\n\"";
  return "RECV line \"" + sent.substr(0, shown) + "\"... (" + std::to_string(sent.size() + 1) + " bytes)";
}

// Whether held is whole with one piece cut out of it (at the start, the end or inside).
bool one_piece_cut_out(const std::string &held, const std::string &whole) {
  if (held.size() >= whole.size()) return false;
  size_t front = 0;
  while (front < held.size() && held[front] == whole[front]) ++front;
  size_t back = 0;
  while (back < held.size() && held[held.size() - 1 - back] == whole[whole.size() - 1 - back]) ++back;
  return front + back >= held.size();
}

size_t count_of(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

struct geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

geometry window_geometry(unsigned long window) {
  geometry g;
  const std::string shell = run_program({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}).output;
  std::smatch found;
  if (std::regex_search(shell, found,
                        std::regex("X=(-?[0-9]+)\\s+Y=(-?[0-9]+)\\s+WIDTH=([0-9]+)\\s+HEIGHT=([0-9]+)"))) {
    g = {std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]), std::stoi(found[4])};
  }
  return g;
}

// The main window's parts by its layout: the command line spans the width above the
// status bar and the F-key buttons; the main display fills the upper part.
int line_y(const geometry &frame) {
  return frame.y + frame.height - 100;
}
std::vector<std::string> place_of(pointer_place place, const geometry &frame) {
  const int x = frame.x + frame.width / 2;
  const int y = place == pointer_place::command_line ? line_y(frame) : frame.y + frame.height / 3;
  return {std::to_string(x), std::to_string(y)};
}

// The step's words with the command line's points put in.
std::vector<std::string> step_words(const editing_step &step, const geometry &frame) {
  // The command line lies right of the automap and the group display.
  const std::map<std::string, int> points = {{"LEFT", frame.x + 200},
                                             {"MIDDLE", frame.x + frame.width / 2},
                                             {"RIGHT", frame.x + frame.width - 60},
                                             {"LINE", line_y(frame)}};
  std::vector<std::string> words = {"xdotool"};
  for (const std::string &word : step.words) {
    const auto point = points.find(word);
    words.push_back(point != points.end() ? std::to_string(point->second) : word);
  }
  return words;
}

// A number from a line "NAME: value" of a file under /proc; -1 when absent.
long proc_field(const std::string &path, const std::string &name) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Whether the process runs (it has not ended, not even as a zombie).
bool running(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t name_end = stat.rfind(") ");
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// Bytes the process has written (to the X server, for xclip and the drag source).
long written_by(pid_t process) {
  return proc_field("/proc/" + std::to_string(process) + "/io", "wchar");
}

// A program that hands the text over through the X server, and how much it has written
// since it was ready.
struct text_giver {
  peer_program program{"", std::chrono::seconds(30)};
  long written_before = 0;
  void ready() { written_before = written_by(program.process_id()); }
  long written() const { return program.process_id() > 0 ? written_by(program.process_id()) - written_before : 0; }
};

// xclip serving the text as one selection until the object ends.
struct served_selection : text_giver {
  bool serve(const std::string &selection, const std::string &file) {
    if (!program.start({"xclip", "-quiet", "-selection", selection, "-i", file})) return false;
    // xclip says so once it has claimed the selection; a question asked before would
    // reach the program that held it before, which may be stopped (a hung owner's row)
    // and would hold the question for as long as it is given.
    if (!program.wait_for_output("Waiting for selection requests")) return false;
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (steady_clock::now() < deadline) {
      // The claim may still be on its way to the X server: a question that reaches the
      // stopped owner all the same is given up on after a second and asked again.
      if (run_program({"timeout", "1", "xclip", "-o", "-selection", selection, "-t", "TARGETS"})
              .output.find("UTF8_STRING") != std::string::npos) {
        ready();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// Another program's window at (x, y) that the text of the file is dragged from.
struct drag_source : text_giver {
  int x = 0, y = 0;
  bool show(const std::string &file, int at_x, int at_y) {
    x = at_x;
    y = at_y;
    if (!program.start({VELLMORA_TEXT_DRAG_SOURCE, file, std::to_string(x), std::to_string(y)})) return false;
    if (!program.wait_for_output("ready")) return false;
    ready();
    return true;
  }
  // Drags the text from the window to the point and lets it go there.
  bool drag_to(const std::vector<std::string> &point) {
    const std::string from_x = std::to_string(x + 40), from_y = std::to_string(y + 40);
    return run_program({"xdotool", "mousemove", from_x, from_y,      "mousedown",
                        "1",       "sleep",     "0.2",  "mousemove", std::to_string(x + 20),
                        from_y,    "sleep",     "0.2",  "mousemove", std::to_string(x - 100),
                        from_y,    "sleep",     "0.2",  "mousemove", point[0],
                        point[1],  "sleep",     "0.5",  "mousemove", std::to_string(std::stoi(point[0]) + 5),
                        point[1],  "sleep",     "0.5",  "mouseup",   "1"})
               .status == 0;
  }
};

// Waits (at most a minute) until the givers together have handed the text over as many
// times as asked and have written nothing more for half a second -> whether they did.
bool text_taken(const std::vector<const text_giver *> &givers, size_t bytes, int times) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(60);
  const long whole = static_cast<long>(bytes) * times;
  const auto most = [&] {
    long written = 0;
    for (const text_giver *giver : givers) written = std::max(written, giver->written());
    return written;
  };
  while (most() < whole) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  long last = -1;
  while (most() != last) {
    last = most();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return true;
}

// The primary selection once the client has taken it for its command line (a selection
// there offers the text buffer's own kind besides text), read whole; "<not taken>" when
// the client did not take it within a minute.
std::string client_primary_selection() {
  const auto deadline = steady_clock::now() + std::chrono::seconds(60);
  while (run_program({"timeout", "30", "xclip", "-o", "-selection", "primary", "-t", "TARGETS"})
             .output.find("GTK_TEXT_BUFFER_CONTENTS") == std::string::npos) {
    if (steady_clock::now() > deadline) return "<not taken>";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return run_program({"timeout", "60", "xclip", "-o", "-selection", "primary"}).output;
}

// What the main display shows from its middle down (where its newest lines are), selected
// with the mouse (which hands the selection to the primary selection); "<not taken>"
// when nothing came within a minute.
std::string main_display_text(const geometry &frame, const std::string &empty_file) {
  // An empty selection held by another program, which the client's takes over.
  served_selection empty;
  if (!empty.serve("primary", empty_file)) return "<not served>";
  const std::vector<std::string> middle = place_of(pointer_place::main_display, frame);
  const std::string x_to = std::to_string(frame.x + frame.width - 80);
  run_program({"xdotool",
               "mousemove",
               middle[0],
               middle[1],
               "mousedown",
               "1",
               "sleep",
               "0.2",
               "mousemove",
               x_to,
               std::to_string(line_y(frame) - 120),
               "sleep",
               "0.2",
               "mousemove",
               x_to,
               std::to_string(line_y(frame) - 72),
               "sleep",
               "0.2",
               "mouseup",
               "1"});
  // The client's selection takes the primary one from xclip, which then ends. The
  // client may take it at a motion of the drag, before it has seen the release; the
  // question below reaches it after the release all the same (the X server sends the
  // client the release first), so it is answered with the text of the whole drag.
  if (empty.program.wait() != 0) return "<not taken>";
  return run_program({"timeout", "30", "xclip", "-o", "-selection", "primary"}).output;
}

// A row's name as a file name: letters and digits, runs of anything else one "_".
std::string artefact_name(const std::string &name) {
  std::string made;
  for (char c : name) {
    if (isalnum(static_cast<unsigned char>(c))) {
      made += c;
    } else if (!made.empty() && made.back() != '_') {
      made += '_';
    }
  }
  return made;
}

std::string file_text(const std::string &path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Whether text appears in the server's output at or after offset within limit.
bool written_within(peer_program &server, size_t offset, const std::string &text, std::chrono::seconds limit) {
  const auto deadline = steady_clock::now() + limit;
  while (steady_clock::now() < deadline) {
    server.has_written(text);
    if (server.output().find(text, offset) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The server's log line of the first line received at or after offset, waited for.
std::string received_line(peer_program &server, size_t offset) {
  if (!server.wait_for_output_after(offset, "RECV line ")) return "";
  const size_t at = server.output().find("RECV line ", offset);
  if (at == std::string::npos || !server.wait_for_output_after(at, "\n")) return "";
  return server.output().substr(at, server.output().find('\n', at) - at);
}

// Logs Alice in, plays the rows in her command line, one after the other, and ends the
// client with SIGTERM.
void play_rows(const std::vector<paste_row> &rows) {
  scratch_directory scratch;
  peer_program server;
  scenario_client run;
  ASSERT_TRUE(start_scenario_for_client(scratch, server, scenario, &run));
  // Each selection's file, by kind and length.
  std::map<std::pair<text_kind, size_t>, std::string> text_files;
  for (const paste_row &row : rows) {
    const auto key = std::make_pair(row.kind, row.bytes);
    if (text_files.count(key) != 0) continue;
    text_files[key] = scratch.write_file(
        "selection_" + std::to_string(static_cast<int>(row.kind)) + "_" + std::to_string(row.bytes) + ".txt",
        selection_text(row.kind, row.bytes));
  }

  const std::string empty_file = scratch.write_file("empty.txt", "");

  std::vector<std::string> argv = client_program_arguments(run, server);
  // Freed blocks that AddressSanitizer holds back (256 MB by default) would count as
  // resident memory the client keeps.
  const char *sanitizer = getenv("ASAN_OPTIONS");
  argv.insert(argv.begin() + 1, "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") +
                                    "quarantine_size_mb=8");
  peer_program client{"", std::chrono::seconds(30)};
  ASSERT_TRUE(client.start(argv));
  const unsigned long window = find_window(client.process_id(), "^Vellmora - Player Alice$");
  ASSERT_NE(window, 0u) << client.output() << server.output();
  ASSERT_TRUE(client.wait_for_output(end_changes_uuid_taken)) << client.output() << server.output();
  ASSERT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  const geometry frame = window_geometry(window);
  ASSERT_GT(frame.width, 0);
  const std::string proc = "/proc/" + std::to_string(client.process_id());
  std::vector<std::string> in_line = {"xdotool", "mousemove"};
  for (const std::string &word : place_of(pointer_place::command_line, frame)) in_line.push_back(word);
  // The drag sources' windows, below and right of the client's.
  const int source_x = 1150, source_y = 900;
  ASSERT_TRUE(frame.x + frame.width < source_x || frame.y + frame.height < source_y);

  long slowest_ms = 0;
  std::string slowest;
  for (const paste_row &row : rows) {
    SCOPED_TRACE(row.name());
    // The main display starts empty, so that it shows this row's notices alone.
    std::vector<std::string> clear = in_line;
    clear.insert(clear.end(), {"type", "//clear\n"});
    ASSERT_EQ(run_program(clear).status, 0);
    const std::string &file = text_files[std::make_pair(row.kind, row.bytes)];
    served_selection primary, clipboard;
    drag_source dragged;
    std::vector<const text_giver *> givers;
    if (row.source.drop) {
      ASSERT_TRUE(dragged.show(file, source_x, source_y)) << dragged.program.output();
      givers = {&dragged};
    } else {
      ASSERT_TRUE(primary.serve("primary", file));
      ASSERT_TRUE(clipboard.serve("clipboard", file));
      givers = {&primary, &clipboard};
    }
    const long resident_before = proc_field(proc + "/status", "VmRSS");
    // The peak resident size counts from here.
    std::ofstream(proc + "/clear_refs") << "5";

    std::vector<std::string> gesture = {"xdotool", "mousemove"};
    for (const std::string &word : place_of(row.source.place, frame)) gesture.push_back(word);
    gesture.insert(gesture.end(), row.source.gesture.begin(), row.source.gesture.end());
    for (int paste = 1; paste <= row.pastes; ++paste) {
      if (row.source.drop) {
        ASSERT_TRUE(dragged.drag_to(place_of(pointer_place::command_line, frame)));
      } else {
        ASSERT_EQ(run_program(gesture).status, 0);
      }
      if (row.a_second_apart && paste < row.pastes) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
      ASSERT_TRUE(text_taken(givers, row.bytes, paste)) << "paste " << paste;
    }
    if (!row.step.words.empty()) {
      ASSERT_EQ(run_program(step_words(row.step, frame)).status, 0);
    }

    // An F-key pressed once the keys are in reaches the server at once.
    size_t offset = server.output().size();
    const auto pressed = steady_clock::now();
    EXPECT_EQ(run_program({"xdotool", "key", "F2"}).status, 0);
    const auto limit = row.bytes > mebibyte_line ? large_paste_limit : key_limit;
    const bool quick = written_within(server, offset, "RECV line \"f02\\n\"", limit);
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - pressed);
    // The screen as it is then, kept where the row fails and for the last row.
    const std::string shot = artefact_path("paste_sources_" + artefact_name(row.name()) + ".png");
    if (!quick) {
      run_program({"import", "-window", "root", shot});
      // What became of the client: the key late, or the client ended.
      const auto since = steady_clock::now();
      const bool late = written_within(server, offset, "RECV line \"f02\\n\"", hang_watch);
      const long after_s = std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - since).count();
      const bool alive = running(client.process_id());
      client.has_written("");
      ADD_FAILURE() << "the F-key did not reach the server within " << limit.count() << " s; "
                    << (late ? "it came " + std::to_string(after_s) + " s later" : "it never came")
                    << (alive ? "" : ", the client ended") << "\n"
                    << client.output().substr(client.output().size() > 3000 ? client.output().size() - 3000 : 0);
      if (!alive) return;
    }
    if (!row.step.words.empty() && taken.count() > slowest_ms) {
      slowest_ms = taken.count();
      slowest = row.name();
    }

    // The window says once for each paste that it was cut.
    const std::string selection = selection_text(row.kind, row.bytes);
    const std::string kept = bounded(row.kind, selection);
    const std::string shown = main_display_text(frame, empty_file);
    for (const std::string &notice : notices_of(row, kept)) {
      EXPECT_NE(shown.find(notice), std::string::npos) << notice;
    }
    EXPECT_EQ(count_of(shown, "was too long for the command line") + count_of(shown, "The command line is full"),
              static_cast<size_t>(row.pastes))
        << shown;

    // Selected whole, the line becomes the primary selection, which shows all it holds:
    // the pasted line cut to the bound, less what the keys took out of it.
    std::vector<std::string> select_all = in_line;
    select_all.insert(select_all.end(), {"key", "ctrl+a"});
    EXPECT_EQ(run_program(select_all).status, 0);
    const std::string held = client_primary_selection();
    EXPECT_LE(sent_form(held).size(), line_bound);
    if (row.step.change == line_change::none) {
      EXPECT_EQ(held.size(), kept.size());
      EXPECT_TRUE(held == kept) << held.substr(0, 200);
    } else {
      EXPECT_TRUE(one_piece_cut_out(held, kept)) << held.size() << " of " << kept.size();
    }

    // Enter sends the line whole.
    offset = server.output().size();
    std::vector<std::string> enter = in_line;
    enter.insert(enter.end(), {"key", "Return"});
    EXPECT_EQ(run_program(enter).status, 0);
    const std::string line = received_line(server, offset);
    const std::string expected_line = logged_line(sent_form(held));
    EXPECT_EQ(line.substr(0, 200), expected_line.substr(0, 200));
    EXPECT_EQ(line.size(), expected_line.size());
    EXPECT_TRUE(line == expected_line);

    const long peak = proc_field(proc + "/status", "VmHWM");
    EXPECT_LT(peak - resident_before, memory_limit_kb) << resident_before << " kB before, peak " << peak << " kB";
    if (testing::Test::HasFailure() || &row == &rows.back()) run_program({"import", "-window", "root", shot});
    printf("%s: the F-key reached the server %lld ms after its press; resident %ld kB before, peak %ld kB\n",
           row.name().c_str(), static_cast<long long>(taken.count()), resident_before, peak);
  }
  if (slowest_ms > 0) printf("The slowest key: %s, the F-key after it %ld ms\n", slowest.c_str(), slowest_ms);

  // Alive after every paste and key, the client ends as a desktop logout asks and saves
  // her record, which only the end writes, and the system configuration.
  ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  const std::string config = run.home + "/.Vellmora";
  const std::string system = file_text(config + "/vellmora.cfg");
  EXPECT_NE(system.find(end_changes_saved_uuid), std::string::npos) << system;
  EXPECT_NE(system.find(end_changes_saved_character), std::string::npos) << system;
  const std::string character = file_text(config + "/char_configs/Alice.cfg");
  EXPECT_NE(character.find(end_changes_saved_toggle), std::string::npos) << character;
}

// What the command line holds, selected whole (which hands it to the primary selection),
// once it holds anything; "<empty>" when it held nothing within limit.
std::string line_text_within(const std::vector<std::string> &in_line, std::chrono::seconds limit) {
  std::vector<std::string> select_all = in_line;
  select_all.insert(select_all.end(), {"key", "ctrl+a"});
  const auto deadline = steady_clock::now() + limit;
  do {
    run_program(select_all);
    if (run_program({"timeout", "30", "xclip", "-o", "-selection", "primary", "-t", "TARGETS"})
            .output.find("GTK_TEXT_BUFFER_CONTENTS") != std::string::npos)
      return run_program({"timeout", "60", "xclip", "-o", "-selection", "primary"}).output;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (steady_clock::now() < deadline);
  return "<empty>";
}

// Lets a stopped program go on when the scope ends, however it ends, so that it can end
// when it is asked to.
struct continued_at_end {
  pid_t process;
  ~continued_at_end() { kill(process, SIGCONT); }
};

// Who holds the primary selection once the paste has given up on its silent owner, and
// is pasted from next: nobody new (the silent owner still holds it), another program, or
// the client itself, once the player has selected a text in its main display; or another
// program that takes it while the paste still waits for the silent owner.
enum class next_holder { none, another_program, main_display, another_program_while_waiting };

struct hung_owner_row {
  paste_source source;
  next_holder next;

  std::string name() const {
    const char *const then[] = {"", "_then_another_program", "_then_the_main_display",
                                "_then_another_program_while_waiting"};
    return artefact_name(source.name) + then[static_cast<int>(next)];
  }
};

// The program holding the primary selection hangs while it holds it (xclip, stopped), as
// a browser or an editor may. A paste with Control+V or a middle click in the command
// line asks it and waits beside the loop: an F-key pressed right after reaches the
// server at once, and a few seconds later the window says that nothing was pasted.
// When another program or the client's own main display holds the selection after that,
// the next paste puts its text into the command line at once, although the silent owner
// has still not answered; the silent owner's late answer goes nowhere. When another
// program takes the selection while the paste still waits, the next paste puts its text
// in, and the first paste gives up without a word: nothing says that nothing was pasted.
class paste_sources_program_hung_owner : public testing::TestWithParam<hung_owner_row> {};

TEST_P(paste_sources_program_hung_owner, a_paste_from_an_owner_that_hangs_leaves_the_keys_quick) {
  const paste_source &source = GetParam().source;
  const next_holder next = GetParam().next;
  scratch_directory scratch;
  peer_program server;
  scenario_client run;
  ASSERT_TRUE(start_scenario_for_client(scratch, server, scenario, &run));
  const std::string file = scratch.write_file("selection.txt", "abc");
  const std::string empty_file = scratch.write_file("empty.txt", "");
  peer_program client{"", std::chrono::seconds(30)};
  ASSERT_TRUE(client.start(client_program_arguments(run, server)));
  const unsigned long window = find_window(client.process_id(), "^Vellmora - Player Alice$");
  ASSERT_NE(window, 0u) << client.output() << server.output();
  ASSERT_TRUE(client.wait_for_output(end_changes_uuid_taken)) << client.output() << server.output();
  ASSERT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  const geometry frame = window_geometry(window);
  ASSERT_GT(frame.width, 0);
  std::vector<std::string> in_line = {"xdotool", "mousemove"};
  for (const std::string &word : place_of(pointer_place::command_line, frame)) in_line.push_back(word);
  const std::string notice = "Nothing was pasted: the program that holds the selection did not answer.";
  {
    std::vector<std::string> clear = in_line;
    clear.insert(clear.end(), {"type", "//clear\n"});
    ASSERT_EQ(run_program(clear).status, 0);
    served_selection primary;
    ASSERT_TRUE(primary.serve("primary", file));
    ASSERT_EQ(kill(primary.program.process_id(), SIGSTOP), 0);
    const continued_at_end owner_goes_on{primary.program.process_id()};
    std::vector<std::string> gesture = in_line;
    gesture.insert(gesture.end(), source.gesture.begin(), source.gesture.end());
    const auto pasted = steady_clock::now();
    ASSERT_EQ(run_program(gesture).status, 0);
    const size_t offset = server.output().size();
    const auto pressed = steady_clock::now();
    EXPECT_EQ(run_program({"xdotool", "key", "F2"}).status, 0);
    const bool quick = written_within(server, offset, "RECV line \"f02\\n\"", key_limit);
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - pressed);
    const auto since_paste = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - pasted);
    if (!quick) {
      const bool late = written_within(server, offset, "RECV line \"f02\\n\"", std::chrono::seconds(120));
      ADD_FAILURE() << "the F-key did not reach the server within " << key_limit.count() << " s; "
                    << (late ? "it came " : "it never came, ")
                    << std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - pressed).count()
                    << " s after its press";
    }
    printf("%s from a stopped owner: the F-key reached the server %lld ms after its press, %lld ms after the paste\n",
           source.name, static_cast<long long>(taken.count()), static_cast<long long>(since_paste.count()));
    // The paste gives up a few seconds after it asked.
    if (next != next_holder::another_program_while_waiting)
      std::this_thread::sleep_until(pasted + std::chrono::seconds(8));
    served_selection next_primary;
    std::string next_text;
    if (next == next_holder::another_program || next == next_holder::another_program_while_waiting) {
      ASSERT_TRUE(next_primary.serve("primary", scratch.write_file("next.txt", "fresh text")));
      next_text = "fresh text";
    } else if (next == next_holder::main_display) {
      next_text = main_display_text(frame, empty_file);
    }
    if (next != next_holder::none) {
      const auto asked = steady_clock::now();
      if (next == next_holder::another_program_while_waiting) {
        ASSERT_LT(asked - pasted, std::chrono::seconds(4)) << "the next owner was not ready while the paste waited";
      }
      ASSERT_EQ(run_program(gesture).status, 0);
      const std::string held = line_text_within(in_line, key_limit);
      const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - asked);
      EXPECT_EQ(held, next_text);
      printf("%s from the next owner: the text was in the command line %lld ms after the paste\n", source.name,
             static_cast<long long>(taken.count()));
    }
    // Past the silent owner's time.
    std::this_thread::sleep_until(pasted + std::chrono::seconds(8));
    // Then the owner wakes and answers the question it was asked, which goes nowhere. The
    // window says once that nothing was pasted, unless the next paste came first.
    kill(primary.program.process_id(), SIGCONT);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (next != next_holder::none) {
      EXPECT_EQ(line_text_within(in_line, key_limit), next_text);
    }
    const std::string shown = main_display_text(frame, empty_file);
    client.has_written("");
    EXPECT_EQ(count_of(shown, notice), next == next_holder::another_program_while_waiting ? 0u : 1u)
        << shown << "\n"
        << client.output().substr(client.output().size() > 4000 ? client.output().size() - 4000 : 0);
    run_program({"import", "-window", "root", artefact_path("paste_sources_hung_owner_" + GetParam().name() + ".png")});
  }
  ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
}

INSTANTIATE_TEST_SUITE_P(gestures, paste_sources_program_hung_owner,
                         testing::Values(hung_owner_row{control_v, next_holder::none},
                                         hung_owner_row{middle_in_line, next_holder::none},
                                         hung_owner_row{control_v, next_holder::another_program},
                                         hung_owner_row{middle_in_line, next_holder::another_program},
                                         hung_owner_row{control_v, next_holder::main_display},
                                         hung_owner_row{middle_in_line, next_holder::main_display},
                                         hung_owner_row{middle_in_line, next_holder::another_program_while_waiting}),
                         [](const testing::TestParamInfo<hung_owner_row> &info) { return info.param.name(); });

class paste_sources_program : public testing::TestWithParam<row_group> {};

TEST_P(paste_sources_program, the_line_holds_what_one_line_sends_tells_each_cut_paste_once_and_every_key_stays_quick) {
  play_rows(GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(rows, paste_sources_program, testing::ValuesIn(row_groups),
                         [](const testing::TestParamInfo<row_group> &info) { return std::string(info.param.name); });

}  // namespace
