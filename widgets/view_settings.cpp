/*
 * Gives callers the installed settings object, or an in-memory one while none is installed.
 */
#include "widgets/view_settings.h"

namespace {

class stand_in_settings : public krel_view_settings {
 public:
  // The enumerator is the array index, so a setting added to or moved in krel_view_setting needs
  // the same change in values.
  int32_t get_setting(krel_view_setting which) override { return values[static_cast<int>(which)]; }
  void set_setting(krel_view_setting which, int32_t value) override { values[static_cast<int>(which)] = value; }

 private:
  // The character defaults, in the order of krel_view_setting.
  int32_t values[9] = {1, 1, 1, 1, 1, 1, 1, 0, 1};
};

stand_in_settings stand_in;
krel_view_settings *installed = nullptr;

}  // namespace

krel_view_settings *krel_get_view_settings() {
  return installed != nullptr ? installed : &stand_in;
}

krel_view_settings *krel_install_view_settings(krel_view_settings *settings) {
  // The old object is returned, not deleted, so the caller can reinstall it later.
  krel_view_settings *previous = installed;
  installed = settings;
  return previous;
}
