// The main frame in the test program itself: the road of command lines (client
// commands only from the player, hidden input never echoed or matched, the port of
// "connect", the debug log's path as typed), the output target and its return to the main display when a pop-up
// window goes, the key/value events of the log-in (and the text layouts they cost), and
// the tick's deferred work, and connections that wait for a silent name server or for
// a client key that is slow to load without holding the window.
// No key directory is given, so the frame's first connection attempt stops once the key
// set's load has failed, with a message, and nothing reaches the network.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/client_audio.h"
#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/main_background.h"
#include "app/menu_ids.h"
#include "app/player_notices.h"
#include "app/system_config.h"
#include "app/view_rewraps.h"
#include "audio/audio_driver.h"
#include "client/audio_services.h"
#include "client/client_hooks.h"
#include "client/connection_holder.h"
#include "gui_support/picture_file.h"
#include "net/dns_resolve.h"
#include "net/dns_wait.h"
#include "net/server_socket.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_fkey_button.h"
#include "panels/krel_fkey_manager.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/panel_host.h"
#include "panels/status_display.h"
#include "runtime/client_key_wait.h"
#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/loop_clock.h"
#include "runtime/loop_stats.h"
#include "runtime/main_hooks.h"
#include "runtime/report.h"
#include "runtime/test_clock.h"
#include "runtime/thread.h"
#include "support/counted_threads.h"
#include "support/fake_resolver.h"
#include "support/full_disk.h"
#include "support/held_client_key.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/main_loop_steps.h"
#include "support/open_files_limit.h"
#include "support/other_user.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/shown_text.h"
#include "support/slow_portaudio.h"
#include "widgets/shared_fonts.h"
#include "widgets/tick_timer.h"
#include "widgets/wendle_ansi_window.h"
#include "widgets/wendle_command_line_editor.h"
#include "widgets/window_test_support.h"

namespace {

// Everything the view holds, as text.
std::string text_of(const krel_ansi_display *view) {
  std::string text;
  view->store.for_each_source_run(
      [&](const krel_text_piece &piece, int32_t) { text.append(piece.text, piece.length); });
  return text;
}

// The one pop-up display that the frame's finder knows, by the name "box".
krel_ansi_display *known_popup = nullptr;
krel_ansi_display *find_box(const char *name) {
  return std::string(name) == "box" ? known_popup : nullptr;
}

class main_frame : public testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VELLMORA_KEY_DIR", scratch.file("no-keys").c_str(), 1);
    setenv("VELLMORA_GAME_PORT", "1", 1);
    saved_level = krel_debug_level;
    // Settings files of the characters that log in go to the scratch directory.
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    frame = new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(984, 728));
    frame->Show(true);
    pump_a_while();
    // The frame's first connection attempt follows its first paint, and ends once the
    // key set's load has failed.
    ASSERT_TRUE(pump_until([&] { return !frame->start_pending() && !frame->is_connecting(); }));
  }

  void TearDown() override {
    if (frame) {
      frame->popup_display_finder = nullptr;
      frame->Destroy();
      pump_a_while();
    }
    krel_debug_level = saved_level;
    ASSERT_EQ(chdir(saved_directory), 0);
  }

  std::string main_text() const { return text_of(frame->main_ansi_display()); }

  void tick() { frame->tick(); }

  // The tests' shared key set as the key directory, with no key held yet -> whether
  // there is such a set.
  bool use_shared_key_set() {
    const std::string keys = shared_key_set();
    if (keys.empty()) return false;
    setenv("VELLMORA_KEY_DIR", keys.c_str(), 1);
    rpc_key_forget();
    return true;
  }

  // Real keys through the X server into the command line, where the keyboard follows
  // the pointer (no window manager).
  void type_into_command_line(const std::string &text) {
    wendle_command_line_editor &line = frame->command_editor();
    frame->Raise();
    line.SetFocus();
    pump_a_while();
    const wxPoint inside = line.ClientToScreen(wxPoint(line.GetSize().GetWidth() - 5, 5));
    run_program({"xdotool", "mousemove", std::to_string(inside.x), std::to_string(inside.y)});
    EXPECT_EQ(run_program({"xdotool", "type", "--delay", "15", text}).status, 0);
  }

  // The frame as the player sees it, into the artefacts. The program's application
  // timer runs the widgets' tick timers every 20 ms, among them the re-wrap a resize
  // leaves for the next tick; the test program has no such timer, so the shot runs one
  // of its ticks first.
  void save_screenshot(const std::string &name) {
    tick_timer_tick_all(krel_frame_tick_ms);
    frame->main_ansi_display()->refresh_display();
    pump_a_while();
    wxImage shot = grab_screen(frame->GetScreenRect());
    ASSERT_TRUE(shot.IsOk());
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(save_png(shot, artefact_path(name)));
  }

  scratch_directory scratch;
  krel_mw *frame = nullptr;
  int saved_level = 0;
  char saved_directory[4096] = {};
};

TEST_F(main_frame, first_attempt_without_keys_leaves_the_disconnected_notice) {
  EXPECT_NE(main_text().find("Connecting to server..."), std::string::npos) << main_text();
  EXPECT_NE(main_text().find("To log in again, type 'connect'"), std::string::npos) << main_text();
  EXPECT_EQ(frame->is_connected(), 0);
  EXPECT_EQ(frame->GetTitle(), "Localhost Test");
}

// The default key directory is relative to the configuration directory: the window
// names it whole, and says how to make a set there.
TEST_F(main_frame, a_missing_key_set_names_the_directory_and_how_to_make_one) {
  unsetenv("VELLMORA_KEY_DIR");
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  const std::string directory = std::string(here) + "/keys";
  const size_t before = main_text().size();
  frame->process_player_command("connect", 1);
  // The key set is read on a thread of its own, which must see the directory it began with.
  ASSERT_TRUE(pump_until([&] { return !frame->is_connecting(); }));
  setenv("VELLMORA_KEY_DIR", scratch.file("no-keys").c_str(), 1);
  const std::string shown = main_text().substr(before);
  EXPECT_NE(shown.find("Unable to load the client key set: key file 'keys/client_key.uk1' cannot be read: "),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\nThe client looked for its key set in " + directory +
                       " (VELLMORA_KEY_DIR names another directory).\nscripts/run makes a development set there when "
                       "it holds none; or make one with the key tool:\n    "),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("tools/vellmora-keytool " + directory +
                       "\nThe client and the game server must use the same set: scripts/run starts its local test "
                       "server with this directory's set, so run scripts/run again after making one (a server that "
                       "is already running keeps the set it started with).\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("To log in again, type 'connect'"), std::string::npos) << shown;
  save_screenshot("missing_key_set.png");
  // The start-up text came while the view was still small; it is laid out again at the
  // view's width, so its long lines wrap like any other.
  const krel_ansi_display *view = frame->main_ansi_display();
  EXPECT_EQ(view->store.wrap_width, view->wrap_width());
}

// Sound and music switched on, and no output to be had: the start turns both off,
// saved so, and the window says so once, with the way back.
TEST_F(main_frame, an_audio_start_that_fails_is_told_once_with_the_way_back) {
  const std::string notice =
      "\nSound and music are switched off: the audio output could not be started (no sound device?).\nTo switch "
      "them back on, choose Preferences / Enable Sounds and Preferences / Enable Music.\n";
  setenv("VELLMORA_AUDIO_OUTPUT", "file:/nonexistent-directory/out.raw", 1);
  krel_client_audio_install(scratch.path().c_str());
  krel_client_get_system_config_record()->system_audio_enable = 1;
  krel_client_get_system_config_record()->system_music_enable = 1;
  size_t shown[2] = {};
  const char *const shots[2] = {"audio_switched_off.png", "audio_stays_off.png"};
  for (size_t &count : shown) {
    frame->Destroy();
    pump_a_while();
    frame = new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(984, 728));
    frame->Show(true);
    pump_a_while();
    ASSERT_TRUE(pump_until([&] { return !frame->start_pending(); }));
    for (size_t at = main_text().find(notice); at != std::string::npos; at = main_text().find(notice, at + 1)) count++;
    EXPECT_EQ(DConfig::GetSystemAudio(), 0);
    EXPECT_EQ(DConfig::GetSystemMusic(), 0);
    wxMenuBar *bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->IsChecked(menu_enable_sounds));
    EXPECT_FALSE(bar->IsChecked(menu_enable_music));
    save_screenshot(shots[&count - shown]);
  }
  krel_client_audio_uninstall();
  unsetenv("VELLMORA_AUDIO_OUTPUT");
  EXPECT_EQ(shown[0], 1u) << main_text();
  // The next start finds both off and says nothing.
  EXPECT_EQ(shown[1], 0u) << main_text();
}

