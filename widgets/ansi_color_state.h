#pragma once
// The colour in force for game text: one colour code and one attribute, and the pair
// last applied to the view. A code or attribute change is applied only when the pair
// differs from the one last applied, so repeated codes cost nothing.
//
// Colour codes: 0 the default colour, or the characters '1' red, '2' green, '3' yellow,
// '4' blue, '5' purple, '6' cyan, '7' white. Attributes, one at a time (each code
// replaces the previous one): 0 none, 2 blink, 4 bright, 8 dim, 16 reverse. A pair
// names an entry of a 24-colour table (white, red, yellow, green, cyan, blue, purple,
// default; each dim, normal, bright): 3 x slot + intensity, the intensity 2 for bright,
// 0 for dim and 1 otherwise. GUI thread only.

#include <cstdint>

// The packed SGR parameters that ansi_color_state::process_ansi_m_code understands
// (the digits of "31" read as 0x31).
constexpr int32_t sgr_reset = 0x00;
constexpr int32_t sgr_bright = 0x01;
constexpr int32_t sgr_dim = 0x02;
constexpr int32_t sgr_blink = 0x05;
constexpr int32_t sgr_reverse = 0x07;
constexpr int32_t sgr_normal = 0x22;

constexpr int32_t attr_blink = 2;
constexpr int32_t attr_bright = 4;
constexpr int32_t attr_dim = 8;
constexpr int32_t attr_reverse = 16;

// A colour change that is to reach the render list and the view.
struct ansi_color_change {
  uint32_t rgb;  // 0xRRGGBB
  int32_t code;
  int32_t attrs;
};

// The table entry of (code, attrs), -1 for a code that names no colour.
int ansi_color_table_entry(int32_t code, int32_t attrs);

class ansi_color_state {
 public:
  int32_t attrs = 0;
  int32_t colour_code = '7';
  // -1 forces the next state change to be applied.
  int32_t sent_attrs = -1;
  int32_t sent_colour_code = -1;

  // Applies one packed SGR parameter to the state (not yet to the view): 1 when the
  // parameter is one of the understood ones, else 0 (after the "bad value" log line).
  int process_ansi_m_code(int32_t value);
  // Applies the tilde code byte ('R', 'H', ...): 1 when it is one, else 0.
  int process_tilde_code(int byte);
  // Forgets what was applied, so that the next take_change applies the state.
  void force_apply() { sent_attrs = -1; }
  // The change to apply when the state differs from the one last applied, looked up in
  // the 24 entries of table, with the state then counted as applied: 1 and *change set.
  // 0 when nothing differs, and 0 (with a log line) for a code that names no colour.
  int take_change(const uint32_t *table, ansi_color_change *change);
};
