// The server's pop-up windows in the main frame against the project's test server: the
// Popups menu's entries (ids from 96, newest first, "Not Connected" gone and back), the
// lines sent when a window opens (the open line, then the window's command, never a
// client command), text diverted and appended into windows, a disconnection while text
// is diverted into a window (the output returns to the main display before the windows
// go), and the windows' places kept through the character's settings file into the next
// connection. The frame runs in the test program; its tick drives the connection.

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_dialogs.h"
#include "app/krel_mw_popups.h"
#include "app/quit_dialogs.h"
#include "client/wendle_rpc_messages.pb.h"
#include "gui_support/picture_file.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/popup_button.h"
#include "panels/popup_manager.h"
#include "panels/popup_window.h"
#include "runtime/report.h"
#include "support/log_capture.h"
#include "support/test_server_program.h"
#include "widgets/wendle_ansi_window.h"
#include "widgets/window_test_support.h"

namespace {

std::string text_of(const krel_ansi_display *view) {
  std::string text;
  view->store.for_each_source_run(
      [&](const krel_text_piece &piece, int32_t) { text.append(piece.text, piece.length); });
  return text;
}

// Lets the frame's tick run until done() holds, at most 30 seconds.
bool run_until(const std::function<bool()> &done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    wxTheApp->Yield(true);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first connection: two windows (one reached through the menu only, whose command
// names a client command), opened by the player; text diverted and appended into them;
// then the connection ends while text is diverted.
const char first_scenario[] =
    "timeout 30\n"
    "expect version\n"
    "send kvp key=login kvalue=Tester\n"
    "send popup_window_create name=who display_name=\"Who is online\" columns=34 rows=6 command=\"who -all\"\n"
    "send popup_window_create name=notes display_name=\"Notes & lists\" columns=30 rows=4 "
    "command=\"//debuglevel 9\" options=menuonly\n"
    "expect line \"wendlewindow open who\"\n"
    "expect line \"who -all\"\n"
    "expect line \"wendlewindow open notes\"\n"
    "expect line marker\n"
    "text \";sdivert;who;edivert;\\e[1m\\e[32mAlice\\e[0m the healer\\r\\nBob the smith\\r\\nCora the "
    "scout\\r\\n;tundivert;\"\n"
    "text \";sappend;notes;eappend;\\e[1m\\e[33mRemember:\\e[0m buy rope.\\r\\n;tunappend;In the main "
    "display.\\r\\n\"\n"
    "expect line shot\n"
    "text \";sdivert;who;edivert;Half of a list\\r\\n\"\n"
    "expect line diverted\n"
    "close\n";

// The next connection: another character first (which saves and lets go of Tester's
// record), then Tester again, whose record now comes from the file.
const char second_scenario[] =
    "timeout 30\n"
    "expect version\n"
    "send kvp key=login kvalue=Other\n"
    "send kvp key=login kvalue=Tester\n"
    "send popup_window_create name=who display_name=\"Who is online\" columns=34 rows=6 command=who\n"
    "expect line done\n"
    "close\n";

class popups_in_frame : public testing::Test {
 protected:
  void SetUp() override {
    use_shared_key_set(&keys);
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VELLMORA_GAME_HOST", "localhost", 1);
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
    ASSERT_EQ(krel_client_cd_to_config_directory("Vellmora", nullptr), 1);
    saved_level = krel_debug_level;
  }
  void TearDown() override {
    if (frame) {
      frame->Destroy();
      pump_a_while();
    }
    krel_debug_level = saved_level;
    ASSERT_EQ(chdir(saved_directory), 0);
  }

  void start_frame(int port) {
    setenv("VELLMORA_GAME_PORT", std::to_string(port).c_str(), 1);
    frame = new krel_mw(krel_main_frame_title, wxPoint(0, 0), wxSize(984, 728));
    // The menu bar as it is before any connection, when the frame has none of its own.
    if (!frame->GetMenuBar()) {
      wxMenuBar *bar = new wxMenuBar;
      bar->Append(new wxMenu, "&File");
      wxMenu *popups = new wxMenu;
      popups->Append(krel_popup_menu_not_connected_id, "Not Connected");
      bar->Append(popups, krel_popup_menu_title);
      popups->Enable(krel_popup_menu_not_connected_id, false);
      frame->SetMenuBar(bar);
    }
    frame->Show(true);
  }

  krel_popup_manager *manager() { return frame->popups()->manager(); }
  wxMenu *popups_menu() {
    wxMenuBar *bar = frame->GetMenuBar();
    return bar->GetMenu(bar->FindMenu(krel_popup_menu_title));
  }
  krel_popup_window *window_of(const char *name) {
    krel_popup_button *button = manager()->find_button(name);
    return button ? button->get_window() : nullptr;
  }
  void menu_command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }

  std::string keys;
  scratch_directory scratch;
  peer_program server;
  krel_mw *frame = nullptr;
  char saved_directory[4096] = {};
  int saved_level = 0;
};

TEST_F(popups_in_frame, windows_open_fill_survive_a_disconnection_and_come_back_in_place) {
  ASSERT_TRUE(start_test_server(&server, scratch, keys, first_scenario)) << server.output();
  start_frame(server.port());
  ASSERT_TRUE(run_until([&] { return manager()->window_count() == 2; })) << server.output();

  // Ids from 96, the newest first, then the separator and the reset entry.
  wxMenu *menu = popups_menu();
  ASSERT_EQ(menu->GetMenuItemCount(), 4u);
  EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), 97);
  EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), "notes");
  EXPECT_EQ(menu->FindItemByPosition(1)->GetId(), 96);
  EXPECT_TRUE(menu->FindItemByPosition(2)->IsSeparator());
  EXPECT_EQ(menu->FindItemByPosition(3)->GetId(), krel_popup_menu_reset_positions_id);
  EXPECT_EQ(menu->FindItem(krel_popup_menu_not_connected_id), nullptr);

  // The menu entry opens "who"; Control+2 the menu-only "notes", whose command names a
  // client command: not run, not sent.
  krel_debug_level = 3;
  menu_command(96);
  EXPECT_TRUE(window_of("who")->IsShown());
  EXPECT_TRUE(menu->IsChecked(96));
  frame->toggle_popup_button(2);
  EXPECT_TRUE(window_of("notes")->IsShown());
  EXPECT_EQ(krel_debug_level, 3);
  frame->process_player_command("marker", 0);

  krel_ansi_display *who = window_of("who")->get_display();
  krel_ansi_display *notes = window_of("notes")->get_display();
  ASSERT_TRUE(run_until([&] {
    return text_of(who).find("Cora the scout") != std::string::npos &&
           text_of(frame->main_ansi_display()).find("In the main display.") != std::string::npos;
  })) << server.output();
  EXPECT_NE(text_of(notes).find("buy rope."), std::string::npos);
  EXPECT_EQ(text_of(frame->main_ansi_display()).find("Bob the smith"), std::string::npos);

  // The player moves and sizes the windows.
  window_of("who")->SetSize(620, 90, 330, 170);
  window_of("notes")->SetSize(600, 330, 300, 110);
  pump_a_while();
  const wxRect who_rect = window_of("who")->GetRect();
  wxImage shot = grab_screen(wxRect(0, 0, 1000, 760));
  wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(shot, artefact_path("popups_open.png")));
  // The same with the log-off question over them (modeless: the windows keep working).
  krel_quit_dialogs *dialogs = krel_mw_quit_dialogs(frame);
  dialogs->raise(dialogs->pgm_exit);
  ASSERT_TRUE(run_until([&] { return dialogs->pgm_exit->IsShown(); }));
  pump_a_while();
  EXPECT_TRUE(save_png(grab_screen(wxRect(0, 0, 1000, 760)), artefact_path("popups_and_dialog_open.png")));
  dialogs->pgm_exit->Hide();
  pump_a_while();
  frame->process_player_command("shot", 0);

  // Text is diverted into "who" when the connection ends.
  ASSERT_TRUE(run_until([&] { return frame->output_target() == who; })) << server.output();
  frame->process_player_command("diverted", 0);
  ASSERT_TRUE(run_until([&] { return manager()->window_count() == 0; })) << server.output();
  EXPECT_EQ(server.wait(), 0) << server.output();

  EXPECT_EQ(frame->output_target(), static_cast<krel_ansi_display *>(frame->main_ansi_display()));
  frame->display_rx_text("after the end", 13);
  EXPECT_NE(text_of(frame->main_ansi_display()).find("after the end"), std::string::npos);
  menu = popups_menu();
  ASSERT_EQ(menu->GetMenuItemCount(), 1u);
  EXPECT_FALSE(menu->IsEnabled(krel_popup_menu_not_connected_id));

  // The places were kept in the character's settings.
  popup_window_geometry kept;
  DConfig::GetPopupWindowGeometry(&kept, "who");
  EXPECT_EQ(wxRect(kept.x, kept.y, kept.width, kept.height), who_rect);

  // The next connection: the record goes through the file and the window comes back.
  peer_program second;
  ASSERT_TRUE(start_test_server(&second, scratch, keys, second_scenario)) << second.output();
  frame->connect(second.port());
  ASSERT_TRUE(run_until([&] { return window_of("who") != nullptr; })) << second.output();
  const std::string file = file_text(std::string(krel_client_get_config_directory()) + "/char_configs/Tester.cfg");
  EXPECT_NE(file.find("<name>who</name>"), std::string::npos) << file;
  EXPECT_NE(file.find("<x>" + std::to_string(who_rect.x) + "</x>"), std::string::npos) << file;
  EXPECT_EQ(window_of("who")->GetRect(), who_rect);
  EXPECT_FALSE(window_of("who")->IsShown());
  frame->process_player_command("done", 0);
  // The frame's tick writes the line out; the scenario then closes.
  ASSERT_TRUE(run_until([&] { return !frame->is_connected(); })) << second.output();
  EXPECT_EQ(second.wait(), 0) << second.output();
}

}  // namespace

