#include "client/system_config_services.h"
#include "client/service_slot.h"

namespace {

class absent_system_config final : public krel_client_system_config_services {
 public:
  const char *get_uuid() override { return ""; }
};

krel_service_slot<krel_client_system_config_services, absent_system_config> slot;

}  // namespace

krel_client_system_config_services *krel_client_get_system_config() {
  return slot.get();
}

krel_client_system_config_services *krel_install_client_system_config(krel_client_system_config_services *config) {
  return slot.install(config);
}
