/*
 * Keeps a pending pair of colour code and attribute and hands it out once it differs from the pair
 * last handed out. Both process functions look their code up in a constant table and overwrite
 * just the halves of the state that the matching row names. Nothing is passed on until take_change
 * runs, so several codes in a row can collapse into one change.
 */
#include "widgets/ansi_color_state.h"

#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

// Cannot be 0, since 0 is itself a real attribute (none) and a real colour code (the default
// colour).
constexpr int32_t keep = -1;

// What one code sets; keep leaves that half of the state as it is.
struct color_code_effect {
  int32_t value;
  int32_t attrs;
  int32_t colour_code;
};

// Reset selects colour code 0, not '7', so going from white to reset counts as a change of pair
// even where the table gives both the same RGB value.
constexpr color_code_effect sgr_effects[] = {
    {sgr_reset, 0, 0},
    {sgr_bright, attr_bright, keep},
    {sgr_dim, attr_dim, keep},
    {sgr_blink, attr_blink, keep},
    {sgr_reverse, attr_reverse, keep},
    {sgr_normal, 0, keep},
    {0x31, keep, '1'},
    {0x32, keep, '2'},
    {0x33, keep, '3'},
    {0x34, keep, '4'},
    {0x35, keep, '5'},
    {0x36, keep, '6'},
    {0x37, keep, '7'},
};

constexpr color_code_effect tilde_effects[] = {
    {'B', keep, '4'}, {'C', keep, '6'}, {'F', attr_dim, keep}, {'G', keep, '2'}, {'H', attr_bright, keep},
    {'O', 0, 0},      {'P', keep, '5'}, {'R', keep, '1'},      {'W', keep, '7'}, {'Y', keep, '3'},
};

// Table slot of each colour code: white, red, yellow, green, cyan, blue, purple, default.
constexpr struct {
  int32_t code;
  int slot;
} color_slots[] = {{'7', 0}, {'1', 1}, {'3', 2}, {'2', 3}, {'6', 4}, {'4', 5}, {'5', 6}, {0, 7}};

template <size_t n>
const color_code_effect *find_effect(const color_code_effect (&effects)[n], int32_t value) {
  for (const color_code_effect &effect : effects)
    if (effect.value == value) return &effect;
  return nullptr;
}

}  // namespace

// For example '1' with attr_bright is slot 1 and intensity 2, so entry 3 * 1 + 2 = 5. The highest
// result is 3 * 7 + 2 = 23.
int ansi_color_table_entry(int32_t code, int32_t attrs) {
  for (const auto &entry : color_slots) {
    if (entry.code != code) continue;
    int intensity = (attrs & attr_bright) ? 2 : (attrs & attr_dim) ? 0 : 1;
    return 3 * entry.slot + intensity;
  }
  return -1;
}

int ansi_color_state::process_ansi_m_code(int32_t value) {
  const color_code_effect *effect = find_effect(sgr_effects, value);
  if (effect == nullptr) {
    if (krel_debug_level > 1)
      krel_log_printf("error in krel_ansi_display::process_ansi_m_code() - bad value '%d'.\n", value);
    return 0;
  }
  if (effect->attrs != keep) attrs = effect->attrs;
  if (effect->colour_code != keep) colour_code = effect->colour_code;
  return 1;
}

int ansi_color_state::process_tilde_code(int byte) {
  const color_code_effect *effect = find_effect(tilde_effects, byte);
  if (effect == nullptr) return 0;
  if (effect->attrs != keep) attrs = effect->attrs;
  if (effect->colour_code != keep) colour_code = effect->colour_code;
  return 1;
}

// The code is checked before the comparison, so one that names no colour leaves both the sent pair
// and *change untouched.
int ansi_color_state::take_change(const uint32_t *table, ansi_color_change *change) {
  int entry = ansi_color_table_entry(colour_code, attrs);
  if (entry < 0) {
    if (krel_debug_level > 1)
      krel_log_printf("error in krel_ansi_display::process_color_state_change() - bad color '%d'?\n", colour_code);
    return 0;
  }
  if (attrs == sent_attrs && colour_code == sent_colour_code) return 0;
  change->rgb = table[entry] & 0xffffff;
  change->code = colour_code;
  change->attrs = attrs;
  sent_attrs = attrs;
  sent_colour_code = colour_code;
  return 1;
}
