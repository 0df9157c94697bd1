/*
 * Frames the command-line editor, keeps it fitted to the strip and draws the bevel around it. The
 * flash is a small state machine: start_flash arms a timer, each fire sets flash_state and asks
 * for a refresh, and paint picks the edge colours from that state. The command history is read
 * from the editor and written to the main display through the main frame's services.
 */
#include "panels/krel_input_window.h"

#include <algorithm>
#include <cstdio>

#include "client/main_frame_services.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "widgets/shared_fonts.h"

namespace {

constexpr krel_rgb white{255, 255, 255};
constexpr krel_rgb grey{128, 128, 128};
constexpr krel_rgb black{0, 0, 0};
// Every edge of the bevel.
constexpr int all_edges = 15;

}  // namespace

krel_input_window::krel_input_window(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_embedded_window(parent, id, name, wxDefaultPosition, wxSize(20, 20), wxBORDER_NONE),
      editor(new wendle_command_line_editor(this, id, name, history_size)),
      flash_state(0) {
  SetName(name + " input window");
  // Entry 2 is the line that print_command_history lists as number 1.
  editor->find_history("disconnected")->set_entry_utf8(2, "connect");
}

krel_input_window::~krel_input_window() = default;

void krel_input_window::SetFocus() {
  editor->SetFocus();
}

void krel_input_window::redraw(bool size_changed) {
  wxSize size = GetSize();
  const bool fits = size.GetHeight() >= least_height;
  // The editor is hidden before it gets its new size and shown only after it, so a visible editor
  // is never given a size from a strip below least_height. The lower bound of 1 keeps both
  // dimensions positive in a tiny window.
  if (!fits) editor->Hide();
  editor->SetSize(2, 1, std::max(size.GetWidth() - 4, 1), std::max(size.GetHeight() - 2, 1));
  if (fits) editor->Show();
  if (size_changed) refresh();
}

void krel_input_window::paint(krel_bitmap &target) {
  target.Clear(black);
  if (flash_state == 1) {
    target.DrawEdges(all_edges, &white, &grey);
  } else if (flash_state == 2) {
    target.DrawEdges(all_edges, &black, &grey);
  } else {
    target.DrawEdges(all_edges, nullptr, nullptr);
  }
}

void krel_input_window::display_font_changed() {
  editor->set_input_font(&get_display_font());
}

void krel_input_window::start_flash() {
  // The address of flash is passed so that the call can replace a timer that is still running.
  // Without a timer the failure is only logged and flash_state stays as it was.
  if (restart_owned_timer(&flash, flash_fired, flash_fires, flash_period) == nullptr && krel_debug_level > 1)
    krel_log_printf("Error in krel_input_window::start_flash(), no timer.\n");
}

void krel_input_window::flash_fired(void *window, tick_timer *timer) {
  auto *self = static_cast<krel_input_window *>(window);
  // The index counts from 0, so with 20 fires the indexes 0 to 18 alternate light and dark and
  // index 19 ends the flash, 20 * 200 ms after the start. The pointer is cleared along with the
  // timer, or the next start_flash would hand a freed timer to restart_owned_timer.
  if (timer->index + 1 >= flash_fires) {
    self->flash_state = 0;
    self->free_owned_timer(timer);
    self->flash = nullptr;
  } else {
    // Light on the first fire and every second one after it.
    self->flash_state = timer->index % 2 == 0 ? 1 : 2;
  }
  self->refresh();
}

void krel_input_window::print_command_history() {
  krel_main_frame_services *frame = krel_main_frame();
  frame->begin_client_message();
  frame->write_main_display("\nRecent Command History:");
  command_history *history = editor->current_history();
  // Runs from entry 20 down to entry 2 and prints each number one lower, from "19 - " to " 1 - ".
  // Missing entries are skipped without renumbering, so a history of three lines starts at 3.
  for (int32_t i = 20; i >= 2; --i) {
    const wxString *entry = history->get_entry(i);
    if (entry == nullptr) continue;
    char number[32];
    snprintf(number, sizeof number, "\n%2d - ", static_cast<int>(i - 1));
    frame->write_main_display(number);
    krel_string_buffer text;
    text.append(entry->utf8_str().data());
    frame->write_main_display(text.text());
  }
  frame->write_main_display("\n");
}
