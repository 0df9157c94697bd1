// The server's configuration words against the settings registry: which setting each
// word switches, which flash it starts, what it refuses, and the log lines of what it
// ignores. The frame is a recorder; the registry is a fresh one over recording
// appliers in a scratch configuration directory.

#include "app/config_words.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/recording_settings_appliers.h"
#include "app/scratch_registry_test.h"
#include "app/system_config.h"
#include "runtime/report.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"

namespace {

using calls = std::vector<std::string>;

// Gives the name used in the "flash ..." entries of recording_target. The switch has no default,
// so a compiler that warns about unhandled enumerators points here when an element is added; "?"
// is left for a value outside the enumeration.
const char *element_name(krel_config_element element) {
  switch (element) {
    case krel_config_element::automap:
      return "automap";
    case krel_config_element::hint_buttons:
      return "hint_buttons";
    case krel_config_element::fkey_buttons:
      return "fkey_buttons";
    case krel_config_element::status_bar:
      return "status_bar";
    case krel_config_element::popup_buttons:
      return "popup_buttons";
    case krel_config_element::main_window:
      return "main_window";
    case krel_config_element::input_window:
      return "input_window";
    case krel_config_element::direction_buttons:
      return "direction_buttons";
    case krel_config_element::exp_bar:
      return "exp_bar";
  }
  return "?";
}

// Stands in for the frame and writes each request into made in the order it arrives. Asking
// automap_shown leaves no entry, so the tests see what was changed or flashed but not how often
// the state was queried.
class recording_target : public krel_config_word_target {
 public:
  int32_t automap_shown() override { return shown; }
  void set_automap_display(int32_t on) override {
    made.push_back("set_automap_display " + std::to_string(on));
    // Keeps automap_shown in step with the switch, so that a query after it gets the new state.
    shown = on;
  }
  void flash(krel_config_element element) override { made.push_back(std::string("flash ") + element_name(element)); }

  int32_t shown = 0;
  calls made;
};

// The six settings the words switch, and the status bar panel's, which they must not.
std::string settings() {
  // Order and spelling must match all() and the strings in the case table, since they are compared
  // whole. hpbar is what the status_bar word switches; statusbar is the separate panel.
  return "hint=" + std::to_string(DConfig::GetHintButtonEnable()) +
         " fkey=" + std::to_string(DConfig::GetFkeyButtonDisplay()) +
         " hpbar=" + std::to_string(DConfig::GetHpbarEnable()) +
         " popup=" + std::to_string(DConfig::GetPopupDisplay()) +
         " dirs=" + std::to_string(DConfig::GetDirectionButtonEnable()) +
         " exp=" + std::to_string(DConfig::GetExpDisplay()) + " statusbar=" + std::to_string(DConfig::GetStatusBar());
}

// Goes through the ordinary setters, so the appliers may record these changes as well; a test that
// reads the appliers has to empty them afterwards.
void set_all(int32_t value) {
  DConfig::SetHintButtonEnable(value);
  DConfig::SetFkeyButtonDisplay(value);
  DConfig::SetHpbarEnable(value);
  DConfig::SetPopupDisplay(value);
  DConfig::SetDirectionButtonEnable(value);
  DConfig::SetExpDisplay(value);
  DConfig::SetStatusBar(value);
}

// The text settings() gives when all seven settings hold the same value. The table uses it for
// words that must leave every setting alone.
std::string all(int32_t value) {
  const std::string v = std::to_string(value);
  return "hint=" + v + " fkey=" + v + " hpbar=" + v + " popup=" + v + " dirs=" + v + " exp=" + v + " statusbar=" + v;
}

class config_words : public scratch_registry_test {
 protected:
  void SetUp() override {
    scratch_registry_test::SetUp();
    // Ignored words are logged only above level 1, so the log lines expected in the table need
    // level 2.
    krel_debug_level = 2;
  }

