// The server's "config" words on any text: the value of a key/value event reaches the
// dispatcher as the server sent it. Whatever the text, at most the one element its first
// word names is touched: only that element's setting may change, a flash is asked only
// of that element and only by the action "flash", and the automap is switched only to
// the other state.

#include <cstring>
#include <string>

#include "app/config_words.h"
#include "app/dconfig.h"
#include "fuzz/fuzz_support.h"
#include "runtime/words.h"
#include "tests/app/recording_settings_appliers.h"

namespace {

class checking_target : public krel_config_word_target {
 public:
  int32_t automap_shown() override { return shown; }
  void set_automap_display(int32_t on) override {
    fuzz_check((on != 0) != (shown != 0));
    shown = on;
    switches++;
  }
  void flash(krel_config_element element) override {
    flashed = element;
    flashes++;
  }

  int32_t shown = 0;
  int switches = 0;
  int flashes = 0;
  krel_config_element flashed = krel_config_element::automap;
};

int32_t (*const getters[])() = {DConfig::GetHintButtonEnable,      DConfig::GetFkeyButtonDisplay,
                                DConfig::GetHpbarEnable,           DConfig::GetPopupDisplay,
                                DConfig::GetDirectionButtonEnable, DConfig::GetExpDisplay};
void (*const setters[])(int32_t) = {DConfig::SetHintButtonEnable,      DConfig::SetFkeyButtonDisplay,
                                    DConfig::SetHpbarEnable,           DConfig::SetPopupDisplay,
                                    DConfig::SetDirectionButtonEnable, DConfig::SetExpDisplay};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  krel_debug_level = 0;
  // The settings are applied to nothing: no frame, no display.
  static recording_settings_appliers appliers;
  appliers.take();
  // The first byte chooses where the settings and the automap start.
  const int start = size > 0 ? data[0] & 1 : 0;
  const std::string text(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  const char *value = text.c_str();
  for (auto set : setters) set(start);
  checking_target target;
  target.shown = start;

  krel_config_cmd_process(value, &target);

  const krel_config_word *row = krel_find_config_word(value);
  const char *action = row ? next_arg(value) : nullptr;
  int changed = 0;
  for (int i = 0; i < 6; i++) {
    if (getters[i]() != start) {
      changed++;
      fuzz_check(row && row->setter == setters[i]);
    }
  }
  fuzz_check(changed <= 1);
  fuzz_check(target.switches <= 1);
  fuzz_check(target.flashes <= 1);
  if (!row || !action) fuzz_check(changed == 0 && target.switches == 0 && target.flashes == 0);
  if (target.switches) fuzz_check(row->element == krel_config_element::automap);
  if (target.flashes) {
    fuzz_check(row->flashes && word_equal(action, "flash"));
    fuzz_check(target.flashed == row->element);
  }
  return 0;
}