namespace {

wendle_rpc::popup_window popup_message(const std::string &name) {
  wendle_rpc::popup_window m;
  m.set_name(name);
  m.set_display_name("Title of " + name);
  m.set_columns(20);
  m.set_rows(4);
  return m;
}

// The frame without a connection (no key directory: the first attempt stops at once),
// fed the pop-up messages directly.
class popups_menu : public testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VELLMORA_KEY_DIR", scratch.file("no-keys").c_str(), 1);
    setenv("VELLMORA_GAME_PORT", "1", 1);
    saved_level = krel_debug_level;
    frame = new krel_mw(krel_main_frame_title, wxPoint(0, 0), wxSize(984, 728));
    if (!frame->GetMenuBar()) {
      wxMenuBar *bar = new wxMenuBar;
      bar->Append(new wxMenu, "&File");
      wxMenu *popups = new wxMenu;
      popups->Append(krel_popup_menu_not_connected_id, "Not Connected");
      bar->Append(popups, krel_popup_menu_title);
      bar->Append(new wxMenu, "&Maps");
      frame->SetMenuBar(bar);
    }
    frame->Show(true);
    pump_a_while();
    // The frame's first connection attempt follows its first paint.
    ASSERT_TRUE(pump_until([&] { return !frame->start_pending(); }));
  }
  void TearDown() override {
    frame->Destroy();
    pump_a_while();
    krel_debug_level = saved_level;
  }

  krel_popup_manager *manager() { return frame->popups()->manager(); }
  wxMenu *menu() {
    wxMenuBar *bar = frame->GetMenuBar();
    return bar->GetMenu(bar->FindMenu(krel_popup_menu_title));
  }
  krel_popup_window *window_of(const std::string &name) {
    krel_popup_button *button = manager()->find_button(name.c_str());
    return button ? button->get_window() : nullptr;
  }
  void menu_command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }

  scratch_directory scratch;
  krel_mw *frame = nullptr;
  int saved_level = 0;
};

