/*
 * Holds the parsed group records and the look they are drawn with, and keeps the window's height
 * in step with both. Text goes into the list first; show_list then hides the window or resizes,
 * shows and repaints it. Painting and the tool tip lookup both read the same list and look, so the
 * row heights measured from the button font serve both.
 */
#include "group_display.h"

#include <algorithm>
#include <cstring>

#include "panel_host.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/shared_fonts.h"
#include "widgets/themes.h"

krel_group_display::krel_group_display(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_embedded_window(parent, id, name, wxDefaultPosition, wxSize(20, 20), 0) {
  shown_tooltip.set_quiet(1);
  clear();
  // The list is empty at this point, so this measures the row heights and asks for a height of 1.
  // The row heights must be known before the first records arrive.
  button_font_changed();
}

int krel_group_display::set_group_data(const char *text) {
  take_group_data(text);
  return show_list();
}

void krel_group_display::take_group_data(const char *text) {
  list.set_text(text);
}

int krel_group_display::show_list() {
  if (list.count() == 0) {
    Hide();
    return 0;
  }
  // The resize also happens when the setting hides the window, so its height already fits the list
  // when it is shown later.
  const int changed = resize_to_list();
  Show(look.display_setting != 0);
  refresh();
  return changed;
}

krel_group_member *krel_group_display::parse_update_line(const char *text) {
  return krel_group_parse_line(text);
}

void krel_group_display::clear() {
  Hide();
  list.clear();
}

int32_t krel_group_display::get_needed_height() const {
  return list.needed_height(look.member_row_height, look.text_row_height);
}

void krel_group_display::set_placement(int32_t value) {
  if (look.placement == value) return;
  look.placement = value;
  refresh();
}

void krel_group_display::set_settings(int32_t group_status_display, int32_t inverted_bars, int32_t layout) {
  // Every "group" block brings the settings again, most often unchanged.
  if (look.display_setting == group_status_display && look.inverted_bars == inverted_bars && current_layout == layout)
    return;
  // Only the look changes here; whether the window is visible is decided in show_list.
  look.display_setting = group_status_display;
  look.inverted_bars = inverted_bars;
  current_layout = layout;
  refresh();
}

int krel_group_display::resize_to_list() {
  const wxPoint position = GetPosition();
  const wxSize size = GetSize();
  const int32_t height = get_needed_height();
  if (height == size.GetHeight()) return 0;
  int y = position.y;
  // Layout 2 keeps the bottom edge: a window at y 400 with height 100 that needs 150 moves to y
  // 350, and its bottom stays at 500.
  if (current_layout == 2) y = position.y + size.GetHeight() - height;
  set_size(position.x, y, size.GetWidth(), height);
  return 1;
}

void krel_group_display::paint(krel_bitmap &target) {
  // The frame colour is fetched at each paint, which is why a theme change needs no more than a
  // refresh.
  look.frame_color = get_button_theme()->colors[0];
  krel_bitmap_pixels pixels(target, "paint");
  krel_draw_group_display(pixels.surface(), get_button_font().glyph_set(), list.first(), look);
}

void krel_group_display::button_font_changed() {
  int width = 0;
  int line_height = 0;
  // Only the line height is used. A line height of 15 gives member rows of 24 and text rows of 13.
  get_button_font().GetTextExtent("Abcdefg", &width, &line_height);
  // A font too small for the usual spacing still gets rows one pixel high.
  look.member_row_height = std::max(2 * line_height - 6, 1);
  look.text_row_height = std::max(line_height - 2, 1);
  resize_to_list();
  refresh();
}

void krel_group_display::on_set_focus(wxFocusEvent &event) {
  if (!krel_get_panel_host()->transfer_focus_main(this)) event.Skip();
}

void krel_group_display::on_mouse(wxMouseEvent &event) {
  // The record is used only within this call, since the next group text frees the whole list; the
  // tool tip keeps its own copy of the name.
  const krel_group_member *member = krel_group_member_at(list.first(), event.GetY(), look);
  if (member == nullptr) {
    show_tooltip(nullptr);
  } else {
    krel_string_buffer text;
    text.set_quiet(1);
    text.append("Status for group member '");
    text.append(member->text.text());
    text.append("'.");
    show_tooltip(text.text());
  }
  event.Skip();
}

void krel_group_display::show_tooltip(const char *text) {
  // Every mouse event asks for a tool tip; setting it anew each time would make the
  // toolkit rebuild it on every move.
  if (text == nullptr) {
    if (tooltip_set) set_tooltip_text(nullptr);
    tooltip_set = false;
    shown_tooltip.clear();
    return;
  }
  // The flag is tested as well as the text, because an empty buffer alone could not tell an empty
  // tool tip from none.
  if (tooltip_set && std::strcmp(shown_tooltip.text(), text) == 0) return;
  shown_tooltip.clear();
  shown_tooltip.append(text);
  tooltip_set = true;
  set_tooltip_text(text);
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_group_display, krel_embedded_window)
  EVT_SET_FOCUS(krel_group_display::on_set_focus)
  EVT_MOUSE_EVENTS(krel_group_display::on_mouse)
wxEND_EVENT_TABLE()