TEST_F(main_frame, only_player_lines_run_client_commands) {
  krel_debug_level = 3;
  // A button or pop-up command names a client command: logged and dropped.
  frame->process_user_command("//debuglevel 9", 1);
  EXPECT_EQ(krel_debug_level, 3);
  const std::string before = main_text();
  frame->process_user_command("//echo from the server", 0);
  EXPECT_EQ(main_text(), before);

  frame->process_player_command("//debuglevel 1", 1);
  EXPECT_EQ(krel_debug_level, 1);
  EXPECT_NE(main_text().find("Debug level changed from 3 to 1."), std::string::npos) << main_text();
  frame->process_player_command("//echo a  b", 0);
  EXPECT_NE(main_text().find("\na  b"), std::string::npos) << main_text();
}

TEST_F(main_frame, echo_shows_the_line_between_brackets_and_a_rule) {
  frame->process_player_command("look", 1);
  const std::string rule(73, '-');
  EXPECT_NE(main_text().find("\n\n>look<\n" + rule), std::string::npos) << main_text();
  // Disconnected, an ordinary line goes nowhere else.
  frame->process_player_command("", 1);
  EXPECT_NE(main_text().find("\n><"), std::string::npos) << main_text();
}

const char not_sent_notice[] = "\n\nYou are not connected to the server, so that line was not sent.\n";

// Disconnected (or not yet connected), a line that neither connects nor quits goes
// nowhere: the player who typed or clicked it is told so once, without its text. The
// program's own lines (menus, dialogs) say nothing.
TEST_F(main_frame, a_line_typed_without_a_connection_is_told_not_sent) {
  struct line_case {
    const char *line;
    int32_t echo;
    bool player;
    bool hidden;
    int notices;
  };
  const line_case cases[] = {
      {"Tester", 1, true, false, 1},
      {"look", 1, false, false, 1},
      {"", 1, true, false, 1},
      {"//nosuchcommand", 1, true, false, 1},
      {" //commands", 1, true, false, 1},
      {"q", 1, true, false, 1},
      {"hunter2", 1, true, true, 1},
      {"connect", 1, true, true, 1},
      {"recall", 0, true, false, 0},
      {"", 0, true, false, 0},
      {"connect 70000", 1, true, false, 0},
      {"//echo here", 1, true, false, 0},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.line + "' echo " + std::to_string(c.echo) + (c.hidden ? " hidden" : ""));
    if (c.hidden) frame->set_input_hidden();
    const size_t before = main_text().size();
    if (c.player) {
      frame->process_player_command(c.line, c.echo);
    } else {
      frame->process_user_command(c.line, c.echo);
    }
    frame->set_input_visible();
    const std::string shown = main_text().substr(before);
    int notices = 0;
    for (size_t at = shown.find(not_sent_notice); at != std::string::npos; at = shown.find(not_sent_notice, at + 1)) {
      notices++;
    }
    EXPECT_EQ(notices, c.notices) << shown;
    if (c.hidden) {
      EXPECT_EQ(shown, not_sent_notice);
    }
  }
  EXPECT_EQ(frame->is_connected(), 0);
  EXPECT_EQ(frame->shutdown_countdown(), 0);
}

TEST_F(main_frame, hidden_input_is_never_echoed_matched_or_logged) {
  log_capture log;
  krel_debug_level = 3;
  frame->set_input_hidden();
  EXPECT_EQ(frame->command_editor().echo_allowed(), 0);
  const std::string before = main_text();
  frame->process_player_command("//debuglevel 1", 1);
  frame->process_player_command("hunter2", 1);
  frame->process_user_command("hunter2", 1);
  EXPECT_EQ(krel_debug_level, 3);
  // Disconnected, each line only tells that it was not sent.
  ASSERT_EQ(main_text().substr(0, before.size()), before);
  EXPECT_EQ(main_text().substr(before.size()), std::string(not_sent_notice) + not_sent_notice + not_sent_notice);
  EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("debuglevel"), std::string::npos) << log.text();

  frame->set_input_visible();
  frame->process_player_command("//debuglevel 1", 1);
  EXPECT_EQ(krel_debug_level, 1);
}

// Client commands work at a password prompt too, but only those that read nothing of
// the line beyond their word: the secret is never shown, logged or kept from the server
// when it merely begins with "//". A line from the server runs none.
TEST_F(main_frame, a_client_command_alone_runs_at_a_password_prompt) {
  log_capture log;
  krel_debug_level = 3;
  frame->write_main_display("old text\n");
  frame->set_input_hidden();
  frame->process_player_command("//echo hunter2", 1);
  frame->process_player_command("//hunter2", 1);
  frame->process_user_command("//clear", 0);
  EXPECT_NE(main_text().find("old text"), std::string::npos);
  frame->process_player_command("//clear", 1);
  EXPECT_EQ(main_text().find("old text"), std::string::npos) << main_text();
  frame->process_user_command("//quit", 0);
  EXPECT_EQ(frame->shutdown_countdown(), 0);
  frame->process_player_command("//quit", 1);
  EXPECT_EQ(frame->shutdown_countdown(), krel_shutdown_ticks);
  EXPECT_EQ(main_text().find("hunter2"), std::string::npos) << main_text();
  EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << log.text();
  EXPECT_EQ(frame->command_editor().echo_allowed(), 0);
}

TEST_F(main_frame, debug_level_takes_only_the_levels_the_help_names) {
  struct level_case {
    const char *line;
    int stored;
    const char *shown;
  };
  const level_case cases[] = {
      {"//debuglevel 0", 0, "Debug level changed from 3 to 0."},
      {"//debuglevel 2", 2, "Debug level changed from 3 to 2."},
      {"//debuglevel x", 0, "Debug level changed from 3 to 0."},
      {"//debuglevel 4", 3, "you must give a number between 0 and 3."},
      {"//debuglevel -1", 3, "you must give a number between 0 and 3."},
      {"//debuglevel 99999999999", 3, "you must give a number between 0 and 3."},
  };
  for (const level_case &c : cases) {
    krel_debug_level = 3;
    const size_t before = main_text().size();
    frame->process_player_command(c.line, 1);
    const std::string shown = main_text().substr(before);
    EXPECT_EQ(krel_debug_level, c.stored) << c.line;
    EXPECT_NE(shown.find(c.shown), std::string::npos) << c.line << ": " << shown;
    EXPECT_EQ(shown.find("2147483647"), std::string::npos) << c.line << ": " << shown;
  }
}

// Counts the occurrences of part in text.
size_t occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// A FIFO that nobody reads is refused at once and the log stays where it was; a log that
// opens but cannot be written (a full device) is told in the window once, at the tick,
// not on every line.
TEST_F(main_frame, a_debug_log_without_reader_is_refused_and_one_that_fails_is_told_once) {
  log_capture log;
  const std::string old_path = krel_logfile_get_path();
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A command that waited for a reader would hold the test: a reader comes after a while.
  std::atomic<bool> returned{false};
  std::thread release([&] {
    for (int i = 0; i < 400 && !returned.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!returned.load()) close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  });
  frame->process_player_command(("//debugfilename " + fifo).c_str(), 1);
  returned.store(true);
  release.join();
  EXPECT_NE(main_text().find("Unable to open new logfile, old logfile not changed."), std::string::npos) << main_text();
  EXPECT_EQ(krel_logfile_get_path(), old_path);

  frame->process_player_command("//debugfilename /dev/full", 1);
  EXPECT_NE(main_text().find("Debug logfile changed."), std::string::npos) << main_text();
  const std::string notice =
      "Unable to write to the debug log '/dev/full' (No space left on device); its lines are lost until it can be "
      "written again.";
  EXPECT_EQ(occurrences(main_text(), notice), 0u);
  for (int i = 0; i < 3; i++) {
    krel_log_write("a line the full device refuses\n");
    tick();
  }
  EXPECT_EQ(occurrences(main_text(), notice), 1u) << main_text();
}

// The debug log's path through a link that another user planted in a sticky directory
// open to all (as /tmp is), toward the player's private notes or their directory: the
// command tells the player why it refused, the log goes on where it was (no line of the
// switch reaches it, and later lines do), and the notes stay as they were. The player's
// own link to that directory is followed.
struct debug_log_link_case {
  const char *name;
  const char *link;  // in "shared"
  const char *held;  // under the scratch directory
  bool planted;      // made by another user, else by the player
  const char *path;  // the log's path, under "shared"
};

const debug_log_link_case debug_log_link_cases[] = {
    {"another user's link to the notes", "debug.log", "notes/notes.txt", true, "debug.log"},
    {"another user's link to their directory", "x", "notes", true, "x/notes.txt"},
    {"the player's own link to their directory", "mine", "notes", false, "mine/debug.log"},
};

