// The quit and disconnect dialogs on a plain frame with recording actions: which
// dialog each request raises in each connection and login state and what it does at
// once; what every button sends, with which echo, and that it hides its dialog without
// closing it; Cancel, Escape and the close box only hide; a raised dialog is centred on
// its frame wherever the frame stands. Nothing here runs modally.

#include "app/quit_dialogs.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <functional>
#include <string>
#include <vector>

#include "widgets/window_test_support.h"

namespace {

using calls = std::vector<std::string>;

class recording_actions : public krel_quit_dialog_actions {
 public:
  void send_command(const char *line, int32_t echo) override {
    made.push_back("send '" + std::string(line) + "' echo " + std::to_string(echo));
  }
  void disconnect() override { made.push_back("disconnect"); }
  void request_exit() override { made.push_back("exit"); }
  void report_not_connected() override { made.push_back("not connected"); }
  int is_connected() override { return connected; }
  int32_t login_state() override { return login; }

  int connected = 0;
  int32_t login = 0;
  calls made;
};

class quit_dialogs : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "dialog owner", wxPoint(60, 40), wxSize(700, 500));
    frame->Show(true);
    dialogs = new krel_quit_dialogs(frame, &actions);
    pump_a_while();
  }
  void TearDown() override {
    delete dialogs;
    frame->Destroy();
    pump_a_while();
  }

  // The one dialog shown, by title and button labels; "none" when none is.
  std::string shown() const {
    std::string out = "none";
    int count = 0;
    for (wxDialog *d : all()) {
      if (!d->IsShown()) continue;
      count++;
      out = std::string(d->GetTitle().utf8_str()) + " /";
      for (int id : {wxID_OK, wxID_NO, wxID_CANCEL}) {
        if (wxWindow *button = d->FindWindow(id)) out += " " + std::string(button->GetLabel().utf8_str());
      }
    }
    return count > 1 ? "several" : out;
  }
  std::vector<wxDialog *> all() const {
    return {dialogs->newbie_quit, dialogs->save_quit, dialogs->pgm_exit, dialogs->newbie_disconnect,
            dialogs->disconnect};
  }
  void hide_all() {
    for (wxDialog *d : all()) d->Hide();
  }
  static void click(wxDialog *dialog, int id) {
    wxWindow *button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }

  recording_actions actions;
  wxFrame *frame = nullptr;
  krel_quit_dialogs *dialogs = nullptr;
};

const char pgm_exit[] = "Logoff Warning / &Logoff &Exit Program &Cancel";
const char newbie_quit[] = "Quit Vellmora? / &Quit &Cancel";
const char save_quit[] = "Save and Leave Vellmora? / &Save and Quit &Cancel";
const char newbie_disconnect[] = "Disconnect Warning / &Disconnect &Cancel";
const char disconnect[] = "Disconnect Warning / &Logoff &Disconnect &Cancel";

struct decision_case {
  krel_exit_request request;
  int connected;
  int32_t login;
  std::string dialog;
  calls made;
};

TEST_F(quit_dialogs, each_request_raises_the_dialog_its_state_calls_for) {
  using enum krel_exit_request;
  const decision_case cases[] = {
      {program_exit, 1, 1, newbie_quit, {}},         {program_exit, 1, 2, pgm_exit, {"send 'quit -check' echo 0"}},
      {program_exit, 1, 0, "none", {"exit"}},        {program_exit, 1, 3, "none", {"exit"}},
      {program_exit, 0, 2, "none", {"exit"}},        {program_exit, 0, 1, "none", {"exit"}},
      {save_and_quit, 1, 1, newbie_quit, {}},        {save_and_quit, 1, 2, save_quit, {}},
      {save_and_quit, 1, 0, "none", {"exit"}},       {save_and_quit, 0, 2, "none", {"exit"}},
      {disconnect, 1, 1, newbie_disconnect, {}},     {disconnect, 1, 2, ::disconnect, {}},
      {disconnect, 1, 0, "none", {"disconnect"}},    {disconnect, 1, 3, "none", {"disconnect"}},
      {disconnect, 0, 2, "none", {"not connected"}}, {disconnect, 0, 0, "none", {"not connected"}},
  };
  for (const decision_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "request " << static_cast<int>(c.request) << " connected " << c.connected
                                    << " login " << c.login);
    hide_all();
    actions.made.clear();
    actions.connected = c.connected;
    actions.login = c.login;
    dialogs->request(c.request);
    EXPECT_EQ(shown(), c.dialog);
    EXPECT_EQ(actions.made, c.made);
  }
}

TEST_F(quit_dialogs, asking_again_while_open_checks_again_and_keeps_one_dialog) {
  actions.connected = 1;
  actions.login = 2;
  dialogs->request(krel_exit_request::program_exit);
  dialogs->request(krel_exit_request::program_exit);
  EXPECT_EQ(shown(), pgm_exit);
  EXPECT_EQ(actions.made, (calls{"send 'quit -check' echo 0", "send 'quit -check' echo 0"}));
}

