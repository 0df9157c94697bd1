#pragma once
// A fresh settings registry over recording appliers, with a configuration directory of
// the test's own under a scratch HOME and no character configuration chosen; the report
// state, HOME and the registry of the test program come back after each test.

#include <gtest/gtest.h>

#include <optional>

#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/recording_settings_appliers.h"
#include "app/system_config.h"
#include "support/home_guard.h"
#include "support/log_capture.h"
#include "support/scratch_directory.h"

class scratch_registry_test : public testing::Test {
 protected:
  void SetUp() override {
    home.emplace(scratch.path().c_str());
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    krel_client_get_system_config_record()->curr_config[0] = 0;
    old_registry = DConfig::replace_instance(new DConfig);
  }
  void TearDown() override {
    delete DConfig::replace_instance(old_registry);
    home.reset();
  }

  report_state_guard report_state;
  recording_settings_appliers appliers;
  scratch_directory scratch;
  DConfig *old_registry = nullptr;
  std::optional<home_guard> home;
};