TEST_F(popups_menu, sixteen_entries_newest_first_and_the_seventeenth_window_by_its_button_only) {
  log_capture log;
  krel_debug_level = 3;
  for (int i = 0; i < 17; i++) frame->process_rx_popup_window_create(popup_message("p" + std::to_string(i)));
  EXPECT_NE(log.text().find("krel_mw::add_popup_menu_item : too many popup windows!\n"), std::string::npos);
  EXPECT_EQ(frame->popups()->menu_count(), 16);
  ASSERT_EQ(menu()->GetMenuItemCount(), 18u);
  for (int position = 0; position < 16; position++) {
    const wxMenuItem *item = menu()->FindItemByPosition(position);
    EXPECT_EQ(item->GetId(), 111 - position);
    EXPECT_EQ(item->GetItemLabelText(), "p" + std::to_string(15 - position));
    EXPECT_TRUE(item->IsCheckable());
  }
  EXPECT_TRUE(menu()->FindItemByPosition(16)->IsSeparator());
  EXPECT_EQ(menu()->FindItemByPosition(17)->GetItemLabel(), "&Reset Window Positions");
  EXPECT_NE(window_of("p16"), nullptr);
  EXPECT_TRUE(manager()->find_button("p16")->IsShown());

  // A reset puts back the one disabled entry, in the same place and under the same title.
  const int position = frame->GetMenuBar()->FindMenu(krel_popup_menu_title);
  frame->popup_manager()->reset();
  EXPECT_EQ(frame->GetMenuBar()->FindMenu(krel_popup_menu_title), position);
  EXPECT_EQ(frame->GetMenuBar()->GetMenuLabel(position), krel_popup_menu_title);
  ASSERT_EQ(menu()->GetMenuItemCount(), 1u);
  EXPECT_EQ(menu()->FindItemByPosition(0)->GetItemLabelText(), "Not Connected");
  EXPECT_FALSE(menu()->IsEnabled(krel_popup_menu_not_connected_id));
  EXPECT_EQ(frame->popups()->menu_count(), 0);
  // The next connection counts from 96 again.
  frame->process_rx_popup_window_create(popup_message("again"));
  EXPECT_EQ(menu()->FindItemByPosition(0)->GetId(), 96);
}