TEST_F(main_frame, a_debug_log_through_another_users_link_is_refused_and_the_old_log_kept) {
  if (!can_act_as_other_users()) GTEST_SKIP() << "making a link as another user needs root";
  ASSERT_EQ(mkdir(scratch.file("notes").c_str(), 0700), 0);
  const std::string notes = scratch.write_file("notes/notes.txt", "my private notes");
  ASSERT_EQ(chmod(notes.c_str(), 0600), 0);
  const std::string shared = scratch.file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chown(shared.c_str(), 4321, 4321), 0);
  // The links first: making one as another user runs a child under a log capture of
  // its own, which closes the log when it ends.
  for (const debug_log_link_case &c : debug_log_link_cases) {
    const std::string link = shared + "/" + c.link;
    const std::string held = scratch.file(c.held);
    if (c.planted) {
      ASSERT_TRUE(make_link_as(nobody_user, held, link)) << c.name;
    } else {
      ASSERT_EQ(symlink(held.c_str(), link.c_str()), 0) << c.name;
    }
  }
  log_capture log;
  const std::string old_path = krel_logfile_get_path();
  for (const debug_log_link_case &c : debug_log_link_cases) {
    SCOPED_TRACE(c.name);
    const std::string link = shared + "/" + c.link;
    const std::string path = shared + "/" + c.path;
    const size_t shown = main_text().size();
    const size_t logged = log.text().size();
    frame->process_player_command(("//debugfilename " + path).c_str(), 1);
    const std::string said = main_text().substr(shown);
    krel_log_write("a line after the command\n");
    EXPECT_EQ(scratch.read_file("notes/notes.txt"), "my private notes");
    if (!c.planted) {
      EXPECT_NE(said.find("Debug logfile changed."), std::string::npos) << said;
      EXPECT_EQ(krel_logfile_get_path(), path);
      EXPECT_NE(scratch.read_file("notes/debug.log").find("a line after the command\n"), std::string::npos);
      continue;
    }
    EXPECT_NE(said.find("Debug logfile refused: on the way to '" + as_shown(path) + "' stands the link '" +
                        as_shown(link) + "', which another user made in a directory that anyone may write to"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("The debug log still writes to '" + as_shown(old_path) + "'."), std::string::npos) << said;
    EXPECT_EQ(krel_logfile_get_path(), old_path);
    const std::string since = log.text().substr(logged);
    EXPECT_NE(since.find("a line after the command\n"), std::string::npos) << since;
    EXPECT_EQ(since.find("Closing logfile."), std::string::npos) << since;
    EXPECT_EQ(since.find("opening new logfile"), std::string::npos) << since;
  }
}

// A path typed at the command line names the file by the characters typed, as the file
// system holds them (UTF-8, whatever the locale): "//debugfilename" opens the log in the
// folder with "é", not in the ASCII look-alike beside it, whose file keeps its bytes.
// The line itself stays folded for the game (its echo shows it so), and the window,
// which draws ASCII alone, names the log's file folded.
// Typed, and recalled from the history and sent again ("look", Up, Up, Enter), the line
// opens the file the player named, never the look-alike its folded text names.
TEST_F(main_frame, a_typed_debug_log_path_opens_the_file_the_player_named) {
  const std::string folder = "Téléchargements";
  ASSERT_EQ(mkdir(scratch.file(folder).c_str(), 0700), 0);
  ASSERT_EQ(mkdir(scratch.file("Telechargements").c_str(), 0700), 0);
  scratch.write_file("Telechargements/dbg-ue.log", "my notes");
  const std::string path = scratch.file(folder + "/dbg-ü.log");
  // The window shows the path folded, which names the look-alike.
  const std::string folded = as_shown(path);

  const size_t before = main_text().size();
  wendle_command_line_editor &editor = frame->command_editor();
  editor.ChangeValue(wxString::FromUTF8("//debugfilename " + path));
  editor.submit_line();
  const std::string said = main_text().substr(before);
  EXPECT_NE(said.find(">//debugfilename " + folded + "<"), std::string::npos) << said;
  EXPECT_NE(said.find("Debug logfile changed."), std::string::npos) << said;
  EXPECT_EQ(krel_logfile_get_path(), path);
  krel_log_write("a line after the command\n");
  EXPECT_NE(scratch.read_file(folder + "/dbg-ü.log").find("a line after the command\n"), std::string::npos);
  EXPECT_EQ(scratch.read_file("Telechargements/dbg-ue.log"), "my notes");

  frame->process_player_command("//debuglevel", 1);
  EXPECT_NE(main_text().find("The current debug filename is:  " + folded + "\n"), std::string::npos) << main_text();

  editor.ChangeValue("look");
  editor.submit_line();
  const size_t before_recall = main_text().size();
  editor.history_up();
  editor.history_up();
  EXPECT_EQ(editor.GetValue().ToStdString(), "//debugfilename " + folded);
  editor.submit_line();
  const std::string recalled = main_text().substr(before_recall);
  EXPECT_NE(recalled.find("Debug logfile changed."), std::string::npos) << recalled;
  EXPECT_EQ(krel_logfile_get_path(), path);
  krel_log_write("a line after the recalled command\n");
  EXPECT_NE(scratch.read_file(folder + "/dbg-ü.log").find("a line after the recalled command\n"), std::string::npos);
  EXPECT_EQ(scratch.read_file("Telechargements/dbg-ue.log"), "my notes");
}

