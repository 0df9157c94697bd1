// The settings registry behind the widget layer's view settings: every setting the
// command line and the main display read or switch is the registry's, and a switch goes
// through the registry's setter (store, menu tick, effect).

#include "app/dconfig_view_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/dconfig.h"
#include "app/recording_settings_appliers.h"
#include "widgets/view_settings.h"

namespace {

using calls = std::vector<std::string>;

class registry_view_settings : public testing::Test {
 protected:
  void SetUp() override {
    old_registry = DConfig::replace_instance(new DConfig);
    previous = krel_install_view_settings(krel_dconfig_view_settings());
    appliers.take();
  }
  void TearDown() override {
    krel_install_view_settings(previous);
    delete DConfig::replace_instance(old_registry);
  }

  recording_settings_appliers appliers;
  DConfig *old_registry = nullptr;
  krel_view_settings *previous = nullptr;
};

TEST_F(registry_view_settings, each_view_setting_is_the_registry_setting_of_that_name) {
  struct row {
    krel_view_setting which;
    int32_t (*get)();
    const char *menu_tick_when_switched_off;
  };
  const row rows[] = {
      {krel_view_setting::group_status_display, DConfig::GetGroupStatusDisplay, "check 19 1"},
      {krel_view_setting::hpbar_enable, DConfig::GetHpbarEnable, "check 16 0"},
      {krel_view_setting::enemy_hpbar_enable, DConfig::GetEnemyHpbarEnable, "check 18 0"},
      {krel_view_setting::exp_display, DConfig::GetExpDisplay, "check 17 0"},
      {krel_view_setting::fkey_button_display, DConfig::GetFkeyButtonDisplay, "check 13 0"},
      {krel_view_setting::popup_display, DConfig::GetPopupDisplay, "check 10 0"},
      {krel_view_setting::mw_scrollbar_enable, DConfig::GetMwScrollbarEnable, "check 31 0"},
      {krel_view_setting::automap_display, DConfig::GetAutomapDisplay, nullptr},
  };
  krel_view_settings *settings = krel_get_view_settings();
  for (const row &r : rows) {
    settings->set_setting(r.which, 1);
    appliers.take();
    settings->set_setting(r.which, 0);
    EXPECT_EQ(r.get(), 0);
    EXPECT_EQ(settings->get_setting(r.which), 0);
    calls made = appliers.take();
    if (r.menu_tick_when_switched_off != nullptr) {
      EXPECT_NE(std::find(made.begin(), made.end(), r.menu_tick_when_switched_off), made.end())
          << r.menu_tick_when_switched_off;
    }
    settings->set_setting(r.which, 1);
    EXPECT_EQ(settings->get_setting(r.which), 1);
  }
  // The locking scroll-back is read by the command line and switched by the menu.
  DConfig::SetLockingScrollbackEnable(1);
  EXPECT_EQ(settings->get_setting(krel_view_setting::locking_scrollback_enable), 1);
  DConfig::SetLockingScrollbackEnable(0);
  EXPECT_EQ(settings->get_setting(krel_view_setting::locking_scrollback_enable), 0);
}

}  // namespace