TEST_F(popups_menu, each_entry_toggles_the_window_whose_name_it_carries_and_shows_its_state) {
  frame->process_rx_popup_window_create(popup_message("fish & chips"));
  wendle_rpc::popup_window hidden = popup_message("map");
  hidden.set_options("menuonly");
  frame->process_rx_popup_window_create(hidden);
  // The name is shown as it is, not read for a mnemonic.
  EXPECT_EQ(menu()->GetLabelText(96), "fish & chips");

  menu_command(97);
  EXPECT_TRUE(window_of("map")->IsShown());
  EXPECT_FALSE(window_of("fish & chips")->IsShown());
  EXPECT_TRUE(menu()->IsChecked(97));
  menu_command(96);
  EXPECT_TRUE(window_of("fish & chips")->IsShown());
  EXPECT_TRUE(menu()->IsChecked(96));

  // The close box unticks the entry.
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, window_of("map")->GetId());
  close.SetCanVeto(true);
  close.SetEventObject(window_of("map"));
  window_of("map")->ProcessWindowEvent(close);
  EXPECT_FALSE(window_of("map")->IsShown());
  EXPECT_FALSE(menu()->IsChecked(97));
}

TEST_F(popups_menu, control_digits_work_only_while_logged_in) {
  frame->process_rx_popup_window_create(popup_message("who"));
  frame->toggle_popup_button(1);
  EXPECT_FALSE(window_of("who")->IsShown());
  frame->set_login_state(2);
  frame->toggle_popup_button(1);
  EXPECT_TRUE(window_of("who")->IsShown());
}

TEST_F(popups_menu, reset_window_positions_and_the_autosave_go_through_the_settings) {
  frame->process_rx_popup_window_create(popup_message("who"));
  window_of("who")->SetSize(500, 400, 333, 222);
  wxTimer save_timer;
  wxTimerEvent tick(save_timer);
  frame->autosave_timer(tick);
  popup_window_geometry kept;
  DConfig::GetPopupWindowGeometry(&kept, "who");
  EXPECT_EQ(wxRect(kept.x, kept.y, kept.width, kept.height), wxRect(500, 400, 333, 222));

  menu_command(krel_popup_menu_reset_positions_id);
  EXPECT_EQ(window_of("who")->GetPosition(), wxPoint(48, 48));
  int cw = 0, ch = 0;
  window_of("who")->get_display()->get_cell_size(&cw, &ch);
  EXPECT_EQ(window_of("who")->GetClientSize(), wxSize(20 * cw, 4 * ch + ch / 2));
  DConfig::GetPopupWindowGeometry(&kept, "who");
  EXPECT_EQ(kept.width, 0);
}

}  // namespace
