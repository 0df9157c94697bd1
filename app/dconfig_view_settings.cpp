/*
 * Answers the widget layer's view-setting calls from a table of function pairs. The enum value is
 * the row index, so get_setting and set_setting hold no state and need no switch; a new setting
 * takes one enumerator and one row at the same position.
 */
#include "app/dconfig_view_settings.h"

#include <cstddef>
#include <iterator>

#include "app/dconfig.h"
#include "widgets/view_settings.h"

namespace {

struct registry_setting {
  int32_t (*get)();
  void (*set)(int32_t);
};

// By krel_view_setting, in its order.
constexpr registry_setting registry_settings[] = {
    {DConfig::GetGroupStatusDisplay, DConfig::SetGroupStatusDisplay},
    {DConfig::GetHpbarEnable, DConfig::SetHpbarEnable},
    {DConfig::GetEnemyHpbarEnable, DConfig::SetEnemyHpbarEnable},
    {DConfig::GetExpDisplay, DConfig::SetExpDisplay},
    {DConfig::GetFkeyButtonDisplay, DConfig::SetFkeyButtonDisplay},
    {DConfig::GetPopupDisplay, DConfig::SetPopupDisplay},
    {DConfig::GetMwScrollbarEnable, DConfig::SetMwScrollbarEnable},
    {DConfig::GetLockingScrollbackEnable, DConfig::SetLockingScrollbackEnable},
    {DConfig::GetAutomapDisplay, DConfig::SetAutomapDisplay},
};
// Only the count is checked: automap_display, the last enumerator, has value 8, so nine rows pass.
// Two swapped rows compile too and would cross two settings.
static_assert(std::size(registry_settings) == static_cast<size_t>(krel_view_setting::automap_display) + 1,
              "one registry entry per view setting");

class dconfig_view_settings final : public krel_view_settings {
 public:
  // The index is not range-checked, so which must be a declared enumerator.
  int32_t get_setting(krel_view_setting which) override { return registry_settings[static_cast<size_t>(which)].get(); }
  void set_setting(krel_view_setting which, int32_t value) override {
    registry_settings[static_cast<size_t>(which)].set(value);
  }
};

}  // namespace

krel_view_settings *krel_dconfig_view_settings() {
  static dconfig_view_settings settings;
  return &settings;
}

void krel_install_dconfig_view_settings() {
  krel_install_view_settings(krel_dconfig_view_settings());
}