// A typed path that the file system's encoding cannot name (the command line gives no
// form of it, or an empty one) opens nothing: the player is told, the log stays where
// it writes, and the folded path, which names another file, is never a stand-in.
TEST_F(main_frame, a_typed_debug_log_path_the_file_system_cannot_name_opens_nothing) {
  // "Загрузки" folds to "........": a folder of that name would take the log.
  ASSERT_EQ(mkdir(scratch.file("........").c_str(), 0700), 0);
  const std::string kept = scratch.file("kept.log");
  frame->process_player_command(("//debugfilename " + kept).c_str(), 0);
  ASSERT_EQ(krel_logfile_get_path(), kept);
  // The line as the command line gives it, folded.
  const std::string line = "//debugfilename " + as_shown(scratch.file("......../x.log"));
  // The toolkit sets the file system's encoding at its start when the desktop sets none.
  const std::string encoding = getenv("G_FILENAME_ENCODING");
  for (const char *as_file_names : {static_cast<const char *>(nullptr), "", "//debugfilename"}) {
    SCOPED_TRACE(as_file_names ? as_file_names : "(none)");
    const size_t before = main_text().size();
    frame->process_typed_line(line.c_str(), as_file_names, 1);
    const std::string said = main_text().substr(before);
    EXPECT_NE(said.find("Debug logfile not changed: the path '" + as_shown(scratch.file("......../x.log")) +
                        "' cannot be named in the file system's encoding (" + encoding +
                        "), so no file was opened.\n"
                        "The debug log still writes to '" +
                        as_shown(kept) + "'.\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("You must give a filename"), std::string::npos) << said;
    EXPECT_EQ(krel_logfile_get_path(), kept);
    EXPECT_NE(access(scratch.file("......../x.log").c_str(), F_OK), 0);
  }
  // A typed line without a path still asks for one.
  const size_t before = main_text().size();
  frame->process_typed_line("//debugfilename", "//debugfilename", 1);
  EXPECT_NE(main_text().substr(before).find("You must give a filename to change the debug file."), std::string::npos);
  EXPECT_EQ(krel_logfile_get_path(), kept);
}

TEST_F(main_frame, a_new_connection_status_shows_the_command_line_again) {
  frame->set_input_hidden();
  frame->reset_text_parser();
  EXPECT_EQ(frame->command_editor().echo_allowed(), 1);
}

TEST_F(main_frame, connect_port_beyond_the_range_is_refused) {
  const size_t attempts = [&] {
    size_t n = 0;
    for (size_t at = main_text().find("Connecting to server..."); at != std::string::npos;
         at = main_text().find("Connecting to server...", at + 1)) {
      n++;
    }
    return n;
  }();
  frame->process_player_command("connect 70000", 1);
  EXPECT_NE(main_text().find("Sorry, a port is a number from 1 to 65535."), std::string::npos) << main_text();
  size_t after = 0;
  for (size_t at = main_text().find("Connecting to server..."); at != std::string::npos;
       at = main_text().find("Connecting to server...", at + 1)) {
    after++;
  }
  EXPECT_EQ(after, attempts);
}

// A top-level window with one pop-up display, as the pop-up manager makes them.
struct popup_window {
  popup_window() {
    window = new wxFrame(nullptr, wxID_ANY, "box");
    view = new wendle_ansi_window(window, wxID_ANY, "box");
    view->set_size(0, 0, 400, 200);
    known_popup = view;
  }
  ~popup_window() {
    known_popup = nullptr;
    if (window) window->Destroy();
    pump_a_while();
  }
  wxFrame *window;
  krel_ansi_display *view;
};

TEST_F(main_frame, diverted_text_returns_to_the_main_display_when_the_popup_goes) {
  frame->popup_display_finder = find_box;
  popup_window popup;
  frame->process_rx_text_command(";sdivert;box;edivert;into the box", 33);
  EXPECT_EQ(frame->output_target(), popup.view);
  // Gathered while the display is suspended, not shown in the main display.
  EXPECT_TRUE(popup.view->is_suspended());
  EXPECT_EQ(main_text().find("into the box"), std::string::npos);

  // The window is deleted under the diversion (as on a disconnection).
  delete popup.view;
  EXPECT_EQ(frame->output_target(), static_cast<krel_ansi_display *>(frame->main_ansi_display()));
  frame->process_rx_text_command("after the box", 13);
  EXPECT_NE(main_text().find("after the box"), std::string::npos) << main_text();
}

TEST_F(main_frame, popup_reset_ends_the_diversion_first) {
  frame->popup_display_finder = find_box;
  popup_window popup;
  frame->process_tagged_data("append", "box", 3);
  EXPECT_EQ(frame->output_target(), popup.view);
  frame->popup_manager()->reset();
  EXPECT_EQ(frame->output_target(), static_cast<krel_ansi_display *>(frame->main_ansi_display()));
}

TEST_F(main_frame, undivert_shows_the_gathered_text) {
  frame->popup_display_finder = find_box;
  popup_window popup;
  popup.view->display_text("old text\n");
  frame->process_rx_text_command(";sdivert;box;e", 14);
  EXPECT_TRUE(popup.view->is_suspended());
  frame->process_rx_text_command("divert;gathered;tundivert;", 26);
  EXPECT_FALSE(popup.view->is_suspended());
  EXPECT_EQ(frame->output_target(), static_cast<krel_ansi_display *>(frame->main_ansi_display()));
  EXPECT_EQ(text_of(popup.view), "gathered");
}

// One block packing many diversions into a pop-up: each ends the last, and the pop-up
// is repainted and its scroll bar set once, at the tick, showing the last one.
TEST_F(main_frame, packed_diversions_refresh_the_popup_once_a_tick) {
  frame->popup_display_finder = find_box;
  popup_window popup;
  std::string block;
  for (int i = 0; i < 300; i++) block += ";sdivert;box;edivert;round " + std::to_string(i) + "\n;tundivert;";
  tick();
  const int64_t popup_before = popup.view->refreshes;
  const int64_t main_before = frame->main_ansi_display()->refreshes;
  frame->process_rx_text_command(block.data(), (int32_t)block.size());
  tick();
  EXPECT_EQ(popup.view->refreshes - popup_before, 1);
  EXPECT_EQ(frame->main_ansi_display()->refreshes - main_before, 0);
  EXPECT_EQ(text_of(popup.view), "round 299\n");
  EXPECT_FALSE(popup.view->is_suspended());
  EXPECT_EQ(frame->output_target(), static_cast<krel_ansi_display *>(frame->main_ansi_display()));
  // The view stays at its top, where the diversions found it.
  EXPECT_EQ(popup.view->get_scrollbar_position(), 0);
  tick();
  EXPECT_EQ(popup.view->refreshes - popup_before, 1);
}

// A pop-up that goes between the end of its diversion and the tick is not repainted.
TEST_F(main_frame, popup_that_goes_before_its_repaint) {
  frame->popup_display_finder = find_box;
  popup_window popup;
  frame->process_rx_text_command(";sdivert;box;edivert;shown;tundivert;", 37);
  delete popup.view;
  tick();
  frame->process_rx_text_command("after the box", 13);
  EXPECT_NE(main_text().find("after the box"), std::string::npos) << main_text();
}

// Tags that end a diversion that never began, and names of no pop-up, act on the main
// display: it too is repainted once a tick, not once a tag.
TEST_F(main_frame, packed_stray_tags_refresh_the_main_display_once_a_tick) {
  const char *const units[] = {";tundivert;", ";tunappend;", ";sdivert;nowhere;edivert;",
                               ";sappend;nowhere;eappend;;tunappend;"};
  for (const char *unit : units) {
    std::string block;
    for (int i = 0; i < 300; i++) block += unit;
    tick();
    const int64_t before = frame->main_ansi_display()->refreshes;
    frame->process_rx_text_command(block.data(), (int32_t)block.size());
    tick();
    EXPECT_EQ(frame->main_ansi_display()->refreshes - before, 1) << unit;
    EXPECT_EQ(frame->output_target(), static_cast<krel_ansi_display *>(frame->main_ansi_display())) << unit;
  }
}

TEST_F(main_frame, popup_that_outlives_the_frame_under_a_diversion) {
  frame->popup_display_finder = find_box;
  popup_window popup;
  frame->process_tagged_data("divert", "box", 3);
  frame->Destroy();
  pump_a_while();
  frame = nullptr;
  // The pop-up window ends after the frame: its end must not reach the frame.
  delete popup.view;
}

TEST_F(main_frame, unknown_popup_keeps_the_text_in_the_main_display) {
  frame->process_tagged_data("divert", "nowhere", 7);
  EXPECT_EQ(frame->output_target(), static_cast<krel_ansi_display *>(frame->main_ansi_display()));
  EXPECT_NE(main_text().find("\nSorry, no popup window by that name has been defined.\n\n"), std::string::npos);
  // unappend without append stays on the main display.
  frame->process_tagged_data("unappend", "", 0);
  EXPECT_EQ(frame->output_target(), static_cast<krel_ansi_display *>(frame->main_ansi_display()));
}

TEST_F(main_frame, login_event_switches_title_state_and_history) {
  frame->process_rx_kv_pair("event", "newcreate", 0);
  EXPECT_EQ(frame->login_state(), 1);
  frame->process_rx_kv_pair("Login", "Wrong", 0);
  EXPECT_EQ(frame->login_state(), 1);
  frame->set_input_hidden();
  frame->process_rx_kv_pair("login", "Tester the brave", 0);
  EXPECT_EQ(frame->login_state(), 2);
  EXPECT_EQ(frame->GetTitle(), "Vellmora - Player Tester");
  EXPECT_EQ(frame->command_editor().current_history()->name(), "logged_in");
  EXPECT_STREQ(krel_client_get_system_config_record()->curr_config, "Tester");
  EXPECT_EQ(frame->command_editor().echo_allowed(), 1);
  frame->process_rx_kv_pair("event", "logoff", 0);
  EXPECT_EQ(frame->login_state(), 3);
  // A name from the server is 8-bit text.
  frame->process_rx_kv_pair("login", "J\xf6rg", 0);
  EXPECT_EQ(frame->GetTitle(), wxString("Vellmora - Player J\xf6rg", wxConvISO8859_1));

  frame->disconnect("Disconnecting.");
  EXPECT_EQ(frame->login_state(), 0);
  EXPECT_EQ(frame->GetTitle(), "Localhost Test");
  EXPECT_EQ(frame->command_editor().current_history()->name(), "disconnected");
}

// What one frame tick and one application tick run.
void both_ticks(krel_mw *frame) {
  frame->tick();
  tick_timer_tick_all(krel_frame_tick_ms);
}

// The last character's name as the system configuration's file holds it.
std::string remembered_character() {
  krel_client_system_config reread;
  if (!reread.load_system_config_file("vellmora.cfg")) return "(no file)";
  return reread.curr_config;
}

// A log-in applies the character's settings, fonts included. Each used to make every
// text view lay out its whole scroll-back, even when the font stayed the same, so a
// server sending thousands of log-ins froze the client. Now an unchanged font lays out
// nothing, and a burst of log-ins switching between two characters whose fonts and
// backgrounds differ lays out each view and paints the background once, at the next
// tick; the files a log-in saves are written once per tick, or not at all when they
// already hold what would be written.
TEST_F(main_frame, log_ins_lay_out_the_scroll_back_once_per_tick_and_only_for_a_new_font) {
  // The system configuration is written at most once a second: seconds pass on the test
  // clock.
  struct clock_guard {
    clock_guard() { krel_test_clock_install(int64_t(1800000000) * 1000000); }
    ~clock_guard() { krel_test_clock_uninstall(); }
  } clock;
  krel_client_get_system_config_record()->load_system_config_file("vellmora.cfg");
  std::string line;
  for (int i = 0; i < 8; ++i) line += "A line of scroll-back text that wraps. ";
  line += "\n";
  for (int i = 0; i < 300; ++i) frame->write_main_display(line.c_str());
  frame->process_rx_kv_pair("login", "Alice", 0);
  DConfig::instance()->current_config->font_size = 12;
  DConfig::instance()->current_config->theme_bg_setting = 2;
  frame->process_rx_kv_pair("login", "Bob", 0);
  DConfig::instance()->current_config->font_size = 9;
  DConfig::instance()->current_config->theme_bg_setting = 4;
  frame->process_rx_kv_pair("login", "Alice", 0);
  both_ticks(frame);
  ASSERT_EQ(get_display_font_size(), 12);
  ASSERT_EQ(DConfig::GetThemeBgSetting(), 2);
  const int32_t background_paints = frame->main_background().theme_paints();
  const std::map<const krel_textctrl *, int64_t> settled = rewraps_of(frame);
  ASSERT_GE(settled.size(), 2u);
  const int32_t lines_at_twelve = frame->main_ansi_display()->store.last_line;

  const int64_t fkey_renders = frame->fkey_row()->get_button(1)->renders;
  for (int i = 0; i < 200; ++i) frame->process_rx_kv_pair("login", "Alice the same", 0);
  // Nor is the F-key row, already active, drawn again by each log-in.
  EXPECT_EQ(frame->fkey_row()->get_button(1)->renders, fkey_renders);
  both_ticks(frame);
  both_ticks(frame);
  EXPECT_EQ(rewraps_of(frame), settled);
  EXPECT_EQ(frame->main_background().theme_paints(), background_paints);

  const int64_t system_writes = krel_client_get_system_config_record()->saves_written;
  for (int i = 0; i < 201; ++i) frame->process_rx_kv_pair("login", i % 2 ? "Alice" : "Bob", 0);
  EXPECT_EQ(get_display_font_size(), 9);
  EXPECT_EQ(rewraps_of(frame), settled);
  // The last character's name reaches the system configuration's file at a tick, not
  // with every log-in: before a tick, only before the write of a changed character's
  // record (once for each of the two at most).
  EXPECT_STREQ(krel_client_get_system_config_record()->curr_config, "Bob");
  EXPECT_LE(krel_client_get_system_config_record()->saves_written - system_writes, 2);
  // Nor is the background painted for each change of its theme.
  EXPECT_EQ(frame->main_background().theme_paints(), background_paints);
  krel_test_clock_advance(krel_client_system_config::deferred_save_interval_us);
  both_ticks(frame);
  EXPECT_EQ(frame->main_background().theme_paints(), background_paints + 1);
  EXPECT_EQ(remembered_character(), "Bob");
  both_ticks(frame);
  for (const auto &[view, count] : rewraps_of(frame)) {
    ASSERT_TRUE(settled.count(view));
    EXPECT_EQ(count, settled.at(view) + 1) << view->GetName();
  }
  EXPECT_LT(frame->main_ansi_display()->store.last_line, lines_at_twelve);
}

int32_t running_timers() {
  tick_timer_counts counts;
  tick_timer_get_counts(&counts);
  return counts.active + counts.pending;
}

// Each flash word used to start one more timer beside those still running, so a server
// repeating it made every tick walk thousands of timers for the next four seconds.
TEST_F(main_frame, repeated_flash_words_keep_one_flash_per_window) {
  const char *const words[] = {"main_window flash", "input_window flash", "status_bar flash",
                               "automap flash",     "hint_buttons flash", "popup_buttons flash"};
  const int32_t before = running_timers();
  for (const char *word : words) frame->process_rx_kv_pair("config", word, 0);
  const int32_t once = running_timers();
  EXPECT_GE(once - before, 4);
  for (int i = 0; i < 500; ++i)
    for (const char *word : words) frame->process_rx_kv_pair("config", word, 0);
  EXPECT_EQ(running_timers(), once);
}

TEST_F(main_frame, end_of_combat_clears_the_enemy_of_the_status_display) {
  frame->process_rx_kv_pair("ncombat", nullptr, 0);
  EXPECT_STREQ(frame->status_display_panel()->get_values().enemy_name.text(), "(no enemy)");
  EXPECT_EQ(frame->status_display_panel()->get_values().enemy_health, -1);
}

TEST_F(main_frame, tick_prints_pending_text_and_counts_a_shutdown_down) {
  frame->queue_pending_text("queued notice");
  EXPECT_EQ(main_text().find("queued notice"), std::string::npos);
  tick();
  EXPECT_NE(main_text().find("\nqueued notice"), std::string::npos) << main_text();

  frame->system_shutdown_handler();
  EXPECT_EQ(frame->shutdown_countdown(), krel_shutdown_ticks);
  for (int i = 0; i < 17; i++) tick();
  EXPECT_EQ(frame->shutdown_countdown(), 3);
  // A second request starts the countdown again.
  frame->system_shutdown_handler();
  EXPECT_EQ(frame->shutdown_countdown(), krel_shutdown_ticks);
}

// The start's slow steps (the boot's step, the audio output, the first connection
// attempt) wait until the frame has painted, then run once, the boot's step first.
std::string text_when_the_boot_step_ran;
int boot_step_runs = 0;

void record_boot_step() {
  boot_step_runs++;
  text_when_the_boot_step_ran = text_of(krel_mw_frame()->main_ansi_display());
}

TEST_F(main_frame, the_slow_start_waits_for_the_first_paint_and_runs_once) {
  frame->Destroy();
  pump_a_while();
  boot_step_runs = 0;
  text_when_the_boot_step_ran.clear();
  frame = new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(984, 728));
  frame->set_after_first_paint(record_boot_step);
  // Ticks before any paint start nothing.
  for (int i = 0; i < 5; i++) tick();
  EXPECT_TRUE(frame->start_pending());
  EXPECT_EQ(boot_step_runs, 0);
  EXPECT_EQ(main_text().find("Connecting to server..."), std::string::npos) << main_text();

  frame->Show(true);
  pump_a_while();
  EXPECT_FALSE(frame->start_pending());
  EXPECT_EQ(boot_step_runs, 1);
  EXPECT_EQ(text_when_the_boot_step_ran.find("Connecting to server..."), std::string::npos);
  EXPECT_NE(main_text().find("Connecting to server..."), std::string::npos) << main_text();

  // Later paints and ticks start nothing again.
  const size_t attempts = main_text().size();
  frame->Refresh();
  pump_a_while();
  for (int i = 0; i < 5; i++) tick();
  EXPECT_EQ(boot_step_runs, 1);
  EXPECT_EQ(main_text().find("Connecting to server...", attempts), std::string::npos) << main_text();
}

// A frame that never paints (started minimised, never mapped) still starts, after its
// wait, and the tick does not rest before.
TEST_F(main_frame, a_frame_that_never_paints_starts_after_its_wait) {
  frame->Destroy();
  pump_a_while();
  frame = new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(984, 728));
  for (int i = 1; i < krel_first_paint_start::wait_ticks; i++) tick();
  EXPECT_TRUE(frame->start_pending());
  EXPECT_EQ(frame->tick_period(), krel_tick_pace::active_period_ms);
  EXPECT_EQ(main_text().find("Connecting to server..."), std::string::npos) << main_text();
  tick();
  EXPECT_FALSE(frame->start_pending());
  EXPECT_NE(main_text().find("Connecting to server..."), std::string::npos) << main_text();
}

