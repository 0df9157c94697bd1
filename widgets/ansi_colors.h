#pragma once
// The colours of game text: four selectable tables that turn an ANSI colour code and a
// text attribute into an RGB value. Each table holds eight colour groups (white, red,
// yellow, green, cyan, blue, purple, default), each as dim, normal and bright. Only
// text written after a change of table takes the new colours. Main (GUI) thread only.

#include <cstdint>

#include "widgets/krel_rgb.h"

// 24 packed 0xRRGGBB values: entry 3 * group + intensity.
struct ansi_color_table {
  uint32_t entry[24];
};

// Text attributes; one is in force at a time. Bright wins over dim; blink and reverse
// keep the normal intensity.
enum ansi_text_attribute : int32_t {
  ansi_attr_blink = 2,
  ansi_attr_bright = 4,
  ansi_attr_dim = 8,
  ansi_attr_reverse = 16,
};

extern const ansi_color_table ansi_color_table_default;  // colour scheme 0
extern const ansi_color_table ansi_color_table_zmud;     // 1
extern const ansi_color_table ansi_color_table_gmud;     // 2
extern const ansi_color_table ansi_color_table_bright;   // 3

// The selected table; the default one at start. Never null.
extern const ansi_color_table *current_ansi_color_table;

// The group of a colour code: 0 (the default colour) or one of the characters '1' red,
// '2' green, '3' yellow, '4' blue, '5' purple, '6' cyan, '7' white. -1 for any other
// code.
int ansi_color_group(int code);
// 2 bright, else 0 dim, else 1 normal.
int ansi_color_intensity(int attributes);
// The table entry of (code, attributes), or -1 for a code that names no colour.
int ansi_color_entry(int code, int attributes);
// The colour of (code, attributes) in the current table through *out; 0 (and *out
// untouched) for a code that names no colour.
int ansi_color_lookup(int code, int attributes, uint32_t *out);
krel_rgb ansi_color_rgb(uint32_t packed);

// 1 ZMud, 2 GMud, 3 bright, any other value the default table.
void select_font_color_scheme(int scheme);
// Makes the given table current; null is ignored.
void set_font_color_table(const ansi_color_table *table);
// The palette of saved HTML logs: the default table, whatever table is selected.
const ansi_color_table *get_html_log_palette();
