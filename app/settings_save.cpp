#include "app/settings_save.h"

#include "app/dconfig.h"
#include "app/system_config.h"
#include "runtime/main_thread_saving.h"

namespace {

bool left_unsaved = false;

}  // namespace

int krel_save_changed_settings() {
  // One run of saves from the first file's directory check to vellmora.cfg's rename: an
  // end that a signal asked for is making progress all along, however long the disk
  // holds any call of it.
  krel_main_thread_saving saving;
  // The character records save the system configuration's pending change first (the
  // character logged in last), so that the files are written in the order of their
  // changes; the system configuration's own save then finds whatever is still pending.
  int saved = DConfig::SaveChangedCharacterConfigs();
  if (!krel_client_get_system_config_record()->save_pending_changes()) saved = 0;
  left_unsaved = !saved;
  return saved;
}

int krel_settings_left_unsaved() {
  return left_unsaved ? 1 : 0;
}
