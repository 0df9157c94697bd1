/*
 * Two text fields share the whole client area, and password_mode decides which of them is shown,
 * focused and read. Enter in either one reaches on_enter, which takes the text from the field in
 * use, empties that field and passes the line to the handler with its context. Each mode switch
 * carries the keyboard focus across only if the field being left had it.
 */
#include "app/krel_mw_input_stand_in.h"

#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"
#include "widgets/display_utils.h"

krel_mw_input_stand_in::krel_mw_input_stand_in(wxWindow *parent, const wxString &name, line_handler handler,
                                               void *context)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(100, 48), 0, name), handler(handler), context(context) {
  SetBackgroundColour(*wxBLACK);
  plain_field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  hidden_field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER | wxTE_PASSWORD);
  hidden_field->Hide();
  plain_field->Bind(wxEVT_TEXT_ENTER, &krel_mw_input_stand_in::on_enter, this);
  hidden_field->Bind(wxEVT_TEXT_ENTER, &krel_mw_input_stand_in::on_enter, this);
  Bind(wxEVT_SIZE, &krel_mw_input_stand_in::on_size, this);
}

void krel_mw_input_stand_in::switch_history(const char *name) {
  safe_strcpy(history_name, name ? name : "", sizeof history_name);
}

void krel_mw_input_stand_in::begin_password_mode() {
  if (password_mode) return;
  // Read before the field is hidden, because hiding a focused field can move the focus away.
  bool had_focus = plain_field->HasFocus();
  password_mode = 1;
  plain_field->Hide();
  hidden_field->Clear();
  hidden_field->Show();
  if (had_focus) hidden_field->SetFocus();
}

void krel_mw_input_stand_in::end_password_mode() {
  if (!password_mode) return;
  bool had_focus = hidden_field->HasFocus();
  password_mode = 0;
  // Nothing typed while hidden stays behind.
  hidden_field->Clear();
  hidden_field->Hide();
  plain_field->Show();
  if (had_focus) plain_field->SetFocus();
}

void krel_mw_input_stand_in::focus_line() {
  field()->SetFocus();
}

void krel_mw_input_stand_in::set_size(int x, int y, int w, int h) {
  // The floor of 1 also catches -1, which the toolkit reads as a default size and not as a length.
  SetSize(x, y, w < 1 ? 1 : w, h < 1 ? 1 : h);
}

void krel_mw_input_stand_in::on_size(wxSizeEvent &event) {
  wxSize size = GetClientSize();
  plain_field->SetSize(0, 0, size.x, size.y);
  hidden_field->SetSize(0, 0, size.x, size.y);
  event.Skip();
}

void krel_mw_input_stand_in::on_enter(wxCommandEvent &) {
  wxTextCtrl *source = field();
  // Taken before the handler runs: the handler may switch the mode, and the wipe below must follow
  // the mode the line was typed in.
  const int32_t was_hidden = password_mode;
  krel_string_buffer line;
  wxstring_append_ascii(source->GetValue(), &line);
  source->Clear();
  handler(context, line.text());
  // A hidden line is wiped from the buffer as well.
  if (was_hidden) line.clear_and_zero();
}
