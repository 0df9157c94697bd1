/*
 * Keeps one process-wide pointer to the settings in use and answers with a built-in record while
 * that pointer is null.
 */
#include "app/krel_mw_settings.h"

#include "app/system_config.h"

namespace {

class default_settings final : public krel_mw_settings {
 public:
  const character_config *current() override { return &record; }
  void select_character(const char *name) override {
    record.set_name(name);
    krel_client_get_system_config_record()->set_session_name(name ? name : "");
  }
  // Without the registry there is nothing the player changed to keep.
  void save_character_config() override {}

 private:
  character_config record;
};

krel_mw_settings *installed = nullptr;

}  // namespace

krel_mw_settings *krel_mw_character_settings() {
  if (installed) return installed;
  // Made at the first call that finds nothing installed and not deleted here, so pointers to it
  // stay valid after other settings take over.
  static krel_mw_settings *const stand_in = new default_settings;
  return stand_in;
}

krel_mw_settings *krel_install_mw_settings(krel_mw_settings *settings) {
  krel_mw_settings *previous = installed;
  installed = settings;
  return previous;
}
