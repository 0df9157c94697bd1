#include "panels/popup_window.h"

#include <algorithm>

#include "panels/popup_button.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "widgets/display_utils.h"
#include "widgets/wendle_ansi_window.h"

namespace {

constexpr long popup_style = wxDEFAULT_FRAME_STYLE | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT;

}  // namespace

krel_popup_window::krel_popup_window(wxWindow *parent, wxWindowID id, const char *title)
    : krel_frame(parent, id, wxString(title ? title : "", wxConvISO8859_1), wxDefaultPosition, wxDefaultSize,
                 popup_style) {
  const wxString name = "popup window " + GetTitle();
  SetName(name);
  display = new wendle_ansi_window(this, id, name + " display");
  // Hidden until the player opens it, and perhaps never opened.
  display->set_backing_on_demand(true);
  notify_of_resize();
}

krel_popup_window::~krel_popup_window() {
  if (controller) controller->unlink_window(this);
}

bool krel_popup_window::Show(bool show) {
  if (show && IsIconized()) Iconize(false);
  const bool changed = krel_frame::Show(show);
  if (!show && display) display->release_backing();
  return changed;
}

void krel_popup_window::notify_of_resize() {
  // Size events come while the frame is still being built, before the display exists.
  if (!display) return;
  int width = 0;
  int height = 0;
  GetClientSize(&width, &height);
  // No monitor shows more of the display than its own size, however large a window
  // manager lets the player drag the frame: the display (and its bitmap) stops there.
  wxSize largest(1, 24);
  for (const krel_display_area &monitor : krel_desktop_display_areas()) {
    largest.x = std::max(largest.x, monitor.whole.width);
    largest.y = std::max(largest.y, monitor.whole.height);
  }
  display->set_size(0, 0, std::clamp(width, 1, largest.x), std::clamp(height, 24, largest.y));
}

wxSize krel_popup_window::client_size_of_cells(int32_t cell_columns, int32_t cell_rows) const {
  int cw = 0;
  int ch = 0;
  display->get_cell_size(&cw, &ch);
  int width = 0;
  int height = 0;
  krel_popup_client_size(cell_columns, cell_rows, cw, ch, &width, &height);
  return wxSize(width, height);
}

wxSize krel_popup_window::least_size() const {
  // The frame's borders and title come on top of the cells.
  return client_size_of_cells(krel_popup_least_columns, krel_popup_least_rows) + GetSize() - GetClientSize();
}

void krel_popup_window::size_from_cells(int32_t cell_columns, int32_t cell_rows, wxPoint place) {
  const wxSize frame = frame_size();
  const wxSize outer = krel_popup_fit_cells_size(client_size_of_cells(cell_columns, cell_rows) + frame, place,
                                                 least_size(), krel_desktop_display_areas());
  SetClientSize(outer - frame);
}

void krel_popup_window::restore_client_size(wxSize client, wxPoint place) {
  // Fitted as the outer size it makes with the frame as the toolkit knows it now; a size
  // that fits comes back exactly, whatever frame the window manager gives it later.
  const wxSize frame = frame_size();
  SetClientSize(krel_popup_fit_stored_size(client + frame, place, least_size(), krel_desktop_display_areas()) - frame);
}

void krel_popup_window::restore_outer_size(wxSize outer, wxPoint place) {
  SetSize(krel_popup_fit_stored_size(outer, place, least_size(), krel_desktop_display_areas()));
}

void krel_popup_window::set_command(const char *text) {
  safe_strcpy(command, text ? text : "", sizeof command);
}

void krel_popup_window::send_command() {
  if (controller) controller->run_command(command);
}

void krel_popup_window::close_handler() {
  if (controller) {
    controller->close();
    return;
  }
  if (krel_debug_level > 1) krel_log_printf("Error in krel_popup_window::close_handler(), no controller?\n");
  Hide();
}

void krel_popup_window::on_close(wxCloseEvent &event) {
  // Closing only hides the window; it lives until its button goes.
  if (event.CanVeto()) event.Veto();
  close_handler();
}

void krel_popup_window::on_iconize(wxIconizeEvent &event) {
  wxWindow *main_frame = GetParent();
  auto *main_top = dynamic_cast<wxTopLevelWindow *>(main_frame);
  if (!event.IsIconized() && main_top && main_top->IsIconized()) main_top->Iconize(false);
  event.Skip();
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_popup_window, krel_frame)
  EVT_CLOSE(krel_popup_window::on_close)
  EVT_ICONIZE(krel_popup_window::on_iconize)
wxEND_EVENT_TABLE()
