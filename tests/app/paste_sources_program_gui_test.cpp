// The client program, logged in, pasting a selection of megabytes in one line without a
// break (a minified file, a base64 blob, a long log line selected in another program),
// served by xclip on the test's own X server as the desktop's primary selection and its
// clipboard, from every place a player pastes: Control+V and Shift+Insert in the command
// line, and a middle click in the main display or in the command line itself, once or
// several times in a row (the first paste seemed to do nothing). The command line as a
// whole takes the paste's ceiling, the later pastes only what fits after the earlier:
// an F-key pressed once the last selection has gone over still reaches the server at
// once, the line holds the first pasted characters up to the ceiling, Enter sends the
// cut line and nothing more, the client's resident memory grows by a bounded amount,
// and after all of it the client is alive and its end saves what the player changed.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client/rpc_socket.h"
#include "support/end_changes.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/x_keyboard.h"
#include "widgets/clipboard.h"
#include "widgets/window_test_support.h"

namespace {

// Alice logs in and changes her record and the system configuration, which only the
// client's end saves or which it saves on its own a moment later.
const std::string scenario = end_changes_scenario(60, 3600);

// The selections: one line of 8 MiB, far beyond the paste's ceiling; one of 1 MiB, a
// little more than twice the ceiling; one of 400000 characters, which a line holds once
// but not twice.
constexpr size_t selection_bytes = 8u << 20;
constexpr size_t mebibyte_line = 1u << 20;
constexpr size_t short_line = 400000;
constexpr size_t line_ceiling = clipboard_ascii_limit;
// The client's status at the end a SIGTERM asks for.
constexpr int exit_status_signal = 6;
// How long an F-key may take to reach the server once the selection has gone over, on a
// loaded machine; the whole selection in the command line took 35 s here.
constexpr auto key_limit = std::chrono::seconds(15);
// How much the client's resident memory may grow over one paste; the whole selection in
// the command line took 850 MB.
constexpr long memory_limit_kb = 300 * 1024;

enum class pointer_place { command_line, main_display };

struct paste_source {
  const char *name;
  pointer_place place;
  std::vector<std::string> gesture;  // xdotool's words
  // Pastes in a row, each once the one before has taken the selection whole, or (with
  // a_second_apart) a second after the one before, as a player who saw nothing happen.
  int pastes;
  // The selection's length.
  size_t bytes;
  bool a_second_apart = false;
};

const paste_source sources[] = {
    {"Control+V", pointer_place::command_line, {"key", "ctrl+v"}, 1, selection_bytes},
    {"Shift+Insert", pointer_place::command_line, {"key", "shift+Insert"}, 1, selection_bytes},
    {"middle click in the main display", pointer_place::main_display, {"click", "2"}, 1, selection_bytes},
    {"middle click in the command line", pointer_place::command_line, {"click", "2"}, 1, selection_bytes},
    {"Control+V twice", pointer_place::command_line, {"key", "ctrl+v"}, 2, mebibyte_line},
    {"Shift+Insert twice", pointer_place::command_line, {"key", "shift+Insert"}, 2, mebibyte_line},
    {"middle click in the main display twice", pointer_place::main_display, {"click", "2"}, 2, mebibyte_line},
    {"middle click in the command line twice", pointer_place::command_line, {"click", "2"}, 2, mebibyte_line},
    {"Control+V three times", pointer_place::command_line, {"key", "ctrl+v"}, 3, short_line},
    {"Shift+Insert three times", pointer_place::command_line, {"key", "shift+Insert"}, 3, short_line},
    {"middle click in the main display three times", pointer_place::main_display, {"click", "2"}, 3, short_line},
    {"middle click in the command line three times", pointer_place::command_line, {"click", "2"}, 3, short_line},
    {"Control+V twice, a second apart", pointer_place::command_line, {"key", "ctrl+v"}, 2, mebibyte_line, true},
    {"middle click in the command line twice, a second apart",
     pointer_place::command_line,
     {"click", "2"},
     2,
     mebibyte_line,
     true},
};

// What the command line holds after the row's pastes: the selection again and again,
// cut at the ceiling.
std::string line_after(const paste_source &source, const std::string &selection) {
  std::string line;
  for (int i = 0; i < source.pastes; ++i) line += selection;
  return line.substr(0, line_ceiling);
}

// Letters, digits, '+' and '/', the same at every run, which the server's log shows
// unescaped.
std::string one_long_line() {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(61);
  std::string line(selection_bytes, ' ');
  for (char &c : line) c = alphabet[random() % 64];
  return line;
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
std::vector<std::string> place_of(pointer_place place, const geometry &frame) {
  const int x = frame.x + frame.width / 2;
  const int y = place == pointer_place::command_line ? frame.y + frame.height - 100 : frame.y + frame.height / 3;
  return {std::to_string(x), std::to_string(y)};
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

// Bytes the process has written (to the X server, for xclip).
long written_by(pid_t process) {
  return proc_field("/proc/" + std::to_string(process) + "/io", "wchar");
}

// xclip serving the text as one selection until the object ends.
struct served_selection {
  peer_program xclip{"", std::chrono::seconds(30)};
  long written_before = 0;

  bool serve(const std::string &selection, const std::string &file) {
    if (!xclip.start({"xclip", "-quiet", "-selection", selection, "-i", file})) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (run_program({"xclip", "-o", "-selection", selection, "-t", "TARGETS"}).output.find("UTF8_STRING") !=
          std::string::npos) {
        written_before = written_by(xclip.process_id());
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  long written() const { return written_by(xclip.process_id()) - written_before; }
};

// Waits (at most a minute) until one of the selections of the given length has gone
// over whole as many times as asked and its owner has written nothing more for half a
// second -> whether it did.
bool selection_taken(const served_selection &primary, const served_selection &clipboard, size_t bytes, int times) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const long whole = static_cast<long>(bytes) * times;
  while (primary.written() < whole && clipboard.written() < whole) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  long last = -1;
  while (primary.written() + clipboard.written() != last) {
    last = primary.written() + clipboard.written();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return true;
}

// The primary selection once the client has taken it (a selection in the command line
// offers the text buffer's own kind besides text), read whole; "<not taken>" when the
// client did not take it within a minute.
std::string client_primary_selection() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run_program({"timeout", "30", "xclip", "-o", "-selection", "primary", "-t", "TARGETS"})
             .output.find("GTK_TEXT_BUFFER_CONTENTS") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return "<not taken>";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return run_program({"timeout", "60", "xclip", "-o", "-selection", "primary"}).output;
}

std::string file_text(const std::string &path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The server's log line of the first line received at or after offset, waited for.
std::string received_line(peer_program &server, size_t offset) {
  if (!server.wait_for_output_after(offset, "RECV line ")) return "";
  const size_t at = server.output().find("RECV line ", offset);
  if (at == std::string::npos || !server.wait_for_output_after(at, "\n")) return "";
  return server.output().substr(at, server.output().find('\n', at) - at);
}

TEST(paste_sources_program, a_selection_of_megabytes_in_one_line_is_cut_wherever_it_is_pasted) {
  scratch_directory scratch;
  peer_program server;
  scenario_client run;
  ASSERT_TRUE(start_scenario_for_client(scratch, server, scenario, &run));
  const std::string text = one_long_line();
  // Each length's selection: the same line's start.
  std::map<size_t, std::string> text_files;
  for (size_t bytes : {selection_bytes, mebibyte_line, short_line})
    text_files[bytes] = scratch.write_file("selection_" + std::to_string(bytes) + ".txt", text.substr(0, bytes));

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
  // The whole line goes out cut to what one typed line may hold.
  const std::string cut_line =
      "RECV line \"" + text.substr(0, 4096) + "\"... (" + std::to_string(rpc_socket::command_capacity) + " bytes)";

  int row = 0;
  for (const paste_source &source : sources) {
    SCOPED_TRACE(source.name);
    ++row;
    served_selection primary, clipboard;
    ASSERT_TRUE(primary.serve("primary", text_files[source.bytes]));
    ASSERT_TRUE(clipboard.serve("clipboard", text_files[source.bytes]));
    const long resident_before = proc_field(proc + "/status", "VmRSS");
    // The peak resident size counts from here.
    std::ofstream(proc + "/clear_refs") << "5";

    std::vector<std::string> gesture = {"xdotool", "mousemove"};
    for (const std::string &word : place_of(source.place, frame)) gesture.push_back(word);
    gesture.insert(gesture.end(), source.gesture.begin(), source.gesture.end());
    for (int paste = 1; paste <= source.pastes; ++paste) {
      ASSERT_EQ(run_program(gesture).status, 0);
      if (source.a_second_apart && paste < source.pastes) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
      ASSERT_TRUE(selection_taken(primary, clipboard, source.bytes, paste))
          << "paste " << paste << ": primary " << primary.written() << " bytes, clipboard " << clipboard.written();
    }

    size_t offset = server.output().size();
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ(run_program({"xdotool", "key", "F2"}).status, 0);
    EXPECT_TRUE(server.wait_for_output_after(offset, "RECV line \"f02\\n\"")) << server.output();
    const auto taken = std::chrono::steady_clock::now() - pressed;
    EXPECT_LT(taken, key_limit) << std::chrono::duration_cast<std::chrono::milliseconds>(taken).count() << " ms";
    run_program({"import", "-window", "root", artefact_path("paste_sources_" + std::to_string(row) + ".png")});

    // Selected whole, the line becomes the primary selection, which shows all it holds.
    std::vector<std::string> in_line = {"xdotool", "mousemove"};
    for (const std::string &word : place_of(pointer_place::command_line, frame)) in_line.push_back(word);
    std::vector<std::string> select_all = in_line;
    select_all.insert(select_all.end(), {"key", "ctrl+a"});
    EXPECT_EQ(run_program(select_all).status, 0);
    const std::string held = client_primary_selection();
    const std::string expected = line_after(source, text.substr(0, source.bytes));
    EXPECT_LE(held.size(), line_ceiling);
    EXPECT_EQ(held.size(), expected.size());
    EXPECT_TRUE(held == expected) << held.substr(0, 200);

    offset = server.output().size();
    std::vector<std::string> enter = in_line;
    enter.insert(enter.end(), {"key", "Return"});
    EXPECT_EQ(run_program(enter).status, 0);
    const std::string line = received_line(server, offset);
    EXPECT_EQ(line.substr(0, 200), cut_line.substr(0, 200));
    EXPECT_EQ(line.size(), cut_line.size());
    EXPECT_TRUE(line == cut_line);

    const long peak = proc_field(proc + "/status", "VmHWM");
    EXPECT_LT(peak - resident_before, memory_limit_kb) << resident_before << " kB before, peak " << peak << " kB";
    printf("%s: the F-key reached the server %lld ms after its press; resident %ld kB before, peak %ld kB\n",
           source.name, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(taken).count()),
           resident_before, peak);
  }

  // Alive after every paste, the client ends as a desktop logout asks and saves her
  // record, which only the end writes, and the system configuration.
  ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  const std::string config = run.home + "/.Vellmora";
  const std::string system = file_text(config + "/vellmora.cfg");
  EXPECT_NE(system.find(end_changes_saved_uuid), std::string::npos) << system;
  EXPECT_NE(system.find(end_changes_saved_character), std::string::npos) << system;
  const std::string character = file_text(config + "/char_configs/Alice.cfg");
  EXPECT_NE(character.find(end_changes_saved_toggle), std::string::npos) << character;
}

}  // namespace