// A socket of the loop over one end of a stream pair that takes what arrives.
class draining_socket : public krel_server_socket {
 public:
  explicit draining_socket(int fd) : krel_server_socket(krel_socket_type_listening) { socket.fd = fd; }
  const char *get_name() override { return "draining"; }
  const char *get_type_name() override { return "test"; }
  void read_fd() override {
    char bytes[64];
    while (recv(socket.fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) reads++;
  }
  int reads = 0;
};

// Ticks by hand until the tick rests (at most 50) -> whether it does.
bool rests_after_ticks(krel_mw *frame) {
  for (int i = 0; i < 50 && frame->tick_period() != krel_tick_pace::resting_period_ms; i++) frame->tick();
  return frame->tick_period() == krel_tick_pace::resting_period_ms;
}

TEST_F(main_frame, a_quiet_tick_rests_and_work_from_outside_wakes_it) {
  ASSERT_TRUE(rests_after_ticks(frame));
  frame->queue_pending_text("notice");
  EXPECT_EQ(frame->tick_period(), krel_tick_pace::active_period_ms);
  ASSERT_TRUE(rests_after_ticks(frame));
  frame->request_relayout();
  EXPECT_EQ(frame->tick_period(), krel_tick_pace::active_period_ms);

  // The loop's sockets are watched while the tick rests: input wakes it at once.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  draining_socket *socket = new draining_socket(ends[0]);
  ASSERT_TRUE(rests_after_ticks(frame));
  ASSERT_EQ(write(ends[1], "ping", 4), 4);
  // No waiting: the toolkit's loop finds the descriptor ready at once, long before the
  // resting timer's next firing.
  for (int i = 0; i < 3 && socket->reads == 0; i++) wxTheApp->Yield(true);
  EXPECT_EQ(socket->reads, 1);
  EXPECT_EQ(frame->tick_period(), krel_tick_pace::active_period_ms);
  krel_server_socket::destroy_socket(socket);
  close(ends[1]);
}

// The frame over the program's hooks and the loop on the test clock, as the running
// client has them; the system clocks and the hooks go back at the end.
class resting_frame : public main_frame {
 protected:
  // Runs release on a thread of its own once limit has passed, unless the test ended
  // first (test_done): a wait that holds the main thread then ends, and the test fails
  // rather than hangs. A fixture that uses it joins guard in its TearDown.
  void release_after(std::chrono::seconds limit, std::function<void()> release) {
    guard = std::thread([this, limit, release] {
      const auto until = std::chrono::steady_clock::now() + limit;
      while (!test_done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release();
    });
  }
  std::thread guard;
  std::atomic<bool> test_done{false};

  void SetUp() override {
    main_frame::SetUp();
    previous_hooks = krel_set_main_hooks(nullptr);
    previous_notify = krel_set_notify_hook(nullptr);
    krel_client_install_hooks();
    start_test_clock(start_useconds);
    krel_loop_stats_reset();
  }

  void TearDown() override {
    krel_test_clock_uninstall();
    krel_update_time();
    krel_last_second = krel_loop_seconds;
    krel_loop_stats_reset();
    krel_client_set_planned_pause(0);
    krel_set_notify_hook(previous_notify);
    krel_set_main_hooks(previous_hooks);
    main_frame::TearDown();
  }

  // The tick rests, and its timer comes 2 ms past the next whole second, as a resting
  // tick's does: that pass plans the pause to the second after.
  void resting_tick_at_a_whole_second() {
    ASSERT_TRUE(rests_after_ticks(frame));
    const int64_t now = krel_gettimeofday_useconds();
    krel_test_clock_advance((now / 1000000 + 1) * 1000000 + 2000 - now);
    tick();
    ASSERT_EQ(frame->tick_period(), krel_tick_pace::resting_period_ms);
  }

  static constexpr int64_t start_useconds = 1700000000LL * 1000000 + 500000;
  const krel_main_hooks *previous_hooks = nullptr;
  krel_notify_fn previous_notify = nullptr;
};

// A resting client's passes come about a second apart; a wake at the end of a resting
// second (the player's key, the server's data) ends the rest with a pass whose interval
// began with it. None of that is a stall, while a second's gap at the active pace is.
TEST_F(resting_frame, a_wake_at_the_end_of_a_rest_is_no_stall_and_a_real_stall_still_is) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  draining_socket *socket = new draining_socket(ends[0]);
  // A resting frame watches the sockets there were when it came to rest. The frame's own
  // ticks may have brought it to rest before this socket was made (on a loaded machine,
  // the ticks of the fixture's wait for the first connection attempt): work wakes it, and
  // the rest below watches this socket too.
  frame->request_relayout();
  auto *map = dynamic_cast<krel_automap_display *>(frame->automap_display());
  ASSERT_NE(map, nullptr);
  enum wake_kind { none, server_data, key };
  struct wake_case {
    const char *name;
    wake_kind wake;
    // After the resting pass: when the wake comes, and when the pass that ends the
    // rest measures its interval.
    int64_t wake_after_us, pass_after_us;
  };
  const wake_case cases[] = {
      {"the next resting tick, its timer late", none, 0, 1004000},
      {"server data after the whole second, before the late timer", server_data, 1001500, 1001500},
      {"a key in the last ms of the second, then the active tick", key, 999000, 1019000},
  };
  for (const wake_case &c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    resting_tick_at_a_whole_second();
    krel_test_clock_advance(c.wake_after_us);
    if (c.wake == server_data) {
      const int reads = socket->reads;
      ASSERT_EQ(write(ends[1], "ping", 4), 4);
      // The socket watch runs the pass itself, at once.
      for (int i = 0; i < 3 && socket->reads == reads; i++) wxTheApp->Yield(true);
      ASSERT_EQ(socket->reads, reads + 1);
    }
    if (c.wake == key) {
      wxKeyEvent press(wxEVT_KEY_DOWN);
      press.m_keyCode = 'n';
      press.SetEventObject(map);
      map->GetEventHandler()->ProcessEvent(press);
      krel_test_clock_advance(c.pass_after_us - c.wake_after_us);
      tick();
    }
    if (c.wake == none) tick();
    EXPECT_EQ(log.text().find("Main loop stall detected"), std::string::npos) << log.text();
    if (c.wake == none) continue;

    // Awake, the pace is the active one, and a second and more between passes is a stall.
    ASSERT_EQ(frame->tick_period(), krel_tick_pace::active_period_ms);
    krel_test_clock_advance(1200000);
    tick();
    EXPECT_NE(log.text().find("Main loop stall detected - 1.200 seconds"), std::string::npos) << log.text();
  }
  krel_server_socket::destroy_socket(socket);
  close(ends[1]);
}

// The frame whose game host's name server has gone silent: a resolver of the test's
// holds the look-up of the name until the test ends (or, should the look-up hold the
// window itself, until the guard lets it go after a while, so that the test can tell).
class looking_up_frame : public resting_frame {
 protected:
  void SetUp() override {
    resting_frame::SetUp();
    ASSERT_TRUE(use_shared_key_set());
    ASSERT_NE(hold_client_key(), nullptr);
    previous_resolver = krel_dns_set_resolver(fake_resolver::resolve);
    resolver.hold(host);
    setenv("VELLMORA_GAME_HOST", host.c_str(), 1);
  }
  void TearDown() override {
    if (frame->is_connecting()) frame->disconnect("The test ends.");
    resolver.release_all();
    if (guard.joinable()) guard.join();
    threads.wait_all_ended();
    krel_dns_set_resolver(previous_resolver);
    unsetenv("VELLMORA_GAME_HOST");
    rpc_key_forget();
    resting_frame::TearDown();
  }

