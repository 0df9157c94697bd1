/*
 * Lays out the game text and keeps two guest windows, the automap and the group display, in its
 * top right corner. The main frame hands a guest over through a setter, which watches the window
 * for destruction; redraw later places whatever is still registered. For each guest the interface
 * pointer and the window pointer are set and cleared together, so a destroyed window is never
 * reached through its interface. The setters themselves place nothing.
 */
#include "panels/krel_main_ansi_display.h"

#include <algorithm>

#include "client/main_frame_services.h"
#include "widgets/view_settings.h"

namespace {

// Login state of a logged-in player.
constexpr int32_t logged_in = 2;
// The gap between the automap and the group display, and the group display's inset
// without an automap.
constexpr int gap = 10;

}  // namespace

krel_main_ansi_display::krel_main_ansi_display(wxWindow *parent, wxWindowID id, const wxString &name)
    : wendle_ansi_window(parent, id, name),
      embedded_automap(nullptr),
      embedded_group(nullptr),
      automap_window(nullptr),
      group_window(nullptr) {}

krel_main_ansi_display::~krel_main_ansi_display() {
  // Guests that are children of this window are destroyed by the toolkit later in the teardown,
  // when this class's part of the object is already gone, so the handlers must come off here.
  unwatch(automap_window);
  unwatch(group_window);
}

void krel_main_ansi_display::set_embedded_automap(krel_main_display_automap *automap) {
  // The old window is released before the pointer is replaced. Handing over the same automap again
  // therefore still leaves exactly one handler bound.
  unwatch(automap_window);
  embedded_automap = automap;
  automap_window = automap != nullptr ? automap->automap_window() : nullptr;
  watch(automap_window);
}

void krel_main_ansi_display::set_embedded_group_display(krel_main_display_group *group) {
  unwatch(group_window);
  embedded_group = group;
  group_window = group != nullptr ? group->group_window() : nullptr;
  watch(group_window);
}

void krel_main_ansi_display::watch(krel_embedded_window *window) {
  if (window != nullptr) window->Bind(wxEVT_DESTROY, &krel_main_ansi_display::on_guest_destroyed, this);
}

void krel_main_ansi_display::unwatch(krel_embedded_window *window) {
  if (window != nullptr) window->Unbind(wxEVT_DESTROY, &krel_main_ansi_display::on_guest_destroyed, this);
}

void krel_main_ansi_display::on_guest_destroyed(wxWindowDestroyEvent &event) {
  // Skipped so that other handlers of the destruction still run. The event also travels up from
  // children of a guest, which is why the window is compared before anything is forgotten.
  event.Skip();
  wxWindow *gone = event.GetWindow();
  if (gone == automap_window) {
    automap_window = nullptr;
    embedded_automap = nullptr;
  }
  if (gone == group_window) {
    group_window = nullptr;
    embedded_group = nullptr;
  }
}

void krel_main_ansi_display::redraw(bool size_changed) {
  const int32_t scroll_bar = krel_get_view_settings()->get_setting(krel_view_setting::mw_scrollbar_enable);
  if (get_scrollbar_enabled() != scroll_bar) {
    // Switching the scroll bar lays the view out again through this function.
    set_scrollbar_enabled(scroll_bar);
    return;
  }
  // Without a size change the text layout is left alone and only the guests are placed again.
  if (size_changed) wendle_ansi_window::redraw(true);
  place_embedded_windows();
}

void krel_main_ansi_display::place_embedded_windows() {
  krel_view_settings *settings = krel_get_view_settings();
  const int width = GetSize().GetWidth();
  int column_width;
  int x;
  int y;
  // The automap sets the column for both guests. In a view 800 wide, a map of 200 by 150 with
  // cells of 8 gives margin 16 and x = 800 - 200 - 16 = 584; the group display then starts at y =
  // 16 + 150 + 10 = 176 and is 200 wide. Without an automap it is 160 wide at x = 630, y = 10.
  if (embedded_automap != nullptr) {
    krel_embedded_window *map = embedded_automap->automap_window();
    const wxSize map_size = map->GetSize();
    column_width = map_size.GetWidth();
    const int margin = 2 * embedded_automap->automap_cell_size();
    x = width - column_width - margin;
    y = margin;
    // A map docked elsewhere is not touched, though its width and cell size still shape the
    // column. When the map is hidden or elsewhere, y stays at the margin and the group display
    // takes the top place.
    if (map->GetParent() == this) {
      map->set_size(x, margin, std::max(column_width, 1), std::max(map_size.GetHeight(), 1));
      if (krel_main_frame()->login_state() == logged_in &&
          settings->get_setting(krel_view_setting::automap_display) != 0) {
        map->Show();
        y = margin + map_size.GetHeight() + gap;
      } else {
        map->Hide();
      }
    }
  } else {
    column_width = width / 5;
    x = width - width / 5 - gap;
    y = gap;
  }
  if (embedded_group != nullptr) {
    krel_embedded_window *group = embedded_group->group_window();
    if (group->GetParent() == this) {
      // This step can hide the group display but does not show it. The size and place are set even
      // while it is hidden.
      if (settings->get_setting(krel_view_setting::group_status_display) == 0 || embedded_group->group_is_empty())
        group->Hide();
      group->set_size(x, y, std::max(column_width, 1), std::max(embedded_group->get_needed_height(), 1));
    }
  }
}
