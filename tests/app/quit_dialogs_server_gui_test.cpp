// The main frame in the test program, connected to the local test server playing a
// scenario, with the quit and disconnect dialogs driven as the player would: the lines
// the server receives are exactly the scenario's, in order, and a disconnect asked for
// while the server hides the command line (a password prompt) closes the connection
// instead of sending the client command to the server as text.

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_dialogs.h"
#include "app/menu_handlers.h"
#include "app/menu_ids.h"
#include "app/quit_dialogs.h"
#include "app/test_server_frame.h"
#include "gui_support/picture_file.h"
#include "panels/krel_main_ansi_display.h"
#include "runtime/verification_key.h"
#include "widgets/wendle_command_line_editor.h"
#include "widgets/window_test_support.h"

namespace {

const char scenario[] =
    "timeout 60\n"
    "expect version\n"
    "send kvp key=login kvalue=Tester\n"
    "text \"\\e[1m\\e[36mWelcome to Vellmora, Tester.\\e[0m\\r\\nThe town square is quiet.\\r\\n\"\n"
    "expect line \"quit -check\"\n"
    // The program-exit dialog's log-off.
    "expect line \"\"\n"
    "expect line recall\n"
    "expect line \"quit -f\"\n"
    "expect line recall\n"
    "expect line \"quit -f\"\n"
    // The disconnect dialog's log-off.
    "expect line \"\"\n"
    "expect line recall\n"
    "expect line quit\n"
    "expect line recall\n"
    "expect line quit\n"
    // A password prompt hides the command line.
    "text \"\\xff\\xfe\\x01Password: \"\n"
    // A password that begins with "//" is the player's secret, not a client command.
    "expect line \"//e hunter2\"\n"
    "expect close\n";

// Whether the process has ended (and waits to be collected); the frame's delayed close
// needs its ticks while the server waits for it, so this is asked between them.
bool ended(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string pid, name, state;
  stat >> pid >> name >> state;
  return !stat || state == "Z";
}

void click(wxDialog *dialog, int id) {
  wxWindow *button = dialog->FindWindow(id);
  ASSERT_NE(button, nullptr);
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// The lines the server logged as received, in order.
std::vector<std::string> received_lines(const std::string &log) {
  std::vector<std::string> lines;
  const std::string marker = "RECV line ";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const size_t end = log.find('\n', at);
    lines.push_back(log.substr(at + marker.size(), end - at - marker.size()));
  }
  return lines;
}

class quit_dialogs_against_the_server : public test_server_frame_test {
 protected:
  void SetUp() override {
    test_server_frame_test::SetUp();
    ASSERT_TRUE(session.start(keys, scenario_text())) << session.server.output();
    frame = session.frame;
  }
  void TearDown() override {
    session.close_frame();
    test_server_frame_test::TearDown();
  }

  std::string main_text() const { return session.main_text(); }
  virtual const char *scenario_text() const { return scenario; }

