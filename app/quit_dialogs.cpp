/*
 * Builds five small warning dialogs from constant tables of texts and turns their buttons into
 * calls on krel_quit_dialog_actions. Each constructor hands its look to one shared builder, and
 * the event tables at the end route the OK and NO buttons to the handlers. A handler either sends
 * a fixed list of game commands or asks for the disconnect or exit, then hides its dialog, which
 * stays alive to be raised again. The cancel buttons have no entry here and are left to the
 * toolkit's own handling.
 */
#include "app/quit_dialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/display_utils.h"

namespace {

// All that differs in appearance between the dialogs. The pointers refer to string literals, so
// they stay valid for the whole run.
struct dialog_look {
  const char *title;
  const char *message;
  // The ampersand in a button text marks the letter that follows as its keyboard shortcut.
  const char *affirmative;
  // Null: the dialog has no negative button.
  const char *negative;
  const char *cancel;
  // Border around the button row; 0 for none.
  int row_border;
};

const dialog_look newbie_quit_look = {
    "Quit Vellmora?",
    "Your new character is not yet fully created.\nIf you quit now, your work may be lost.\n\nAre you sure?",
    "&Quit",
    nullptr,
    "&Cancel",
    0,
};
const dialog_look save_quit_look = {
    "Save and Leave Vellmora?", "Log off and save your character?", "&Save and Quit", nullptr, "&Cancel", 10,
};
// The affirmative button is the logoff here and the negative one the exit, so the event table ties
// wxID_OK to logoff_handler and wxID_NO to quit_handler. Swapping the labels alone would make each
// button do the other's work.
const dialog_look pgm_exit_look = {
    "Logoff Warning", "You are currently connected to the game.\n\nLog off and save your character?",
    "&Logoff",        "&Exit Program",
    "&Cancel",        10,
};
const dialog_look newbie_disconnect_look = {
    "Disconnect Warning",
    "If you disconnect now, your new character may be lost!\n\nAre you sure?",
    "&Disconnect",
    nullptr,
    "&Cancel",
    0,
};
const dialog_look disconnect_look = {
    "Disconnect Warning",
    "You are currently connected to the game.\n\nIf possible, you should 'recall' and 'quit'\nto log off your "
    "character instead of disconnecting.\nOtherwise, your character may be stranded in\nthe game world without you "
    "controlling it.\n\nTo try to log off the game, click the 'Logoff' button.\nIf you really just want to "
    "disconnect, click 'Disconnect'.",
    "&Logoff",
    "&Disconnect",
    "&Cancel",
    0,
};

// One command with the echo flag that goes to send_command beside it.
struct dialog_line {
  const char *text;
  int32_t echo;
};

// Logs the character off in the game, twice in case the first attempt meets a prompt.
const dialog_line logoff_lines[] = {{"", 0}, {"recall", 0}, {"quit -f", 0}, {"recall", 0}, {"quit -f", 0}};
// The same with the game's ordinary quit, the last one shown to the player.
const dialog_line disconnect_logoff_lines[] = {{"", 0}, {"recall", 0}, {"quit", 0}, {"recall", 0}, {"quit", 1}};

// Stacks the message above the button row. The dialog must already have been created, since the
// controls become its children; it then owns them and the sizer, so nothing is deleted here.
void build(wxDialog *dialog, const dialog_look &look) {
  wxBoxSizer *sizer = new wxBoxSizer(wxVERTICAL);
  wxStaticText *message =
      new wxStaticText(dialog, wxID_ANY, look.message, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  sizer->Add(message, 0, wxALIGN_CENTER | wxALL, 10);
  wxStdDialogButtonSizer *row = new wxStdDialogButtonSizer();
  // The ids matter more than the labels: the event tables match on wxID_OK and wxID_NO, whatever
  // text the look puts on the button.
  row->SetAffirmativeButton(new wxButton(dialog, wxID_OK, look.affirmative));
  if (look.negative) row->SetNegativeButton(new wxButton(dialog, wxID_NO, look.negative));
  row->SetCancelButton(new wxButton(dialog, wxID_CANCEL, look.cancel));
  // Realize puts the buttons into the row in the platform's usual order, so it has to come after
  // the last of them is set.
  row->Realize();
  sizer->Add(row, 0, wxALIGN_CENTER | (look.row_border ? wxALL : 0), look.row_border);
  dialog->SetSizer(sizer);
  // Fits the dialog to its contents and makes that its smallest size, which needs the finished
  // sizer.
  sizer->SetSizeHints(dialog);
}

// The array's length is deduced from its type, so a list can grow or shrink without a count to
// keep in step. The lines go out in array order, one send_command call each.
template <size_t n>
void send_lines(krel_quit_dialog_actions *actions, const dialog_line (&lines)[n]) {
  for (const dialog_line &line : lines) actions->send_command(line.text, line.echo);
}

// Traces a button press, from debug level 2 upwards.
void log_handler(const char *name) {
  if (krel_debug_level > 1) krel_log_printf("%s()\n", name);
}

// Second half of a two-step construction: the dialog classes start from wxDialog's default
// constructor, and Create makes the actual window. It must run before build, which needs a parent
// for the controls. Nothing is shown yet.
wxDialog *make_base(wxDialog *dialog, wxWindow *parent, wxWindowID id, const dialog_look &look) {
  dialog->Create(parent, id, look.title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog");
  build(dialog, look);
  return dialog;
}

}  // namespace

// The actions pointer is kept, not owned, and must stay valid for as long as a button can be
// pressed. The same holds for the other four dialogs.
krel_newbie_quit_dialog::krel_newbie_quit_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions)
    : actions(actions) {
  make_base(this, parent, id, newbie_quit_look);
}

void krel_newbie_quit_dialog::quit_handler(wxCommandEvent &) {
  log_handler("krel_newbie_quit_dialog::quit_handler");
  actions->request_exit();
  Show(false);
}

krel_save_quit_dialog::krel_save_quit_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions)
    : actions(actions) {
  make_base(this, parent, id, save_quit_look);
}

