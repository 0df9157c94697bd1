/*
 * Draws the group list as rows of text and bars, and maps a pointer height back to a record. The
 * display function walks the list from the top and gives each row its position; the row function
 * derives the bar length, places the text and draws two or three bars from small tables. No row
 * positions are stored, so the pointer lookup walks the list again with the row heights of the
 * look it is given. That look must be the one used for painting.
 */
#include "group_drawing.h"

#include <algorithm>

namespace {

const krel_rgb black = {0, 0, 0};
const krel_rgb white = {255, 255, 255};
const krel_rgb boxed_track = {128, 128, 128};
const krel_rgb plain_track = {64, 64, 64};

enum bar_kind { bar_hp = 0, bar_mana = 1, bar_moves = 2 };

struct bar_colors {
  // Index of the current value in the record's values; the maximum is read from the index after
  // it.
  int value_index;
  krel_rgb fill;
  krel_rgb highlight;
};

// Indexed by bar_kind, so the order here must follow that enum.
const bar_colors bar_table[] = {
    {krel_group_member::hp, {160, 0, 0}, {255, 64, 128}},
    {krel_group_member::mana, {0, 64, 160}, {64, 128, 255}},
    {krel_group_member::moves, {192, 192, 0}, {255, 255, 128}},
};

// Where a bar of a row goes: column steps of bar length + 3 to the right, line steps of
// bar height + 1 down from the row's first bar.
struct bar_slot {
  int bar;
  int column;
  int line;
};

const bar_slot follower_slots[] = {{bar_hp, 0, 0}, {bar_moves, 0, 1}};
const bar_slot vertical_slots[] = {{bar_hp, 0, 0}, {bar_mana, 0, 1}, {bar_moves, 0, 2}};
const bar_slot horizontal_slots[] = {{bar_hp, 0, 0}, {bar_mana, 1, 0}, {bar_moves, 2, 0}};

// The fill and its top row over columns from..to (either order), then the two marks.
void draw_fill(const krel_pixel_surface &s, int32_t from, int32_t to, int32_t y, int32_t h, const krel_rgb &fill,
               const krel_rgb &highlight) {
  // The fill stops one row above the bar's last row, which is left for the track.
  s.fill_rectangle(from, y + 1, to, y + h - 2, fill);
  s.fill_rectangle(from, y, to, y, highlight);
}

void vertical_track(const krel_pixel_surface &s, int32_t x, int32_t top, int32_t bottom, const krel_rgb &color) {
  s.line(x, top, x, bottom, color);
}

}  // namespace

int32_t krel_group_bar_length(int32_t w, int32_t display_setting) {
  // For w 163, inner is 160: vertical bars get 7 * 160 / 16 - 3 = 67, horizontal ones 160 / 3 - 3
  // = 50. Three horizontal bars with their steps of 53 take 159 and so fit side by side.
  const int64_t inner = (int64_t)w - 3;
  const int64_t length = display_setting == 1 ? 7 * inner / 16 - 3 : inner / 3 - 3;
  return length < 1 ? 1 : (int32_t)std::min<int64_t>(length, INT32_MAX);
}

// A value of 50 out of 200 on a length of 60 fills 15. A negative value fills 0, and one above the
// maximum fills the whole length.
int32_t krel_group_bar_fill(int64_t value, int64_t maximum, int32_t length) {
  // Both factors lie in the int32 range, so the product fits in 64 bits.
  const int64_t fill = value * length / std::max<int64_t>(maximum, 1);
  return (int32_t)std::clamp<int64_t>(fill, 0, length);
}

void krel_draw_group_bar(const krel_pixel_surface &s, int32_t x, int32_t y, int32_t length, int32_t h, int32_t value,
                         int32_t maximum, const krel_rgb &fill, const krel_rgb &highlight, bool left_anchored,
                         bool inverted, int32_t style) {
  // A value of 0 with a positive maximum passes this test, so an empty bar still shows its track.
  if (value <= 0 && maximum <= 0) return;
  const int32_t f = krel_group_bar_fill(value, maximum, length);
  const bool boxed = style == krel_group_bar_boxed;
  const krel_rgb &track = boxed ? boxed_track : plain_track;
  const int32_t right = x + length - 1;
  const int32_t bottom = y + h - 1;
  // The middle line goes first so that the fill covers its part of it.
  if (boxed) s.line(x + 1, y + h / 2 - 1, x + length - 2, y + h / 2 - 1, track);

  if (left_anchored) {
    // With x 4, length 60 and f 15, end is 18 and right is 63: a normal bar fills 4 to 18, an
    // inverted one 18 to 63. A full inverted bar has nothing missing and gets no fill.
    const int32_t end = x + f - 1;
    if (!inverted)
      draw_fill(s, x, end, y, h, fill, highlight);
    else if (f < length)
      draw_fill(s, end, right, y, h, fill, highlight);
    // The black marks come after the fill, which would otherwise paint over them.
    s.set_pixel(end, y, black);
    if (boxed) s.set_pixel(inverted ? right : end, y + h - 2, black);
    if (boxed) {
      vertical_track(s, x - 1, y - 1, bottom, track);
      vertical_track(s, right, y - 1, bottom, track);
    } else {
      if (!inverted)
        vertical_track(s, x - 1, y - 1, bottom, track);
      else
        vertical_track(s, right, y, bottom, track);
      s.line(x, bottom, x + length - 2, bottom, track);
    }
    return;
  }

  // Embedded bars line up against the right edge of the main display.
  const int32_t start = x + length - f;
  // With x 4, length 60 and f 15, start is 49, so the normal fill covers the 15 columns 49 to 63
  // and the inverted one 4 to 49.
  if (!inverted)
    draw_fill(s, start, right, y, h, fill, highlight);
  else if (start > x)
    draw_fill(s, x, start, y, h, fill, highlight);
  s.set_pixel(start, y, black);
  if (boxed) s.set_pixel(inverted ? x : start, y + h - 2, black);
  if (boxed) {
    vertical_track(s, x, y - 1, bottom, track);
    vertical_track(s, x + length, y - 1, bottom, track);
  } else if (!inverted) {
    vertical_track(s, x + length, y - 1, bottom, track);
    s.line(x + 1, bottom, x + length - 1, bottom, track);
  } else {
    vertical_track(s, x - 1, y, bottom, track);
    s.line(x, bottom, x + length - 1, bottom, track);
  }
}

