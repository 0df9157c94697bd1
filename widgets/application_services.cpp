/*
 * Gives access to the application's services through one replaceable pointer, with a built-in
 * object answering while none is installed. The free functions fetch the current object on each
 * call, so an installation takes effect at once.
 */
#include "application_services.h"

namespace {

class stand_in_application_services : public krel_application_services {
 public:
  int tooltips_enabled() override { return enabled; }
  void store_tooltips_enabled(int on) override { enabled = on; }
  const wxIconBundle *get_app_icon_bundle() override { return nullptr; }

 private:
  int enabled = 1;
};

stand_in_application_services stand_in;
krel_application_services *installed = nullptr;

}  // namespace

krel_application_services *krel_get_application_services() {
  return installed != nullptr ? installed : &stand_in;
}

// Returns null if nothing was installed; passing the result back restores the earlier arrangement.
// Ownership stays with the caller.
krel_application_services *krel_install_application_services(krel_application_services *services) {
  krel_application_services *previous = installed;
  installed = services;
  return previous;
}

int tooltips_enabled() {
  return krel_get_application_services()->tooltips_enabled();
}

const wxIconBundle *get_app_icon_bundle() {
  return krel_get_application_services()->get_app_icon_bundle();
}