  // Lets a look-up held on the main thread go after limit, so that the test fails
  // rather than hangs.
  void guard_for(std::chrono::seconds limit) {
    release_after(limit, [this] { resolver.release_all(); });
  }

  size_t failures() const {
    size_t count = 0;
    const std::string text = main_text();
    for (size_t at = text.find(failure); at != std::string::npos; at = text.find(failure, at + 1)) count++;
    return count;
  }

  const std::string host =
      std::string("game.") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".test";
  const std::string failure = "Unable to look up address for game server.";
  fake_resolver resolver;
  counted_threads threads;
  krel_dns_resolver_fn previous_resolver = nullptr;
};

// "connect" returns at once; while the name is looked up a timer of the toolkit fires
// and keys reach the command line; once the look-up's bound has run out on the loop's
// clock the attempt fails with the look-up's text; a second "connect" does the same;
// and "//disconnect" ends a third one at once.
TEST_F(looking_up_frame, a_silent_name_server_holds_neither_the_window_nor_its_keys) {
  guard_for(std::chrono::seconds(10));
  for (int attempt = 1; attempt <= 2; attempt++) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    bool fired = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { fired = true; });
    timer.StartOnce(50);
    const auto before = std::chrono::steady_clock::now();
    frame->process_player_command("connect", 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the connect waited";
    EXPECT_TRUE(frame->is_connecting());
    EXPECT_TRUE(pump_until([&] { return fired; }, 200)) << "no timer fired while the name was looked up";
    const std::string typed = "say " + std::to_string(attempt);
    type_into_command_line(typed);
    EXPECT_TRUE(pump_until([&] { return frame->command_editor().GetValue() == typed; }, 300))
        << "keys typed while the name was looked up: \"" << frame->command_editor().GetValue() << "\"";
    frame->command_editor().ChangeValue("");
    EXPECT_EQ(failures(), (size_t)attempt - 1) << main_text();

    krel_test_clock_advance((int64_t)krel_dns_wait_seconds * 1000000);
    tick();
    EXPECT_EQ(failures(), (size_t)attempt) << main_text();
    EXPECT_FALSE(frame->is_connecting());
  }
  EXPECT_EQ(resolver.calls(host), 1) << "the look-up still running was waited for again";

  frame->process_player_command("connect", 1);
  ASSERT_TRUE(frame->is_connecting());
  frame->process_player_command("//disconnect", 1);
  EXPECT_FALSE(frame->is_connecting());
  EXPECT_FALSE(krel_dns_waits_pending());
  test_done.store(true);
}

// The frame whose client key takes 2 s to read and check (a busy machine): a stand-in
// for the key's import sleeps for 2 s and then until the test has seen the window take a
// key (at most 10 s), and runs the program's own import after. The game server's port is
// one of the test's, which shows the connection's start as a connection to accept.
struct slow_import_record {
  std::atomic<bool> key_seen{false};
  std::atomic<bool> ended{false};
  std::mutex lock;
  std::thread::id caller;
};
slow_import_record *slow_import_state = nullptr;

krk *slow_import(krel_string_buffer *reason) {
  slow_import_record &state = *slow_import_state;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.caller = std::this_thread::get_id();
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!state.key_seen.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  krk *key = krel_client_key_import(reason);
  state.ended.store(true);
  return key;
}

