#pragma once
// The per-character settings that the command line and the views read or switch: the
// editor's Control+Shift+digit toggles, the locking scroll-back, and the switches the
// main display lays its embedded panels out by. The settings registry lives above the
// widget layer, so the widgets name only these operations; the registry installs its
// own answer (each setting through its getter and setter, which also tick the menu and
// apply the change). Until then a stand-in keeps the values in memory, starting from
// the character defaults. Main thread only.

#include <cstdint>

enum class krel_view_setting {
  group_status_display,
  hpbar_enable,
  enemy_hpbar_enable,
  exp_display,
  fkey_button_display,
  popup_display,
  mw_scrollbar_enable,
  locking_scrollback_enable,
  automap_display,
};

class krel_view_settings {
 public:
  virtual ~krel_view_settings() = default;

  virtual int32_t get_setting(krel_view_setting which) = 0;
  // Goes through the setting's own setter (store, menu tick, apply).
  virtual void set_setting(krel_view_setting which, int32_t value) = 0;
};

// The installed settings, or the stand-in; never null.
krel_view_settings *krel_get_view_settings();
// Installs settings (null: the stand-in again) and answers the ones replaced (null for
// the stand-in).
krel_view_settings *krel_install_view_settings(krel_view_settings *settings);
