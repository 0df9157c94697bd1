#pragma once
// A stand-in for the text view behind an ANSI display core: it records every call as
// one event text, and can show what the view would hold (text in the colour of its
// last set_text_colors), so that a test reads the display's effect on its view. Given
// a scroll-back store, it also feeds the store as the real view does and offers the
// store's journal to the render list, so that the two share their text.

#include <cstdint>
#include <string>
#include <vector>

#include "widgets/ansi_display_core.h"
#include "widgets/text_store.h"

// A 24-entry table whose every entry is a different colour (0x100000 + index), so
// that a colour tells which entry was looked up.
inline const uint32_t *numbered_palette() {
  static uint32_t table[24];
  for (int i = 0; i < 24; i++) table[i] = 0x100000u + (uint32_t)i;
  return table;
}

// The default colour table: white, red, yellow, green, cyan, blue, purple, default;
// each dim, normal, bright.
inline const uint32_t *default_palette() {
  static const uint32_t table[24] = {
      0x606060, 0xa0a0a0, 0xffffff, 0x550000, 0xaa0000, 0xff5555, 0x774000, 0xaa8800,
      0xffff55, 0x005500, 0x00aa00, 0x55ff55, 0x008060, 0x0080aa, 0x40ffff, 0x000088,
      0x0000cc, 0x5050ff, 0x550088, 0xaa00cc, 0xff40ff, 0x606060, 0xa0a0a0, 0xffffff,
  };
  return table;
}

inline uint32_t packed(const krel_rgb &c) {
  return (uint32_t)(c.r << 16 | c.g << 8 | c.b);
}

struct shown_piece {
  std::string text;
  uint32_t foreground;
  uint32_t background;
};

class recording_ansi_host : public ansi_display_host {
 public:
  explicit recording_ansi_host(const uint32_t *palette = numbered_palette(), int rows = 30,
                               krel_text_store *store = nullptr)
      : palette(palette), rows(rows), store(store) {}

  void set_text_colors(const krel_rgb &fg, const krel_rgb &bg) override {
    foreground = packed(fg);
    background = packed(bg);
    char event[40];
    snprintf(event, sizeof event, "{colors %06x/%06x}", foreground, background);
    events += event;
    if (store) store->text_colour = fg;
  }
  void add_text(const char *text) override {
    events += text;
    if (shown.empty() || shown.back().foreground != foreground || shown.back().background != background)
      shown.push_back({"", foreground, background});
    shown.back().text += text;
    if (store) store->add_text(text);
  }
  void clear_text() override {
    events += "{clear}";
    shown.clear();
    if (store) store->clear();
  }
  krel_text_journal *shared_journal() override { return store && share_journal ? &store->journal : nullptr; }
  void scroll_to_end() override { events += "{end}"; }
  int visible_rows() override { return rows; }
  const uint32_t *color_table() override { return palette; }
  void line_hook(krel_string_buffer *line) override {
    lines.push_back(line->text());
    if (on_line) on_line(line);
  }

  // Everything the view shows, as one text.
  std::string shown_text() const {
    std::string all;
    for (const auto &piece : shown) all += piece.text;
    return all;
  }

  const uint32_t *palette;
  int rows;
  krel_text_store *store;
  bool share_journal = true;
  uint32_t foreground = 0, background = 0;
  std::string events;
  std::vector<shown_piece> shown;
  std::vector<std::string> lines;
  void (*on_line)(krel_string_buffer *) = nullptr;
};