class key_loading_frame : public main_frame {
 protected:
  void SetUp() override {
    main_frame::SetUp();
    ASSERT_TRUE(use_shared_key_set());
    slow_import_state = &state;
    previous_import = krel_client_key_set_import(slow_import);
    int port = 0;
    listener = listen_loopback(&port);
    ASSERT_GE(listener, 0);
    setenv("VELLMORA_GAME_HOST", "127.0.0.1", 1);
    setenv("VELLMORA_GAME_PORT", std::to_string(port).c_str(), 1);
  }
  void TearDown() override {
    if (frame->is_connecting()) frame->disconnect("The test ends.");
    state.key_seen.store(true);
    for (int i = 0; i < 1500 && krel_client_key_loads_running() > 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(krel_client_key_loads_running(), 0) << "the key's load did not end";
    krel_client_key_set_import(previous_import);
    rpc_key_forget();
    unsetenv("VELLMORA_GAME_HOST");
    if (listener >= 0) close(listener);
    main_frame::TearDown();
  }

  bool connection_arrived() const {
    struct pollfd ready = {listener, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
  }

  slow_import_record state;
  krel_client_key_import_fn previous_import = nullptr;
  int listener = -1;
};

// "connect" returns at once; while the key is read and checked a timer of the toolkit
// fires and keys reach the command line; the connection starts once the key is there.
TEST_F(key_loading_frame, a_key_that_loads_for_seconds_holds_neither_the_window_nor_its_keys) {
  bool fired = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { fired = true; });
  timer.StartOnce(50);
  const size_t text_before = main_text().size();
  const auto before = std::chrono::steady_clock::now();
  frame->process_player_command("connect", 1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the connect waited for the key";
  EXPECT_TRUE(frame->is_connecting());
  EXPECT_TRUE(pump_until([&] { return fired; }, 100)) << "no timer fired while the key loaded";
  type_into_command_line("say 1");
  EXPECT_TRUE(pump_until([&] { return frame->command_editor().GetValue() == "say 1"; }, 300))
      << "keys typed while the key loaded: \"" << frame->command_editor().GetValue() << "\"";
  EXPECT_FALSE(state.ended.load()) << "the key had loaded before the window took the typed keys";
  EXPECT_FALSE(connection_arrived()) << "connected before the key was there";
  state.key_seen.store(true);
  EXPECT_TRUE(pump_until([&] { return connection_arrived(); }, 3000)) << main_text();
  EXPECT_TRUE(state.ended.load());
  EXPECT_EQ(main_text().find("Unable to", text_before), std::string::npos) << main_text();
  std::lock_guard<std::mutex> guard(state.lock);
  EXPECT_NE(state.caller, std::this_thread::get_id()) << "the key was loaded on the main thread";
}

// The frame with sound on over a stand-in for PortAudio whose output is lost, and whose
// next start takes 2 s and more (until the test lets it go, or a guard after a while,
// should the start hold the window itself): the try to start the output again.
class sound_retry_frame : public resting_frame {
 protected:
  void SetUp() override {
    resting_frame::SetUp();
    unsetenv("VELLMORA_AUDIO_OUTPUT");
    krel_client_audio_install(scratch.path().c_str());
    // Sound on through its switch, music off.
    krel_client_get_system_config_record()->system_audio_enable = 0;
    krel_client_get_system_config_record()->system_music_enable = 0;
    DConfig::SetSystemAudio(1);
    ASSERT_EQ(portaudio_is_enabled(), 1);
  }
  void TearDown() override {
    portaudio.held = false;
    test_done.store(true);
    if (guard.joinable()) guard.join();
    for (int waited = 0; waited < 5000 && krel_audio_output_call_outstanding(); waited += 10) krel_sleep_ms(10);
    DConfig::SetSystemAudio(0);
    krel_client_audio_uninstall();
    threads.wait_all_ended();
    resting_frame::TearDown();
  }

  void guard_for(std::chrono::seconds limit) {
    release_after(limit, [this] { portaudio.held = false; });
  }

  // The loop's next second on the test clock, and the tick that runs it -> the tick's
  // seconds.
  double tick_of_the_next_second() {
    krel_test_clock_advance(1000000);
    const auto before = std::chrono::steady_clock::now();
    tick();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  }

  counted_threads threads;
  slow_portaudio portaudio;
};

// The output dies: the per-second tick finds it so and tells the player, and a second
// later begins a try to start it again, whose start takes 2 s and more. The tick returns
// at once; during the try a timer of the toolkit fires and keys reach the command line;
// once the start is done, a pass of the frame's tick puts the output to use: the player
// is told and the wall bump is heard.
TEST_F(sound_retry_frame, a_slow_try_holds_neither_the_window_nor_its_keys_and_plays_once_started) {
  guard_for(std::chrono::seconds(10));
  portaudio.ended = true;
  tick_of_the_next_second();
  EXPECT_NE(main_text().find(krel_client_audio_output_lost_notice), std::string::npos) << main_text();
  ASSERT_EQ(portaudio_is_enabled(), 0);
  portaudio.start_ms = 2000;
  portaudio.held = true;
  EXPECT_LT(tick_of_the_next_second(), 0.5) << "the tick waited for the try";
  ASSERT_EQ(krel_client_audio_try_pending(), 1);
  EXPECT_EQ(portaudio_is_enabled(), 0);

  bool fired = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { fired = true; });
  timer.StartOnce(50);
  EXPECT_TRUE(pump_until([&] { return fired; }, 200)) << "no timer fired during the try";
  const std::string typed = "say hello";
  type_into_command_line(typed);
  EXPECT_TRUE(pump_until([&] { return frame->command_editor().GetValue() == typed; }, 300))
      << "keys typed during the try: \"" << frame->command_editor().GetValue() << "\"";
  EXPECT_EQ(krel_client_audio_try_pending(), 1) << "the try ended before the keys were taken";
  EXPECT_EQ(portaudio_is_enabled(), 0);

  portaudio.held = false;
  EXPECT_TRUE(pump_until([&] { return portaudio_is_enabled() == 1; }, 500)) << "the started output was not taken";
  EXPECT_NE(main_text().find(krel_client_audio_output_back_notice), std::string::npos) << main_text();
  krel_audio_play_wall_bump();
  EXPECT_GT(loudest_of_next_buffer(), 1000);
  EXPECT_EQ(portaudio.opens - portaudio.closes, 1);
}

TEST_F(main_frame, close_that_can_be_vetoed_keeps_the_window_and_asks_for_the_exit) {
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, frame->GetId());
  close.SetEventObject(frame);
  close.SetCanVeto(true);
  frame->OnClose(close);
  EXPECT_TRUE(close.GetVeto());
  EXPECT_EQ(frame->shutdown_countdown(), krel_shutdown_ticks);
  EXPECT_TRUE(frame->IsShown());
}

TEST_F(main_frame, focus_transfer_stops_at_floating_windows) {
  EXPECT_EQ(transfer_focus_main(nullptr), 0);
  EXPECT_EQ(transfer_focus_main(frame->main_ansi_display()), 1);
  wxFrame *floating = new wxFrame(frame, wxID_ANY, "floating", wxDefaultPosition, wxDefaultSize,
                                  wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT);
  wxWindow *inside = new wxWindow(floating, wxID_ANY);
  EXPECT_EQ(transfer_focus_main(inside), 0);
  floating->Destroy();
}

TEST_F(main_frame, panels_hand_keys_to_the_command_line_through_the_frame) {
  krel_panel_host *host = krel_get_panel_host();
  EXPECT_EQ(host->transfer_focus_main(frame->main_ansi_display()), 1);
  EXPECT_EQ(host->transfer_focus_main(nullptr), 0);

  // A key pressed in the map goes to the command line while the map sits in the frame;
  // in its floating frame the map keeps the focus and the key goes on.
  auto *map = dynamic_cast<krel_automap_display *>(frame->automap_display());
  ASSERT_NE(map, nullptr);
  for (wxWindow *window : {static_cast<wxWindow *>(map), static_cast<wxWindow *>(map->renderer())}) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'n';
    key.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(key.GetSkipped(), wxGetTopLevelParent(window) != frame) << window->GetName();
  }

  krel_install_panel_host(nullptr);
  EXPECT_NE(krel_get_panel_host(), host);
  krel_install_panel_host(host);
}

TEST_F(main_frame, layout_places_the_main_display_and_the_input_window) {
  frame->relayout();
  int width = 0, height = 0;
  frame->GetClientSize(&width, &height);
  wxRect line = frame->input_window()->GetRect();
  wxRect text = frame->main_ansi_display()->GetRect();
  // The default settings: layout 2 with the docked automap, the hint column, the
  // button row, the status bar and both bar rows.
  EXPECT_EQ(line.height, 48);
  EXPECT_EQ(line.y, height - 46 - 21 - 48);
  EXPECT_EQ(text.y, 0);
  EXPECT_EQ(text.height, line.y - 42);
  EXPECT_EQ(text.width, line.width);
}

}  // namespace