  test_server_frame session;
  peer_program &server = session.server;
  krel_mw *frame = nullptr;
};

TEST_F(quit_dialogs_against_the_server, the_server_receives_exactly_the_dialogs_lines) {
  ASSERT_TRUE(run_until([&] { return frame->login_state() == 2; })) << main_text();
  ASSERT_TRUE(run_until([&] { return main_text().find("The town square is quiet.") != std::string::npos; }));
  krel_quit_dialogs *dialogs = krel_mw_quit_dialogs(frame);

  // Closing the window while logged in: "quit -check", and the program-exit dialog.
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, frame->GetId());
  close.SetEventObject(frame);
  close.SetCanVeto(true);
  frame->GetEventHandler()->ProcessEvent(close);
  EXPECT_TRUE(close.GetVeto());
  EXPECT_TRUE(dialogs->pgm_exit->IsShown());
  EXPECT_EQ(frame->shutdown_countdown(), 0);
  pump_a_while();
  wxImage shot = grab_screen(frame->GetScreenRect());
  ASSERT_TRUE(shot.IsOk());
  wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(shot, artefact_path("quit_dialog_over_main_frame.png")));

  const size_t echoes_before = main_text().size();
  click(dialogs->pgm_exit, wxID_OK);
  EXPECT_FALSE(dialogs->pgm_exit->IsShown());
  // Log-off is not exit: the program goes on.
  EXPECT_EQ(frame->shutdown_countdown(), 0);
  EXPECT_EQ(main_text().find(">quit -f<", echoes_before), std::string::npos) << main_text();

  krel_menu_run(*frame->menu_frame(), menu_file_disconnect);
  ASSERT_TRUE(dialogs->disconnect->IsShown());
  // The player clicks once the dialog is on the screen.
  pump_a_while();
  click(dialogs->disconnect, wxID_OK);
  EXPECT_FALSE(dialogs->disconnect->IsShown());
  // Only the last line is echoed.
  const std::string echoed = main_text().substr(echoes_before);
  EXPECT_NE(echoed.find(">quit<"), std::string::npos) << echoed;
  EXPECT_EQ(echoed.find(">recall<"), std::string::npos) << echoed;

  // The password prompt hides the command line; Disconnect still disconnects.
  ASSERT_TRUE(run_until([&] { return frame->command_editor().echo_allowed() == 0; })) << server.output();
  frame->process_player_command("//e hunter2", 1);
  EXPECT_EQ(main_text().find("hunter2"), std::string::npos) << main_text();
  krel_menu_run(*frame->menu_frame(), menu_file_disconnect);
  ASSERT_TRUE(dialogs->disconnect->IsShown());
  // The player clicks once the dialog is on the screen.
  pump_a_while();
  click(dialogs->disconnect, wxID_NO);
  EXPECT_FALSE(dialogs->disconnect->IsShown());
  ASSERT_TRUE(run_until([&] { return frame->is_connected() == 0; }));
  EXPECT_EQ(frame->login_state(), 0);

  EXPECT_TRUE(run_until([&] { return ended(server.process_id()); }));
  EXPECT_EQ(server.wait(), 0) << server.output();
  EXPECT_NE(server.output().find("DONE"), std::string::npos) << server.output();
  const std::vector<std::string> expected = {
      "\"quit -check\\n\"", "\"\\n\"",        "\"recall\\n\"", "\"quit -f\\n\"",
      "\"recall\\n\"",      "\"quit -f\\n\"", "\"\\n\"",       "\"recall\\n\"",
      "\"quit\\n\"",        "\"recall\\n\"",  "\"quit\\n\"",   "\"//e hunter2\\n\"",
  };
  EXPECT_EQ(received_lines(server.output()), expected) << server.output();
  EXPECT_EQ(server.output().find("//disconnect"), std::string::npos) << server.output();

  // Disconnected, File / Disconnect only says so.
  krel_menu_run(*frame->menu_frame(), menu_file_disconnect);
  EXPECT_NE(main_text().rfind("\nYou are not connected to the server.\n"), std::string::npos);
  for (wxDialog *d : {static_cast<wxDialog *>(dialogs->disconnect), static_cast<wxDialog *>(dialogs->pgm_exit)}) {
    EXPECT_FALSE(d->IsShown()) << d->GetTitle();
  }
}

// A line longer than one line to the server holds: the server gets its first 5998
// characters and the newline, and the player is told of the cut.
const char long_line_scenario[] =
    "timeout 60\n"
    "expect version\n"
    "send kvp key=login kvalue=Tester\n"
    "expect line\n"
    "expect line look\n"
    "close\n";

class long_lines_against_the_server : public quit_dialogs_against_the_server {
 protected:
  const char *scenario_text() const override { return long_line_scenario; }
};

TEST_F(long_lines_against_the_server, a_cut_line_is_told_to_the_player) {
  ASSERT_TRUE(run_until([&] { return frame->login_state() == 2; })) << main_text();
  const std::string paste(100000, 'p');
  frame->process_player_command(paste.c_str(), 1);
  frame->process_player_command("look", 1);
  const std::string notice =
      "That line was too long for the server: only its first 5998 of 100000 characters were sent.";
  const std::string shown = main_text();
  const size_t at = shown.find(notice);
  ASSERT_NE(at, std::string::npos) << shown.substr(shown.size() > 2000 ? shown.size() - 2000 : 0);
  // Once, right after the line's echo and before the next one.
  EXPECT_EQ(shown.find(notice, at + 1), std::string::npos);
  EXPECT_LT(shown.find(">" + paste + "<"), at);
  EXPECT_GT(shown.find(">look<"), at);
  frame->main_ansi_display()->refresh_display();
  pump_a_while();
  wxImage shot = grab_screen(frame->GetScreenRect());
  ASSERT_TRUE(shot.IsOk());
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(shot, artefact_path("long_line_cut.png")));
  EXPECT_TRUE(run_until([&] { return ended(server.process_id()); }));
  EXPECT_EQ(server.wait(), 0) << server.output();
  const std::vector<std::string> received = received_lines(server.output());
  ASSERT_EQ(received.size(), 2u) << server.output();
  EXPECT_EQ(received[1], "\"look\\n\"");
}

}  // namespace