krel_point krel_group_text_position(const krel_group_look &look, int32_t kind, int32_t y, int32_t w, int32_t h,
                                    int32_t bar, int32_t tw, int32_t th) {
  const bool member = kind == krel_group_kind_member;
  const bool vertical = look.display_setting == 1;
  const int32_t centred = std::max(y + (h - th) / 2, 1);
  const int32_t centred_low = std::max(y + (h - th) / 2 + 1, 1);
  if (look.placement == 1) {
    // Bars start at column 4 when the row is at x 1, so they end at bar + 3 and their right track
    // can reach bar + 4; text at bar + 6 clears both.
    if (!member) return {bar + 6, centred};
    return vertical ? krel_point{bar + 6, centred_low} : krel_point{3, y};
  }
  if (vertical) return {bar + 6, centred_low};
  // Horizontal member bars lie in the lower part of the row, so the name can stand at its top
  // without regard to the bar length.
  if (member) return {w - tw, y};
  return {std::max(w - tw, bar + 6), centred};
}

void krel_draw_group_row(const krel_pixel_surface &s, const krel_glyph_set &font, const krel_group_member &row,
                         int32_t x, int32_t y, int32_t w, int32_t h, const krel_group_look &look) {
  const int32_t bar = krel_group_bar_length(w, look.display_setting);
  int tw = 0;
  int th = 0;
  font.text_extent(row.text.text(), &tw, &th);
  const krel_point at = krel_group_text_position(look, row.kind, y, w, h, bar, tw, th);
  // The text is drawn before the bars, so a bar covers the text wherever the two overlap.
  s.text_transparent(font, row.text.text(), at.x, at.y, white);

  const bar_slot *slots;
  int slot_count;
  int32_t b;
  int32_t y1;
  int32_t style = krel_group_bar_plain;
  if (row.kind != krel_group_kind_member) {
    slots = follower_slots;
    slot_count = 2;
    b = std::max((h - 3) / 2, 1);
    y1 = std::max(y + 1, 1);
  } else if (look.display_setting == 1) {
    slots = vertical_slots;
    slot_count = 3;
    // A row height of 24 gives three bars 6 high, starting 2, 9 and 16 pixels below the row's top.
    b = std::max((h - 4) / 3, 1);
    y1 = std::max(y + 2, 1);
  } else {
    slots = horizontal_slots;
    slot_count = 3;
    b = std::max(h / 4, 1);
    // A row height of 24 gives bars 6 high that start 15 pixels below the row's top.
    y1 = std::max(y + h - (3 * b) / 2, 1);
    style = krel_group_bar_boxed;
  }
  const int32_t bar_x = x + 3;
  for (int i = 0; i < slot_count; ++i) {
    const bar_colors &c = bar_table[slots[i].bar];
    krel_draw_group_bar(s, bar_x + slots[i].column * (bar + 3), y1 + slots[i].line * (b + 1), bar, b,
                        row.values[c.value_index], row.values[c.value_index + 1], c.fill, c.highlight,
                        look.placement == 1, look.inverted_bars != 0, style);
  }
}

void krel_draw_group_display(const krel_pixel_surface &s, const krel_glyph_set &font, const krel_group_member *first,
                             const krel_group_look &look) {
  s.clear(black);
  const int32_t width = s.width;
  int64_t y = 1;
  bool separated = false;
  // The walk stops at the first row that would start below the surface.
  for (const krel_group_member *m = first; m != nullptr && y < s.height; m = m->next) {
    const int32_t h = m->kind == krel_group_kind_member ? look.member_row_height : look.text_row_height;
    if (m->kind == krel_group_kind_follower_dash && !separated) {
      separated = true;
      if (m == first) {
        y += 3;
      } else {
        // After a first member row of height 24, y is 26: the line is drawn at 27 and the follower
        // row starts at 30.
        s.line(2, y + 1, width - 3, y + 1, look.frame_color);
        y += 4;
      }
    }
    krel_draw_group_row(s, font, *m, 1, (int32_t)y, width - 2, h, look);
    y += (int64_t)h + 1;
  }
  // The frame comes last so that no row can paint over it.
  s.draw_border(look.frame_color);
}

const krel_group_member *krel_group_member_at(const krel_group_member *first, int32_t py, const krel_group_look &look) {
  // r is the pointer's distance below the top of the row being tested; height 0 lies on the frame
  // and names no record.
  int64_t r = (int64_t)py - 1;
  if (r < 0) return nullptr;
  bool separated = false;
  for (const krel_group_member *m = first; m != nullptr; m = m->next) {
    int32_t height;
    if (m->kind == krel_group_kind_follower_dash && !separated) {
      separated = true;
      // This can make r negative, so a pointer on the separator names the follower row below it.
      r -= 3;
      height = look.text_row_height;
    } else {
      height = m->kind == krel_group_kind_member ? look.member_row_height : look.text_row_height;
    }
    // The comparison includes the blank line under a row: with a height of 24, pointer heights 1
    // to 25 name the first row.
    if (height >= r) return m;
    r -= (int64_t)height + 1;
  }
  return nullptr;
}