namespace {

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// What the program noted for the player before the frame existed (the boot's choice of
// the configuration directory, a failed save) reaches the main display with the frame's
// start, once; what comes later shows at once.
TEST_F(main_frame, lines_for_the_player_from_before_the_frame_reach_its_main_display) {
  frame->Destroy();
  pump_a_while();
  krel_notice_player("Noted before the window.");
  frame = new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(984, 728));
  frame->Show(true);
  pump_a_while();
  ASSERT_TRUE(pump_until([&] { return !frame->start_pending(); }));
  EXPECT_EQ(occurrences(main_text(), "\nNoted before the window.\n"), 1u) << main_text();
  krel_notice_player("Noted while it runs.");
  EXPECT_EQ(occurrences(main_text(), "\nNoted while it runs.\n"), 1u) << main_text();
  EXPECT_EQ(krel_player_notices_waiting(), 0);
  // A notice names a file by its UTF-8 bytes; the display shows each letter once, as the
  // other paths it shows, not each byte as a character of its own.
  krel_notice_player(
      "Could not save your settings to /home/Zo\xc3\xab/T\xc3\xa9l\xc3\xa9"
      "chargements/x.");
  EXPECT_EQ(occurrences(main_text(), "\nCould not save your settings to /home/Zoe/Telechargements/x.\n"), 1u)
      << main_text();
}

// Saves on a full disk: the window tells of each file once, the tick does not try the
// system configuration again every second with nothing new, and once there is room the
// autosave or the window's close box writes every change, the one of the character
// left before included.
TEST_F(main_frame, saves_that_fail_are_told_once_and_written_by_the_autosave_and_the_close) {
  struct way {
    const char *name;
    void (*save)(krel_mw *frame);
  };
  const way ways[] = {
      {"autosave",
       [](krel_mw *f) {
         wxTimer timer;
         wxTimerEvent event(timer);
         f->autosave_timer(event);
       }},
      {"close box",
       [](krel_mw *f) {
         wxCloseEvent close(wxEVT_CLOSE_WINDOW, f->GetId());
         close.SetEventObject(f);
         close.SetCanVeto(false);
         f->OnClose(close);
       }},
  };
  krel_client_system_config *system = krel_client_get_system_config_record();
  // Names the file the saves go to; there is none yet.
  system->load_system_config_file("vellmora.cfg");
  krel_test_clock_install(int64_t(1800000000) * 1000000);
  const std::string directory = krel_client_get_config_directory();
  const std::string reason = ": No space left on device. They will be saved again when possible.\n";
  DConfig *program_registry = DConfig::replace_instance(nullptr);
  for (const way &w : ways) {
    SCOPED_TRACE(w.name);
    delete DConfig::replace_instance(new DConfig);
    std::filesystem::remove_all(directory + "/char_configs");
    const size_t before = main_text().size();
    {
      full_disk disk;
      frame->process_rx_kv_pair("login", "Aldric", 0);
      tick();
      DConfig::SetDirectionButtonEnable(1);
      frame->process_rx_kv_pair("login", "Brenna", 0);
      for (int i = 0; i < 3; i++) {
        krel_test_clock_advance(2 * krel_client_system_config::deferred_save_interval_us);
        tick();
      }
      const int64_t attempts = system->saves_written;
      for (int i = 0; i < 5; i++) {
        krel_test_clock_advance(2 * krel_client_system_config::deferred_save_interval_us);
        tick();
      }
      EXPECT_EQ(system->saves_written, attempts);
      const std::string shown = main_text().substr(before);
      EXPECT_EQ(occurrences(shown, "Could not save your settings to " + as_shown(directory) + "/vellmora.cfg" + reason),
                1u)
          << shown;
      EXPECT_EQ(occurrences(shown, "Could not save your settings to " + as_shown(directory) +
                                       "/char_configs/Aldric.cfg" + reason),
                1u)
          << shown;
      disk.full = false;
      w.save(frame);
    }
    if (std::string(w.name) == "close box") {
      pump_a_while();
      frame = nullptr;
    }
    EXPECT_NE(file_text(directory + "/vellmora.cfg").find("<curr_config>Brenna</curr_config>"), std::string::npos);
    EXPECT_NE(
        file_text(directory + "/char_configs/Aldric.cfg").find("<direction_button_enable>1</direction_button_enable>"),
        std::string::npos);
  }
  krel_test_clock_uninstall();
  delete DConfig::replace_instance(program_registry);
}

// A vellmora.cfg too large to read and a file of the character who logs in that holds
// another's settings: the autosave keeps each beside as it was before it replaces it,
// and the window says so once for each, however many saves follow.
TEST_F(main_frame, damaged_settings_files_are_kept_beside_and_told_once_in_the_window) {
  krel_client_system_config *system = krel_client_get_system_config_record();
  const std::string directory = krel_client_get_config_directory();
  const std::string too_large(6 << 20, 'x');
  const std::string another = "<single_config>\n  <name>Brenna</name>\n</single_config>\n";
  std::filesystem::remove_all(directory + "/char_configs");
  ASSERT_TRUE(std::filesystem::create_directory(directory + "/char_configs"));
  for (const auto &[name, bytes] : {std::pair{"/vellmora.cfg", &too_large}, {"/char_configs/Aldric.cfg", &another}}) {
    FILE *file = fopen((directory + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bytes->data(), 1, bytes->size(), file), bytes->size());
    ASSERT_EQ(fclose(file), 0);
  }
  ASSERT_EQ(system->load_system_config_file("vellmora.cfg"), 0);
  DConfig *program_registry = DConfig::replace_instance(new DConfig);
  const size_t before = main_text().size();
  frame->process_rx_kv_pair("login", "Aldric", 0);
  tick();
  wxTimer timer;
  wxTimerEvent autosave(timer);
  frame->autosave_timer(autosave);
  DConfig::SetDirectionButtonEnable(1);
  frame->process_rx_kv_pair("uuid", "AfterTheCopy", 0);
  frame->autosave_timer(autosave);
  const std::string shown = main_text().substr(before);
  for (const char *name : {"/vellmora.cfg", "/char_configs/Aldric.cfg"}) {
    const std::string path = as_shown(directory) + name;
    EXPECT_EQ(occurrences(shown, "Your settings file " + path +
                                     " could not be read, so the client did not use it. It is kept as it was in " +
                                     path + ".damaged, and your current settings are saved in its place."),
              1u)
        << shown;
  }
  EXPECT_TRUE(file_text(directory + "/vellmora.cfg.damaged") == too_large);
  EXPECT_EQ(file_text(directory + "/char_configs/Aldric.cfg.damaged"), another);
  const std::string saved = file_text(directory + "/vellmora.cfg");
  EXPECT_NE(saved.find("<curr_config>Aldric</curr_config>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<uuid>AfterTheCopy</uuid>"), std::string::npos) << saved;
  EXPECT_NE(
      file_text(directory + "/char_configs/Aldric.cfg").find("<direction_button_enable>1</direction_button_enable>"),
      std::string::npos);
  delete DConfig::replace_instance(program_registry);
}

// A process that has used up its open files (music held by a sound server that hangs
// once did that) cannot save: the log and the window say so, not that the directory
// could not be made, and the autosave writes both files once descriptors are free again.
TEST_F(main_frame, a_save_refused_for_want_of_descriptors_names_that_cause_in_the_log_and_the_window) {
  krel_client_system_config *system = krel_client_get_system_config_record();
  system->load_system_config_file("vellmora.cfg");
  const std::string directory = krel_client_get_config_directory();
  DConfig *program_registry = DConfig::replace_instance(new DConfig);
  std::filesystem::remove_all(directory + "/char_configs");
  ASSERT_TRUE(std::filesystem::create_directory(directory + "/char_configs"));
  frame->process_rx_kv_pair("login", "Aldric", 0);
  tick();
  const size_t before = main_text().size();
  wxTimer timer;
  wxTimerEvent autosave(timer);
  {
    log_capture log;
    DConfig::SetDirectionButtonEnable(1);
    {
      open_files_limit none_left;
      frame->process_rx_kv_pair("uuid", "KeptInMemory", 0);
      frame->autosave_timer(autosave);
    }
    const std::string reason = ": Too many open files. They will be saved again when possible.\n";
    const std::string shown = main_text().substr(before);
    EXPECT_EQ(occurrences(shown, "Could not save your settings to " + as_shown(directory) + "/char_configs/Aldric.cfg" +
                                     reason),
              1u)
        << shown;
    EXPECT_EQ(occurrences(shown, "Could not save your settings to " + as_shown(directory) + "/vellmora.cfg" + reason),
              1u)
        << shown;
    EXPECT_NE(log.text().find("Unable to save config file '" + directory +
                              "/char_configs/Aldric.cfg'. Reason: Too many open files.\n"),
              std::string::npos)
        << log.text();
    EXPECT_NE(
        log.text().find("unable to open config file '" + directory + "/vellmora.cfg'. Reason: Too many open files."),
        std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("Unable to create directory for config file"), std::string::npos) << log.text();
  }
  frame->autosave_timer(autosave);
  EXPECT_NE(file_text(directory + "/vellmora.cfg").find("<uuid>KeptInMemory</uuid>"), std::string::npos);
  EXPECT_NE(
      file_text(directory + "/char_configs/Aldric.cfg").find("<direction_button_enable>1</direction_button_enable>"),
      std::string::npos);
  delete DConfig::replace_instance(program_registry);
}
