#pragma once
// The main frame's command line until the owner-drawn input window takes its place: a
// single-line toolkit text field that hands each line to the frame when Enter is
// pressed, folded to ASCII, as a line the player typed. In password mode a second,
// masked field takes the keys, so hidden input is never shown. History sets are only
// named here. Main thread only.

#include <wx/textctrl.h>
#include <wx/window.h>

#include <cstdint>

#include "client/widget_services.h"

class krel_mw_input_stand_in : public wxWindow, public krel_command_line_input_services {
 public:
  // line_handler gets every entered line and the echo flag 1.
  using line_handler = void (*)(void *context, const char *line);

  krel_mw_input_stand_in(wxWindow *parent, const wxString &name, line_handler handler, void *context);

  void switch_history(const char *name) override;
  void begin_password_mode();
  void end_password_mode();
  // 0 while in password mode: nothing typed may be echoed, logged or matched.
  int echo_allowed() const { return !password_mode; }
  // The keyboard focus to the field in use.
  void focus_line();
  void set_size(int x, int y, int w, int h);

  // The name of the current history set.
  char history_name[64] = "disconnected";

 private:
  void on_enter(wxCommandEvent &event);
  void on_size(wxSizeEvent &event);
  wxTextCtrl *field() const { return password_mode ? hidden_field : plain_field; }

  wxTextCtrl *plain_field;
  wxTextCtrl *hidden_field;
  int32_t password_mode = 0;
  line_handler handler;
  void *context;
};
