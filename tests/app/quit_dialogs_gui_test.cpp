// The quit and disconnect dialogs on a plain frame with recording actions: what every
// button sends, with which echo, and that it hides its dialog without closing it;
// Cancel, Escape and the close box only hide; a raised dialog is centred on its frame
// wherever the frame stands, and raising it again keeps the one dialog. Nothing here
// runs modally. (Which dialog a request raises is the menu handlers' table.)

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

// Writes each call down as one string, so a single vector comparison checks which calls came,
// their order, the exact text sent and the echo flag.
class recording_actions : public krel_quit_dialog_actions {
 public:
  void send_command(const char *line, int32_t echo) override {
    made.push_back("send '" + std::string(line) + "' echo " + std::to_string(echo));
  }
  void disconnect() override { made.push_back("disconnect"); }
  void request_exit() override { made.push_back("exit"); }

  calls made;
};

// The dialogs hold the address of actions and have the frame as parent. So actions is a member,
// which outlives TearDown, and the dialogs are deleted before the frame.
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
    // Destroy only queues a top-level window for deletion; the pump lets that happen before the
    // next test makes its own frame.
    frame->Destroy();
    pump_a_while();
  }

  // The one dialog shown, by title and button labels; "none" when none is.
  std::string shown() const {
    // Buttons are looked up in the fixed order OK, No, Cancel, and an id the dialog lacks is
    // skipped. Labels keep their mnemonic marks, so the program-exit dialog reads "Logoff Warning
    // / &Logoff &Exit Program &Cancel". With two or more dialogs up the text would describe just
    // the last, so "several" is returned instead.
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
  // Hands the button a made-up click event and processes it at once, so the dialog's handler has
  // finished when this returns and no mouse or focus is needed. A missing button fails the test
  // but leaves only this helper, not the test that called it.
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

TEST_F(quit_dialogs, raising_twice_keeps_one_dialog_in_front) {
  dialogs->raise(dialogs->pgm_exit);
  pump_a_while();
  // The second raise meets a dialog that is already on the screen, which must stay up and send
  // nothing.
  dialogs->raise(dialogs->pgm_exit);
  pump_a_while();
  EXPECT_EQ(shown(), "Logoff Warning / &Logoff &Exit Program &Cancel");
  EXPECT_TRUE(actions.made.empty());
}

TEST_F(quit_dialogs, every_button_acts_then_hides_its_dialog) {
  // The log-off sequence shared by two dialogs: an empty line, then "recall" and "quit -f" twice
  // over, none of them echoed.
  const calls logoff = {"send '' echo 0", "send 'recall' echo 0", "send 'quit -f' echo 0", "send 'recall' echo 0",
                        "send 'quit -f' echo 0"};
  // The disconnect dialog differs in two ways: it sends plain "quit", and its last line has echo
  // 1.
  const calls disconnect_logoff = {"send '' echo 0", "send 'recall' echo 0", "send 'quit' echo 0",
                                   "send 'recall' echo 0", "send 'quit' echo 1"};
  struct row {
    const char *label;
    std::function<wxDialog *()> dialog;
    // wxID_NO is the second action where a dialog has one: Exit in pgm_exit, Disconnect in
    // disconnect.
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
    // Cleared between raise and click, so the comparison holds just what this click did and
    // nothing from the row before. An empty list in a Cancel row therefore means that no action
    // was called.
    actions.made.clear();
    click(dialog, r.id);
    EXPECT_EQ(actions.made, r.made);
    EXPECT_FALSE(dialog->IsShown());
    // Hiding must not destroy the dialog: its pointer stays in use, and the next row often raises
    // the same one again.
    EXPECT_FALSE(dialog->IsBeingDeleted());
  }
}

TEST_F(quit_dialogs, escape_and_the_close_box_only_hide) {
  for (wxDialog *dialog : all()) {
    SCOPED_TRACE(std::string(dialog->GetTitle().utf8_str()));
    dialogs->raise(dialog);
    pump_a_while();
    // wxWidgets offers a key to the top-level window as wxEVT_CHAR_HOOK before ordinary key
    // handling, so Escape is tested there, whichever child has the focus.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(escape);
    EXPECT_FALSE(dialog->IsShown());

    // Escape has just hidden the dialog, so it is raised again to give the close box a visible one
    // to act on.
    dialogs->raise(dialog);
    pump_a_while();
    dialog->Close();
    pump_a_while();
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(dialog->IsBeingDeleted());
  }
  // Nothing clears the record in the loop, so this one check covers both ways out of all five
  // dialogs.
  EXPECT_TRUE(actions.made.empty());
}

TEST_F(quit_dialogs, a_raised_dialog_is_centred_on_its_frame_wherever_it_stands) {
  for (const wxPoint at : {wxPoint(0, 0), wxPoint(300, 200), wxPoint(500, 20)}) {
    frame->Move(at);
    // A window manager may carry out a move later, so the test waits until the frame reports the
    // new place; otherwise the dialog could be compared with a stale position.
    ASSERT_TRUE(pump_until([&] { return frame->GetPosition() == at; }));
    for (wxDialog *dialog : all()) {
      dialogs->raise(dialog);
      // Read straight after raise, with no pump between, so raise itself must have placed the
      // dialog.
      const wxRect owner = frame->GetRect();
      const wxRect placed = dialog->GetRect();
      // Half the spare width goes on the left, rounded down: with an owner 700 wide at x 300, a
      // dialog 301 wide belongs at 300 + 399 / 2 = 499.
      EXPECT_EQ(placed.x, owner.x + (owner.width - placed.width) / 2);
      EXPECT_EQ(placed.y, owner.y + (owner.height - placed.height) / 2);
      EXPECT_TRUE(dialog->IsShown());
      // Hidden again so that the next frame position starts with a fresh raise.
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
    // The labels of all direct static-text children are joined without a separator, so a stray
    // extra text fails the comparison as surely as a wrong message.
    std::string texts;
    for (wxWindow *child : l.dialog->GetChildren()) {
      if (auto *text = dynamic_cast<wxStaticText *>(child)) texts += std::string(text->GetLabel().utf8_str());
    }
    EXPECT_EQ(texts, l.message);
    EXPECT_EQ(l.dialog->GetName(), "dialog");
    EXPECT_EQ(l.dialog->GetParent(), frame);
    dialogs->raise(l.dialog);
    // A modal dialog would block its caller until dismissed and disable the frame, so the two
    // checks go together.
    EXPECT_FALSE(l.dialog->IsModal());
    // The frame still takes input while a dialog is open.
    EXPECT_TRUE(frame->IsEnabled());
    l.dialog->Hide();
  }
}

}  // namespace