// Only sends the commands: neither disconnect nor request_exit is called here, so what follows
// depends on the game's answer to them.
void krel_save_quit_dialog::logoff_handler(wxCommandEvent &) {
  log_handler("krel_save_quit_dialog::logoff_handler");
  send_lines(actions, logoff_lines);
  Show(false);
}

krel_pgm_exit_dialog::krel_pgm_exit_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions)
    : actions(actions) {
  make_base(this, parent, id, pgm_exit_look);
}

void krel_pgm_exit_dialog::quit_handler(wxCommandEvent &) {
  log_handler("krel_pgm_exit_dialog::quit_handler");
  actions->request_exit();
  Show(false);
}

// Sends the same five lines as the save and quit dialog, all with echo 0.
void krel_pgm_exit_dialog::logoff_handler(wxCommandEvent &) {
  log_handler("krel_pgm_exit_dialog::logoff_handler");
  send_lines(actions, logoff_lines);
  Show(false);
}

krel_newbie_disconnect_dialog::krel_newbie_disconnect_dialog(wxWindow *parent, wxWindowID id,
                                                             krel_quit_dialog_actions *actions)
    : actions(actions) {
  make_base(this, parent, id, newbie_disconnect_look);
}

void krel_newbie_disconnect_dialog::disconnect_handler(wxCommandEvent &) {
  log_handler("krel_newbie_disconnect_dialog::disconnect_handler");
  actions->disconnect();
  Show(false);
}

krel_disconnect_dialog::krel_disconnect_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions)
    : actions(actions) {
  make_base(this, parent, id, disconnect_look);
}

void krel_disconnect_dialog::disconnect_handler(wxCommandEvent &) {
  log_handler("krel_disconnect_dialog::disconnect_handler");
  actions->disconnect();
  Show(false);
}

// Uses the list with plain "quit" in place of "quit -f". Its fifth line has echo 1, the other four
// 0.
void krel_disconnect_dialog::logoff_handler(wxCommandEvent &) {
  log_handler("krel_disconnect_dialog::logoff_handler");
  send_lines(actions, disconnect_logoff_lines);
  Show(false);
}

// The initialisers run in the order the members are declared, so the frame member is set last; the
// dialogs are given the parameter of the same name instead. As children of the frame they are
// destroyed with it, which is why this class deletes none of them, and its pointers must not be
// used after that.
krel_quit_dialogs::krel_quit_dialogs(wxWindow *frame, krel_quit_dialog_actions *actions)
    : newbie_quit(new krel_newbie_quit_dialog(frame, wxID_ANY, actions)),
      save_quit(new krel_save_quit_dialog(frame, wxID_ANY, actions)),
      pgm_exit(new krel_pgm_exit_dialog(frame, wxID_ANY, actions)),
      newbie_disconnect(new krel_newbie_disconnect_dialog(frame, wxID_ANY, actions)),
      disconnect(new krel_disconnect_dialog(frame, wxID_ANY, actions)),
      frame(frame) {}

// Takes the base type so that one call serves all five dialogs.
void krel_quit_dialogs::raise(wxDialog *dialog) {
  center_window_on_parent(frame, dialog);
}

// The event tables stay one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_newbie_quit_dialog, wxDialog)
  EVT_BUTTON(wxID_OK, krel_newbie_quit_dialog::quit_handler)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(krel_save_quit_dialog, wxDialog)
  EVT_BUTTON(wxID_OK, krel_save_quit_dialog::logoff_handler)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(krel_pgm_exit_dialog, wxDialog)
  EVT_BUTTON(wxID_NO, krel_pgm_exit_dialog::quit_handler)
  EVT_BUTTON(wxID_OK, krel_pgm_exit_dialog::logoff_handler)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(krel_newbie_disconnect_dialog, wxDialog)
  EVT_BUTTON(wxID_OK, krel_newbie_disconnect_dialog::disconnect_handler)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(krel_disconnect_dialog, wxDialog)
  EVT_BUTTON(wxID_NO, krel_disconnect_dialog::disconnect_handler)
  EVT_BUTTON(wxID_OK, krel_disconnect_dialog::logoff_handler)
wxEND_EVENT_TABLE()
    // clang-format on
