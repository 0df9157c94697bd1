/*
 * Maps a colour code and an attribute to an RGB value through the selected one of four constant
 * tables. The group and the intensity are worked out separately, ansi_color_entry joins them into
 * an index, and ansi_color_lookup reads that index from the current table. The pointer to that
 * table is the one piece of mutable state, so a switch affects later lookups while values already
 * fetched stay as they were.
 */
#include "widgets/ansi_colors.h"

// Group by group: white, red, yellow, green, cyan, blue, purple, default; each dim,
// normal, bright.
const ansi_color_table ansi_color_table_default = {{
    0x606060, 0xa0a0a0, 0xffffff,  // white
    0x550000, 0xaa0000, 0xff5555,  // red
    0x774000, 0xaa8800, 0xffff55,  // yellow
    0x005500, 0x00aa00, 0x55ff55,  // green
    0x008060, 0x0080aa, 0x40ffff,  // cyan
    0x000088, 0x0000cc, 0x5050ff,  // blue
    0x550088, 0xaa00cc, 0xff40ff,  // purple
    0x606060, 0xa0a0a0, 0xffffff,  // default
}};

const ansi_color_table ansi_color_table_zmud = {{
    0x404040, 0x808080, 0xffffff,  // white
    0x400000, 0x800000, 0xff0000,  // red
    0x404000, 0x808000, 0xffff00,  // yellow
    0x008000, 0x00b300, 0x00ff00,  // green
    0x004040, 0x008080, 0x00ffff,  // cyan
    0x000040, 0x000080, 0x0000ff,  // blue
    0x400040, 0x800080, 0xff00ff,  // purple
    0x404040, 0x808080, 0xffffff,  // default
}};

// GMud shows normal white brighter than bright white.
const ansi_color_table ansi_color_table_gmud = {{
    0x404040, 0xffffff, 0x808080,  // white
    0x400000, 0x800000, 0xff0000,  // red
    0x404000, 0x808000, 0xffff00,  // yellow
    0x008000, 0x00b300, 0x00ff00,  // green
    0x004040, 0x008080, 0x00ffff,  // cyan
    0x000040, 0x000080, 0x0000ff,  // blue
    0x400040, 0x800080, 0xff00ff,  // purple
    0x404040, 0xffffff, 0x808080,  // default
}};

const ansi_color_table ansi_color_table_bright = {{
    0x404040, 0xcccccc, 0xffffff,  // white
    0x800000, 0xcc0000, 0xff8080,  // red
    0x808000, 0xcccc00, 0xffff80,  // yellow
    0x008000, 0x00cc00, 0x80ff80,  // green
    0x008080, 0x00cccc, 0x80ffff,  // cyan
    0x000080, 0x0000cc, 0x8080ff,  // blue
    0x800080, 0xcc00cc, 0xff80ff,  // purple
    0x404040, 0xcccccc, 0xffffff,  // default
}};

// Refers to a table without owning it, so a table given to set_font_color_table must live as long
// as it is selected.
const ansi_color_table *current_ansi_color_table = &ansi_color_table_default;

// Codes are characters, so the number 1 gives -1 while '1' gives 1. They do not follow the group
// order either: '3' is group 2 and '2' is group 3, which rules out plain subtraction.
int ansi_color_group(int code) {
  switch (code) {
    case '7':
      return 0;
    case '1':
      return 1;
    case '3':
      return 2;
    case '2':
      return 3;
    case '6':
      return 4;
    case '4':
      return 5;
    case '5':
      return 6;
    case 0:
      return 7;
    default:
      return -1;
  }
}

// These are bit tests with bright first, so 4 and 8 set together (12) still give 2.
int ansi_color_intensity(int attributes) {
  if (attributes & ansi_attr_bright) return 2;
  if (attributes & ansi_attr_dim) return 0;
  return 1;
}

// The group is tested before the arithmetic because -1 would otherwise yield other negative
// numbers, such as -3 for dim. Green '2' with dim gives 3 * 3 + 0 = 9.
int ansi_color_entry(int code, int attributes) {
  int group = ansi_color_group(code);
  return group < 0 ? -1 : 3 * group + ansi_color_intensity(attributes);
}

// A null out is allowed and turns the call into a check that the code names a colour.
int ansi_color_lookup(int code, int attributes, uint32_t *out) {
  int entry = ansi_color_entry(code, attributes);
  if (entry < 0) return 0;
  if (out) *out = current_ansi_color_table->entry[entry];
  return 1;
}

// 0xaa8800 unpacks to 170, 136, 0; bits above the low 24 are ignored.
krel_rgb ansi_color_rgb(uint32_t packed) {
  return {static_cast<int32_t>((packed >> 16) & 0xff), static_cast<int32_t>((packed >> 8) & 0xff),
          static_cast<int32_t>(packed & 0xff)};
}

void select_font_color_scheme(int scheme) {
  switch (scheme) {
    case 1:
      current_ansi_color_table = &ansi_color_table_zmud;
      break;
    case 2:
      current_ansi_color_table = &ansi_color_table_gmud;
      break;
    case 3:
      current_ansi_color_table = &ansi_color_table_bright;
      break;
    default:
      current_ansi_color_table = &ansi_color_table_default;
      break;
  }
}

void set_font_color_table(const ansi_color_table *table) {
  if (table) current_ansi_color_table = table;
}

const ansi_color_table *get_html_log_palette() {
  return &ansi_color_table_default;
}
