#include "display_utils.h"

#include <wx/display.h>
#include <wx/strconv.h>
#include <wx/window.h>

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/utf8_ascii.h"
#include "widgets/x_server_monitors.h"

namespace {

wxRect toolkit_client_area(const wxWindow *window) {
  return wxDisplay(window).GetClientArea();
}

krel_display_area_source area_source = toolkit_client_area;

constexpr int fallback_width = 640;
constexpr int fallback_height = 480;

// The toolkit's monitors, the primary one first.
std::vector<krel_display_area> toolkit_displays() {
  std::vector<krel_display_area> displays;
  for (unsigned i = 0; i < wxDisplay::GetCount(); i++) {
    const wxDisplay display(i);
    const krel_display_area area = {display.GetGeometry(), display.GetClientArea()};
    displays.insert(display.IsPrimary() ? displays.begin() : displays.end(), area);
  }
  return displays;
}

// The X server's monitors (in the toolkit's units), each with the usable part the
// toolkit knows for a monitor of the same place and size; one the toolkit does not list
// is usable whole. The toolkit's own list when the server gives none.
std::vector<krel_display_area> desktop_displays() {
  const std::vector<krel_display_area> toolkit = toolkit_displays();
  std::vector<wxRect> monitors;
  if (!krel_x_server_monitors(&monitors)) return toolkit;
  std::vector<krel_display_area> displays;
  for (const wxRect &whole : monitors) {
    krel_display_area area = {whole, whole};
    for (const krel_display_area &known : toolkit) {
      if (known.whole == whole) area.usable = known.usable;
    }
    displays.push_back(area);
  }
  return displays;
}

krel_desktop_areas_source desktop_source = desktop_displays;

// The client area with the fall-backs for a nonsensical size; caller names the function
// in the log lines. 1 when the reported size was usable.
int usable_display_area(const wxWindow *window, const char *caller, wxRect *area) {
  *area = area_source(window);
  int valid = 1;
  if (area->width < 1) {
    if (krel_debug_level > 0)
      krel_log_printf("Error in %s(), got bogus screen/display xsize of %d.  Setting to 640.\n", caller, area->width);
    area->width = fallback_width;
    valid = 0;
  }
  if (area->height < 1) {
    if (krel_debug_level > 0)
      krel_log_printf("Error in %s(), got bogus screen/display ysize of %d.  Setting to 480.\n", caller, area->height);
    area->height = fallback_height;
    valid = 0;
  }
  if (krel_debug_level > 1)
    krel_log_printf("%s(), got screen/display size of %d, %d.\n", caller, area->width, area->height);
  return valid;
}

// The text as strict UTF-8; an empty text when it holds something that is not Unicode.
wxCharBuffer strict_utf8(const wxString &text) {
  wxCharBuffer utf8 = text.mb_str(wxMBConvStrictUTF8());
  if (utf8.data() == nullptr) return wxCharBuffer("");
  return utf8;
}

}  // namespace

int get_window_display_size(wxWindow *window, int *w, int *h) {
  wxRect area;
  int valid = usable_display_area(window, "OnInit", &area);
  if (w != nullptr) *w = area.width;
  if (h != nullptr) *h = area.height;
  return valid;
}

void wx_center_window(wxWindow *window) {
  if (window == nullptr) return;
  wxRect area;
  usable_display_area(window, "wx_center_window", &area);
  wxSize size = window->GetSize();
  window->Move(area.x + (area.width - size.GetWidth()) / 2, area.y + (area.height - size.GetHeight()) / 2);
}

void center_window_on_parent(wxWindow *reference, wxWindow *window) {
  if (reference == nullptr || window == nullptr) return;
  wxRect outer = reference->GetRect();
  wxSize size = window->GetSize();
  window->Move(outer.x + (outer.width - size.GetWidth()) / 2, outer.y + (outer.height - size.GetHeight()) / 2);
  if (window->IsShown()) window->Hide();
  window->Show();
}

void wxstring_append_ascii(const wxString &text, krel_string_buffer *buffer) {
  if (buffer == nullptr) return;
  buffer->append_utf8_as_ascii(strict_utf8(text).data());
}

int wxstring_to_ascii(const wxString &text, char *out, int size) {
  return utf8_to_ascii(strict_utf8(text).data(), out, size);
}

krel_display_area_source krel_set_display_area_source(krel_display_area_source source) {
  krel_display_area_source previous = area_source;
  area_source = source != nullptr ? source : toolkit_client_area;
  return previous;
}

std::vector<krel_display_area> krel_desktop_display_areas() {
  std::vector<krel_display_area> displays;
  for (krel_display_area area : desktop_source()) {
    if (area.whole.width < 1 || area.whole.height < 1) continue;
    if (area.usable.width < 1 || area.usable.height < 1) area.usable = area.whole;
    displays.push_back(area);
  }
  if (displays.empty()) {
    const wxRect fallback(0, 0, fallback_width, fallback_height);
    displays.push_back({fallback, fallback});
  }
  return displays;
}

krel_desktop_areas_source krel_set_desktop_areas_source(krel_desktop_areas_source source) {
  krel_desktop_areas_source previous = desktop_source;
  desktop_source = source != nullptr ? source : desktop_displays;
  return previous;
}
