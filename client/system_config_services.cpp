#include "client/system_config_services.h"

namespace {

class absent_system_config final : public krel_client_system_config_services {
 public:
  const char *get_uuid() override { return ""; }
};

krel_client_system_config_services *installed = nullptr;

// Never destroyed: code that runs while the process exits may still ask for it.
krel_client_system_config_services *absent() {
  static krel_client_system_config_services *const stand_in = new absent_system_config;
  return stand_in;
}

}  // namespace

krel_client_system_config_services *krel_client_get_system_config() {
  return installed ? installed : absent();
}

krel_client_system_config_services *krel_install_client_system_config(krel_client_system_config_services *config) {
  krel_client_system_config_services *previous = installed;
  installed = config;
  return previous;
}
