#include "client/system_config_services.h"

#include "client/default_uuid.h"
#include "client/service_slot.h"
#include "runtime/string_buffer.h"

namespace {

// Without the application's settings the connection still names an installation: a
// default uuid, made at the first request and kept for the life of the process. Should
// the generator fail, the bare prefix stands in until a later request succeeds.
class absent_system_config final : public krel_client_system_config_services {
 public:
  const char *get_uuid() override {
    if (uuid.length == 0 && !krel_client_make_default_uuid(&uuid)) return krel_client_default_uuid_prefix;
    return uuid.text();
  }

 private:
  krel_string_buffer uuid;
};

krel_service_slot<krel_client_system_config_services, absent_system_config> slot;

}  // namespace

krel_client_system_config_services *krel_client_get_system_config() {
  return slot.get();
}

krel_client_system_config_services *krel_install_client_system_config(krel_client_system_config_services *config) {
  return slot.install(config);
}