  // Lives as long as the fixture, from before SetUp; no test here reads what it has recorded.
  report_recorder unread_reports;
};

// One word sent to a fresh target. All settings start from one common value, so a word that
// switches the wrong setting, or one too many, shows up in after.
struct word_case {
  // May be null, which is expected to act like an empty string.
  const char *value;
  int32_t start;      // every setting before the event
  int32_t map_shown;  // the automap before the event
  std::string after;  // the settings after it
  // In call order: an automap that is hidden must be shown before it is flashed.
  calls made;         // what the frame was asked to do
  const char *log;    // the one line logged, or "" for none
};

TEST_F(config_words, each_word_switches_its_setting_or_flashes_its_element) {
  // Flashing an element that has a setting also turns it on: "status_bar flash" from all zeros
  // gives hpbar=1 and one flash. main_window and input_window have no setting and accept flash
  // alone, while fkey_buttons, direction_buttons and exp_bar accept enable and disable but refuse
  // flash. Words and actions match in either case.
  const word_case cases[] = {
      {"hint_buttons disable", 1, 0, "hint=0 fkey=1 hpbar=1 popup=1 dirs=1 exp=1 statusbar=1", {}, ""},
      {"HINT_BUTTONS Flash",
       0,
       0,
       "hint=1 fkey=0 hpbar=0 popup=0 dirs=0 exp=0 statusbar=0",
       {"flash hint_buttons"},
       ""},
      {"fkey_buttons enable", 0, 0, "hint=0 fkey=1 hpbar=0 popup=0 dirs=0 exp=0 statusbar=0", {}, ""},
      {"fkey_buttons disable", 1, 0, "hint=1 fkey=0 hpbar=1 popup=1 dirs=1 exp=1 statusbar=1", {}, ""},
      {"fkey_buttons flash", 0, 0, all(0), {}, "Error in krel_mw::parse_cmd_fkey_buttons(), bad command 'flash'.\n"},
      // The hit-point bars, not the status bar panel.
      {"status_bar disable", 1, 0, "hint=1 fkey=1 hpbar=0 popup=1 dirs=1 exp=1 statusbar=1", {}, ""},
      {"status_bar flash", 0, 0, "hint=0 fkey=0 hpbar=1 popup=0 dirs=0 exp=0 statusbar=0", {"flash status_bar"}, ""},
      {"popup_buttons enable", 0, 0, "hint=0 fkey=0 hpbar=0 popup=1 dirs=0 exp=0 statusbar=0", {}, ""},
      {"popup_buttons flash",
       0,
       0,
       "hint=0 fkey=0 hpbar=0 popup=1 dirs=0 exp=0 statusbar=0",
       {"flash popup_buttons"},
       ""},
      {"main_window flash", 1, 0, all(1), {"flash main_window"}, ""},
      {"main_window enable", 0, 0, all(0), {}, "Error in krel_mw::parse_cmd_main_display(), bad command 'enable'.\n"},
      {"input_window flash", 0, 0, all(0), {"flash input_window"}, ""},
      {"input_window disable",
       1,
       0,
       all(1),
       {},
       "Error in krel_mw::parse_cmd_input_window(), bad command 'disable'.\n"},
      {"direction_buttons disable", 1, 0, "hint=1 fkey=1 hpbar=1 popup=1 dirs=0 exp=1 statusbar=1", {}, ""},
      {"direction_buttons flash",
       1,
       0,
       all(1),
       {},
       "Error in krel_mw::parse_cmd_direction_buttons(), bad command 'flash'.\n"},
      {"exp_bar enable", 0, 0, "hint=0 fkey=0 hpbar=0 popup=0 dirs=0 exp=1 statusbar=0", {}, ""},
      {"exp_bar flash", 0, 0, all(0), {}, "Error in krel_mw::parse_cmd_exp_bar(), bad command 'flash'.\n"},
      // The whole action is quoted, not just its first word.
      {"exp_bar sideways now",
       1,
       0,
       all(1),
       {},
       "Error in krel_mw::parse_cmd_exp_bar(), bad command 'sideways now'.\n"},
      // The automap is switched only when that changes it.
      {"automap enable", 0, 1, all(0), {}, ""},
      {"automap enable", 0, 0, all(0), {"set_automap_display 1"}, ""},
      {"automap disable", 0, 1, all(0), {"set_automap_display 0"}, ""},
      {"automap disable", 0, 0, all(0), {}, ""},
      {"automap flash", 0, 0, all(0), {"set_automap_display 1", "flash automap"}, ""},
      {"Automap FLASH", 0, 1, all(0), {"flash automap"}, ""},
      {"automap", 0, 0, all(0), {}, ""},
      {"automap bigger", 0, 0, all(0), {}, "Error in krel_mw::parse_cmd_automap(), bad command 'bigger'.\n"},
      // A word without an action is ignored silently.
      {"hint_buttons", 1, 0, all(1), {}, ""},
      {"hint_buttons  ", 1, 0, all(1), {}, ""},
      // Words match whole.
      {"hint_button enable",
       0,
       0,
       all(0),
       {},
       "Warning in krel_mw::config_cmd_process() - got unknown command 'hint_button enable'.\n"},
      {"hint_buttonsx enable",
       0,
       0,
       all(0),
       {},
       "Warning in krel_mw::config_cmd_process() - got unknown command 'hint_buttonsx enable'.\n"},
      {"nonsense 1",
       0,
       0,
       all(0),
       {},
       "Warning in krel_mw::config_cmd_process() - got unknown command 'nonsense 1'.\n"},
      {"", 1, 0, all(1), {}, "Warning in krel_mw::config_cmd_process() - got null string?\n"},
      {nullptr, 1, 0, all(1), {}, "Warning in krel_mw::config_cmd_process() - got null string?\n"},
  };
  for (const word_case &c : cases) {
    // A null value needs a text of its own here, since it cannot be made into a string.
    SCOPED_TRACE(c.value ? c.value : "(null)");
    // The registry is shared by all rows, so each one first overwrites what the row before it
    // left.
    set_all(c.start);
    recording_target target;
    target.shown = c.map_shown;
    // Created after set_all and anew for each row, so that the text compared below comes from this
    // one word.
    log_capture log;
    krel_config_cmd_process(c.value, &target);
    EXPECT_EQ(settings(), c.after);
    EXPECT_EQ(target.made, c.made);
    EXPECT_EQ(log.text(), c.log);
  }
}

// Makes the same change from 0 to 1 twice, once through the word and once through the setter, and
// expects the appliers to record identical calls.
TEST_F(config_words, a_switch_is_stored_ticked_and_applied_like_a_menu_change) {
  set_all(0);
  // Discards the calls caused by set_all, so that the next take holds those of the word alone.
  appliers.take();
  recording_target target;
  krel_config_cmd_process("hint_buttons enable", &target);
  const calls through_word = appliers.take();
  // Back to 0, so that the setter below makes a real change, as the word did; the take after it
  // drops the calls of this step.
  DConfig::SetHintButtonEnable(0);
  appliers.take();
  DConfig::SetHintButtonEnable(1);
  EXPECT_EQ(through_word, appliers.take());
  // Two empty lists would also be equal, so this makes sure that something was applied at all.
  EXPECT_FALSE(through_word.empty());
}

TEST_F(config_words, what_is_ignored_is_logged_only_above_debug_level_one) {
  // Lowers the level 2 that SetUp has set.
  krel_debug_level = 1;
  set_all(0);
  recording_target target;
  log_capture log;
  // Each of these values has a row in the table above that expects a log line at level 2, so
  // silence here comes from the level and not from the word.
  for (const char *value : {"", "nonsense 1", "exp_bar flash", "automap bigger"}) {
    krel_config_cmd_process(value, &target);
  }
  // Sent on its own because nullptr has a different type from the string literals, and the list's
  // element type could not be deduced with both in it.
  krel_config_cmd_process(nullptr, &target);
  EXPECT_EQ(log.text(), "");
  // The level must not change what is refused: no setting moves, and the target is asked for
  // nothing.
  EXPECT_EQ(settings(), all(0));
  EXPECT_TRUE(target.made.empty());
}

}  // namespace
