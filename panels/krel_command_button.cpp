/*
 * Stores a command beside the button's label and sends it on a click. setup replaces label,
 * command, tool tip and enabled state together, and clear is setup with nothing in it. Clicks
 * reach clicked by two roads, the button event and, for a disabled button, the raw mouse press.
 */
#include "panels/krel_command_button.h"

#include <cstring>

#include "client/main_frame_services.h"
#include "panels/panel_host.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"

krel_command_button::krel_command_button(wxWindow *parent) : newbie_flashable_button(parent, wxID_ANY), command{} {
  set_enabled(0);
}

krel_command_button::~krel_command_button() = default;

void krel_command_button::setup(const char *new_label, const char *new_command, int enabled, const char *tooltip) {
  set_label(new_label);
  if (new_command != nullptr)
    safe_strcpy(command, new_command, command_size);
  else
    command[0] = 0;
  set_tooltip(tooltip);
  set_enabled(enabled);
}

void krel_command_button::clear() {
  setup(nullptr, nullptr, 0, nullptr);
}

void krel_command_button::set_tooltip(const char *text) {
  char kept[tooltip_size];
  kept[0] = 0;
  if (text != nullptr) {
    size_t length = strnlen(text, tooltip_size - 1);
    memcpy(kept, text, length);
    kept[length] = 0;
  }
  // The text is cut before it is compared, so an overlong tip given twice, say 2000 characters cut
  // to 1023, is recognised as unchanged.
  if (wxString(kept, wxConvISO8859_1) == tooltip_text) return;
  set_tooltip_text(kept);
}

void krel_command_button::clicked() {
  // The state guards the sending alone; focus and scrolling follow for a disabled button too.
  if (state != krel_button_disabled) {
    if (krel_debug_level > 1)
      krel_log_printf("krel_command_button::clicked(), display '%s', cmd '%s'.\n", krel_log_quote(label).text,
                      krel_log_quote(command).text);
    krel_main_frame()->process_user_command(command, 1);
  }
  krel_panel_host *host = krel_get_panel_host();
  host->transfer_focus_main(this);
  host->scroll_to_bottom();
}

void krel_command_button::on_button(wxCommandEvent &) {
  clicked();
}

void krel_command_button::on_left_down(wxMouseEvent &event) {
  // An enabled button gets its click from on_button; without this test one click could send the
  // command twice.
  if (state == krel_button_disabled) clicked();
  event.Skip();
}

// clang-format off
wxBEGIN_EVENT_TABLE(krel_command_button, newbie_flashable_button)
  EVT_BUTTON(wxID_ANY, krel_command_button::on_button)
  EVT_LEFT_DOWN(krel_command_button::on_left_down)
wxEND_EVENT_TABLE()
