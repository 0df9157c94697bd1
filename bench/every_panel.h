#pragma once
// Every panel of the main frame switched on, as the benchmarks that draw the whole frame
// measure it; the caller chooses the layout and relays the frame out.

#include "app/dconfig.h"

inline void bench_switch_on_every_panel() {
  DConfig::SetStatusBar(1);
  DConfig::SetSkyBar(1);
  DConfig::SetHpbarEnable(1);
  DConfig::SetEnemyHpbarEnable(1);
  DConfig::SetExpDisplay(1);
  DConfig::SetAutomapDocked(1);
  DConfig::SetAutomapDisplay(1);
  DConfig::SetChannelWindowEnable(1);
  DConfig::SetDirectionButtonEnable(1);
  DConfig::SetHintButtonEnable(1);
  DConfig::SetFkeyButtonDisplay(1);
  DConfig::SetGroupStatusDisplay(1);
}
