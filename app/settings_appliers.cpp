#include "app/settings_appliers.h"

#include "app/widget_settings_appliers.h"

namespace {

settings_appliers *installed = nullptr;

settings_appliers *widget_appliers() {
  // Never destroyed: settings may be applied until the process ends.
  static widget_settings_appliers *appliers = new widget_settings_appliers;
  return appliers;
}

}  // namespace

settings_appliers *krel_settings_appliers() {
  return installed ? installed : widget_appliers();
}

settings_appliers *krel_install_settings_appliers(settings_appliers *appliers) {
  settings_appliers *old = installed;
  installed = appliers;
  return old;
}
