// The main frame's own surface: the background, the logo and the logo's click. The
// drawing itself is the background's (main_background.h); the frame hands it its size,
// the settings and its events.

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/region.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <string>

#include "app/dconfig.h"
#include "app/info_screens.h"
#include "app/krel_mw.h"
#include "app/main_background.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/krel_bitmap.h"

namespace {

// Every mouse event of the frame's own surface reaches on_mouse, which picks the press.
const wxEventTypeTag<wxMouseEvent> frame_mouse_events[] = {wxEVT_LEFT_DOWN,   wxEVT_LEFT_UP,   wxEVT_LEFT_DCLICK,
                                                           wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN,
                                                           wxEVT_RIGHT_UP,    wxEVT_MOTION,    wxEVT_MOUSEWHEEL};

}  // namespace

void krel_mw::attach_background() {
  background = new krel_main_background;
  // The paint covers the whole surface, so the toolkit never erases it first.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &krel_mw::repaint_handler, this);
  for (const wxEventTypeTag<wxMouseEvent> &type : frame_mouse_events) Bind(type, &krel_mw::on_mouse, this);
}

void krel_mw::redraw_background() {
  int width = 0;
  int height = 0;
  GetClientSize(&width, &height);
  const krel_background_action action =
      background->redraw(width, height, DConfig::GetThemeBgSetting(), DConfig::GetCurrentBackgroundTheme());
  if (action != background_keep || krel_debug_level <= 1) return;
  if (background->bitmap_width() == width && background->bitmap_height() == height)
    krel_log_printf("krel_mw::redraw_background() - no change.\n");
}

bool krel_mw::paint_hidden_by_panels() const {
  wxRegion uncovered(GetUpdateRegion());
  for (const wxWindow *child : GetChildren()) {
    // Dialogs, frames and the bars around the client area do not stand in it.
    if (!child->IsShown() || child->IsTopLevel() || dynamic_cast<const wxMenuBar *>(child) ||
        dynamic_cast<const wxStatusBar *>(child) || dynamic_cast<const wxToolBar *>(child))
      continue;
    uncovered.Subtract(child->GetRect());
  }
  return uncovered.IsEmpty();
}

void krel_mw::repaint_handler(wxPaintEvent &) {
  wxPaintDC dc(this);
  if (start.pending()) {
    start.painted();
    wake_tick();
  }
  // Nothing of the frame shows there: the background need not be painted again for it
  // after a rest.
  if (paint_hidden_by_panels()) return;
  int width = 0;
  int height = 0;
  GetClientSize(&width, &height);
  if (!background->paint(dc, width, height, DConfig::GetCurrentLayout()) && krel_debug_level > 1)
    krel_log_printf("Error in krel_mw::repaint_handler() - no background image?\n");
}

void krel_mw::on_mouse(wxMouseEvent &event) {
  event.Skip();
  // Only the press opens the page: a drag with the button held, or the rest of a
  // double click, would otherwise start a browser for every event.
  if (event.GetEventType() != wxEVT_LEFT_DOWN) return;
  if (!background->logo_hit(event.GetX(), event.GetY())) return;
  const std::string page = std::string("http://") + krel_web_host() + krel_main_web_page_query;
  if (launch_url(page.c_str())) show_client_message(krel_main_web_page_notice);
}
