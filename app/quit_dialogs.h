#pragma once
// The quit and disconnect dialogs. Leaving while a character is in the game world is
// risky: a character that is simply disconnected stays in the world, and one that is
// still being created is lost. So before the client quits or disconnects while
// connected it asks with one of five small dialogs, whose buttons either log the
// character off with the game's own commands or go ahead. The dialogs are shown, never
// run modally: the game text keeps flowing while one is open, and a button acts on the
// situation at the moment it is pressed (a line typed while disconnected follows the
// offline rules). Cancel, Escape and the close box only hide a dialog.
//
// Which dialog a request raises is the menu handlers' decision (menu_handlers.h). The
// dialogs reach the frame through krel_quit_dialog_actions, so they can be driven
// without one. Main thread only.

#include <wx/dialog.h>

#include <cstdint>

// What the dialogs need of the main frame.
class krel_quit_dialog_actions {
 public:
  virtual ~krel_quit_dialog_actions() = default;

  // A line the client composed, through the frame's command processor as if typed;
  // echo 0 keeps it out of the main display.
  virtual void send_command(const char *line, int32_t echo) = 0;
  // What the client command "//disconnect" does, whatever mode the command line is in.
  virtual void disconnect() = 0;
  // The program's end after the frame's countdown.
  virtual void request_exit() = 0;
};

class krel_newbie_quit_dialog : public wxDialog {
 public:
  krel_newbie_quit_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions);
  void quit_handler(wxCommandEvent &event);

 private:
  krel_quit_dialog_actions *actions;
  wxDECLARE_EVENT_TABLE();
};

class krel_save_quit_dialog : public wxDialog {
 public:
  krel_save_quit_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions);
  void logoff_handler(wxCommandEvent &event);

 private:
  krel_quit_dialog_actions *actions;
  wxDECLARE_EVENT_TABLE();
};

class krel_pgm_exit_dialog : public wxDialog {
 public:
  krel_pgm_exit_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions);
  void quit_handler(wxCommandEvent &event);
  void logoff_handler(wxCommandEvent &event);

 private:
  krel_quit_dialog_actions *actions;
  wxDECLARE_EVENT_TABLE();
};

class krel_newbie_disconnect_dialog : public wxDialog {
 public:
  krel_newbie_disconnect_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions);
  void disconnect_handler(wxCommandEvent &event);

 private:
  krel_quit_dialog_actions *actions;
  wxDECLARE_EVENT_TABLE();
};

class krel_disconnect_dialog : public wxDialog {
 public:
  krel_disconnect_dialog(wxWindow *parent, wxWindowID id, krel_quit_dialog_actions *actions);
  void disconnect_handler(wxCommandEvent &event);
  void logoff_handler(wxCommandEvent &event);

 private:
  krel_quit_dialog_actions *actions;
  wxDECLARE_EVENT_TABLE();
};

// The frame's five dialogs, made hidden once as its children (in the order below).
class krel_quit_dialogs {
 public:
  krel_quit_dialogs(wxWindow *frame, krel_quit_dialog_actions *actions);
  krel_quit_dialogs(const krel_quit_dialogs &) = delete;
  krel_quit_dialogs &operator=(const krel_quit_dialogs &) = delete;

  // Centres the dialog over the frame and shows it; one already shown comes to the front.
  void raise(wxDialog *dialog);

  krel_newbie_quit_dialog *newbie_quit;
  krel_save_quit_dialog *save_quit;
  krel_pgm_exit_dialog *pgm_exit;
  krel_newbie_disconnect_dialog *newbie_disconnect;
  krel_disconnect_dialog *disconnect;

 private:
  wxWindow *frame;
};
