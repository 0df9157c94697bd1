/*
 * Looks up the first word of a server text in a table and hands the rest to the action its row
 * allows. krel_config_cmd_process finds the row, steps past the word and calls apply_action, which
 * checks the row's flags before it touches anything. Switching then goes through the row's setter,
 * or through the target for the automap; flashing goes to the target.
 */
#include "app/config_words.h"

#include "app/dconfig.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/words.h"

using enum krel_config_element;

// A row marked switchable needs a setter, because switch_element calls it without a test; the
// automap is the one exception and is handled before that call. The last two columns are
// switchable and flashes.
const krel_config_word krel_config_words[] = {
    {"automap", automap, "parse_cmd_automap", nullptr, true, true},
    {"hint_buttons", hint_buttons, "parse_cmd_hint_buttons", DConfig::SetHintButtonEnable, true, true},
    {"fkey_buttons", fkey_buttons, "parse_cmd_fkey_buttons", DConfig::SetFkeyButtonDisplay, true, false},
    // The hit-point bars' setting, not the separate status bar panel's.
    {"status_bar", status_bar, "parse_cmd_status_bar", DConfig::SetHpbarEnable, true, true},
    {"popup_buttons", popup_buttons, "parse_cmd_popup_display", DConfig::SetPopupDisplay, true, true},
    {"main_window", main_window, "parse_cmd_main_display", nullptr, false, true},
    {"input_window", input_window, "parse_cmd_input_window", nullptr, false, true},
    {"direction_buttons", direction_buttons, "parse_cmd_direction_buttons", DConfig::SetDirectionButtonEnable, true,
     false},
    {"exp_bar", exp_bar, "parse_cmd_exp_bar", DConfig::SetExpDisplay, true, false},
};
const int krel_config_word_count = sizeof krel_config_words / sizeof krel_config_words[0];

namespace {

void switch_element(const krel_config_word &row, int32_t on, krel_config_word_target *target) {
  // The automap's row has a null setter, so this branch must return before the call below.
  if (row.element == automap) {
    // Only a change is carried out: the same state again costs no relayout.
    if ((target->automap_shown() != 0) != (on != 0)) target->set_automap_display(on);
    return;
  }
  row.setter(on);
}

void bad_command(const krel_config_word &row, const char *action) {
  if (krel_debug_level > 1)
    krel_log_printf("Error in krel_mw::%s(), bad command '%s'.\n", row.handler, krel_log_quote(action).text);
}

void apply_action(const krel_config_word &row, const char *action, krel_config_word_target *target) {
  // A null action ends here without a log line, unlike an unknown one.
  if (!action) return;
  if (word_equal(action, "enable")) {
    if (!row.switchable) return bad_command(row, action);
    switch_element(row, 1, target);
  } else if (word_equal(action, "disable")) {
    if (!row.switchable) return bad_command(row, action);
    switch_element(row, 0, target);
  } else if (word_equal(action, "flash")) {
    // Tested before the element is shown, so "fkey_buttons flash" is refused without switching the
    // buttons on.
    if (!row.flashes) return bad_command(row, action);
    // A flash of something hidden would go unseen: a switchable element is shown first.
    if (row.switchable) switch_element(row, 1, target);
    // The output windows arrive here directly: they are not switchable, so no setter is called for
    // them.
    target->flash(row.element);
  } else {
    bad_command(row, action);
  }
}

}  // namespace

const krel_config_word *krel_find_config_word(const char *text) {
  if (!text) return nullptr;
  for (const krel_config_word &row : krel_config_words) {
    if (word_equal(text, row.word)) return &row;
  }
  return nullptr;
}

void krel_config_cmd_process(const char *text, krel_config_word_target *target) {
  if (!text || !text[0]) {
    if (krel_debug_level > 1) krel_log_printf("Warning in krel_mw::config_cmd_process() - got null string?\n");
    return;
  }
  const krel_config_word *row = krel_find_config_word(text);
  if (!row) {
    if (krel_debug_level > 1)
      krel_log_printf("Warning in krel_mw::config_cmd_process() - got unknown command '%s'.\n",
                      krel_log_quote(text).text);
    return;
  }
  apply_action(*row, next_arg(text), target);
}