TEST_F(quit_dialogs, every_button_acts_then_hides_its_dialog) {
  const calls logoff = {"send '' echo 0", "send 'recall' echo 0", "send 'quit -f' echo 0", "send 'recall' echo 0",
                        "send 'quit -f' echo 0"};
  const calls disconnect_logoff = {"send '' echo 0", "send 'recall' echo 0", "send 'quit' echo 0",
                                   "send 'recall' echo 0", "send 'quit' echo 1"};
  struct row {
    const char *label;
    std::function<wxDialog *()> dialog;
    int id;
    calls made;
  };
  const row rows[] = {
      {"newbie quit: quit", [&] { return dialogs->newbie_quit; }, wxID_OK, {"exit"}},
      {"newbie quit: cancel", [&] { return dialogs->newbie_quit; }, wxID_CANCEL, {}},
      {"save and quit: log off", [&] { return dialogs->save_quit; }, wxID_OK, logoff},
      {"save and quit: cancel", [&] { return dialogs->save_quit; }, wxID_CANCEL, {}},
      {"program exit: log off", [&] { return dialogs->pgm_exit; }, wxID_OK, logoff},
      {"program exit: exit", [&] { return dialogs->pgm_exit; }, wxID_NO, {"exit"}},
      {"program exit: cancel", [&] { return dialogs->pgm_exit; }, wxID_CANCEL, {}},
      {"newbie disconnect: disconnect", [&] { return dialogs->newbie_disconnect; }, wxID_OK, {"disconnect"}},
      {"newbie disconnect: cancel", [&] { return dialogs->newbie_disconnect; }, wxID_CANCEL, {}},
      {"disconnect: log off", [&] { return dialogs->disconnect; }, wxID_OK, disconnect_logoff},
      {"disconnect: disconnect", [&] { return dialogs->disconnect; }, wxID_NO, {"disconnect"}},
      {"disconnect: cancel", [&] { return dialogs->disconnect; }, wxID_CANCEL, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.label);
    wxDialog *dialog = r.dialog();
    dialogs->raise(dialog);
    pump_a_while();
    ASSERT_TRUE(dialog->IsShown());
    actions.made.clear();
    click(dialog, r.id);
    EXPECT_EQ(actions.made, r.made);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsBeingDeleted());
  }
}

TEST_F(quit_dialogs, escape_and_the_close_box_only_hide) {
  for (wxDialog *dialog : all()) {
    SCOPED_TRACE(std::string(dialog->GetTitle().utf8_str()));
    dialogs->raise(dialog);
    pump_a_while();
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(escape);
    EXPECT_FALSE(dialog->IsShown());

    dialogs->raise(dialog);
    pump_a_while();
    dialog->Close();
    pump_a_while();
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsBeingDeleted());
  }
  EXPECT_TRUE(actions.made.empty());
}

TEST_F(quit_dialogs, a_raised_dialog_is_centred_on_its_frame_wherever_it_stands) {
  for (const wxPoint at : {wxPoint(0, 0), wxPoint(300, 200), wxPoint(500, 20)}) {
    frame->Move(at);
    ASSERT_TRUE(pump_until([&] { return frame->GetPosition() == at; }));
    for (wxDialog *dialog : all()) {
      dialogs->raise(dialog);
      const wxRect owner = frame->GetRect();
      const wxRect placed = dialog->GetRect();
      EXPECT_EQ(placed.x, owner.x + (owner.width - placed.width) / 2);
      EXPECT_EQ(placed.y, owner.y + (owner.height - placed.height) / 2);
      EXPECT_TRUE(dialog->IsShown());
      dialog->Hide();
    }
  }
}

TEST_F(quit_dialogs, dialogs_carry_their_messages_and_are_not_modal) {
  struct look {
    wxDialog *dialog;
    const char *message;
  };
  const look looks[] = {
      {dialogs->newbie_quit,
       "Your new character is not yet fully created.\nIf you quit now, your work may be lost.\n\nAre you sure?"},
      {dialogs->save_quit, "Log off and save your character?"},
      {dialogs->pgm_exit, "You are currently connected to the game.\n\nLog off and save your character?"},
      {dialogs->newbie_disconnect, "If you disconnect now, your new character may be lost!\n\nAre you sure?"},
      {dialogs->disconnect,
       "You are currently connected to the game.\n\nIf possible, you should 'recall' and 'quit'\nto log off your "
       "character instead of disconnecting.\nOtherwise, your character may be stranded in\nthe game world without "
       "you controlling it.\n\nTo try to log off the game, click the 'Logoff' button.\nIf you really just want to "
       "disconnect, click 'Disconnect'."},
  };
  for (const look &l : looks) {
    std::string texts;
    for (wxWindow *child : l.dialog->GetChildren()) {
      if (auto *text = dynamic_cast<wxStaticText *>(child)) texts += std::string(text->GetLabel().utf8_str());
    }
    EXPECT_EQ(texts, l.message);
    EXPECT_EQ(l.dialog->GetName(), "dialog");
    EXPECT_EQ(l.dialog->GetParent(), frame);
    dialogs->raise(l.dialog);
    EXPECT_FALSE(l.dialog->IsModal());
    // The frame still takes input while a dialog is open.
    EXPECT_TRUE(frame->IsEnabled());
    l.dialog->Hide();
  }
}

}  // namespace
