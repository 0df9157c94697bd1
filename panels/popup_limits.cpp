#include "panels/popup_limits.h"

#include <algorithm>
#include <cstring>

#include "runtime/words.h"

int krel_popup_cut_name(const char *name, char *out) {
  if (!name) name = "";
  size_t length = strnlen(name, krel_popup_name_size);
  const int cut = length >= (size_t)krel_popup_name_size;
  if (cut) length = krel_popup_name_size - 1;
  memcpy(out, name, length);
  out[length] = 0;
  return cut;
}

int32_t krel_popup_columns(int32_t asked) {
  if (asked < 1) return krel_popup_default_columns;
  return asked > krel_popup_max_columns ? krel_popup_max_columns : asked;
}

int32_t krel_popup_rows(int32_t asked) {
  if (asked < 1) return krel_popup_default_rows;
  return asked > krel_popup_max_rows ? krel_popup_max_rows : asked;
}

int32_t krel_popup_stored_pixels(int32_t stored) {
  if (stored < 1) return 1;
  return stored > krel_popup_max_pixels ? krel_popup_max_pixels : stored;
}

void krel_popup_client_size(int32_t columns, int32_t rows, int cw, int ch, int *width, int *height) {
  *width = cw * (columns < 1 ? 1 : columns);
  *height = ch * (rows < 1 ? 1 : rows) + ch / 2;
}

namespace {

// The keep rule's two halves, each against one monitor's side. Places come from the
// settings file, any int32: the differences are taken in 64 bits.
bool x_on(int x, int w, const wxRect &area) {
  const int64_t from_edge = (int64_t)x - area.x;
  return -(w / 2) < from_edge && from_edge < (int64_t)area.width - w / 2;
}

bool y_on(int y, const wxRect &area) {
  const int64_t from_edge = (int64_t)y - area.y;
  return 0 <= from_edge && from_edge < (int64_t)area.height - 20;
}

// stored held within least and room (room wins; a room of no size bounds nothing).
int32_t fit_side(int32_t stored, int32_t least, int32_t room) {
  int32_t side = krel_popup_stored_pixels(stored);
  if (side < least) side = least;
  return room >= 1 && side > room ? room : side;
}

}  // namespace

bool krel_popup_on_monitor(int x, int y, int w, const wxRect &area) {
  return x_on(x, w, area) && y_on(y, area);
}

int krel_popup_keep_on_display(int *x, int *y, int w, const std::vector<krel_display_area> &monitors) {
  for (const krel_display_area &monitor : monitors) {
    if (krel_popup_on_monitor(*x, *y, w, monitor.whole)) return 0;
  }
  const wxRect home = monitors.empty() ? wxRect() : monitors.front().whole;
  int moved = 0;
  if (monitors.empty() || !x_on(*x, w, home)) {
    *x = home.x + krel_popup_home;
    moved |= 1;
  }
  if (monitors.empty() || !y_on(*y, home)) {
    *y = home.y + krel_popup_home;
    moved |= 2;
  }
  return moved;
}

wxSize krel_popup_fit_stored_size(wxSize stored, wxPoint place, wxSize least,
                                  const std::vector<krel_display_area> &monitors) {
  // With no monitor known only the stored limit bounds the size.
  wxRect room = monitors.empty() ? wxRect() : monitors.front().usable;
  for (const krel_display_area &monitor : monitors) {
    const int32_t width = fit_side(stored.x, least.x, monitor.usable.width);
    if (krel_popup_on_monitor(place.x, place.y, width, monitor.whole)) {
      room = monitor.usable;
      break;
    }
  }
  return wxSize(fit_side(stored.x, least.x, room.width), fit_side(stored.y, least.y, room.height));
}

namespace {

// One side of a size from cells: at most room, and at most the room left beyond the
// place (from; none when the place lies outside the room) unless that is below least.
int32_t fit_cells_side(int32_t side, int32_t least, int64_t place, int32_t room_from, int32_t room) {
  if (side < 1) side = 1;
  int64_t beyond = room;
  if (place >= room_from && place < (int64_t)room_from + room) beyond = (int64_t)room_from + room - place;
  const int64_t bound = std::max<int64_t>(beyond, std::min<int64_t>(least, room));
  return (int32_t)std::min<int64_t>(std::min<int64_t>(side, bound), room);
}

}  // namespace

wxSize krel_popup_fit_cells_size(wxSize outer, wxPoint place, wxSize least,
                                 const std::vector<krel_display_area> &monitors) {
  if (monitors.empty()) return wxSize(std::max(1, outer.x), std::max(1, outer.y));
  const krel_display_area *holder = &monitors.front();
  for (const krel_display_area &monitor : monitors) {
    if (monitor.whole.Contains(place)) {
      holder = &monitor;
      break;
    }
  }
  const wxRect &room = holder->usable;
  return wxSize(fit_cells_side(outer.x, least.x, place.x, room.x, room.width),
                fit_cells_side(outer.y, least.y, place.y, room.y, room.height));
}

int krel_popup_button_side(int h) {
  return h < 8 ? 1 : h - 7;
}

namespace {

// Whether the length bytes at text are word. The bytes are copied and terminated first:
// the program's word comparison reads up to a word's end, which the options text, a
// counted run of bytes, need not have.
bool option_word_equal(const char *text, size_t length, const char *word) {
  char copy[16];
  if (length >= sizeof copy) return false;
  memcpy(copy, text, length);
  copy[length] = 0;
  return word_equal(copy, word) != 0;
}

}  // namespace

krel_popup_options krel_popup_read_options(const char *text, size_t length) {
  krel_popup_options options;
  struct word_flag {
    const char *word;
    int krel_popup_options::*flag;
  };
  static const word_flag words[] = {{"noscroll", &krel_popup_options::hide_scrollbar},
                                    {"nowrap", &krel_popup_options::no_wrap},
                                    {"menuonly", &krel_popup_options::menu_only}};
  size_t at = 0;
  while (at < length) {
    while (at < length && krel_is_word_separator(text[at])) at++;
    size_t end = at;
    while (end < length && !krel_is_word_separator(text[end])) end++;
    for (const word_flag &w : words) {
      if (end - at == strlen(w.word) && option_word_equal(text + at, end - at, w.word)) options.*w.flag = 1;
    }
    at = end;
  }
  return options;
}
