#pragma once
// The character settings as the main frame uses them: the record of the character in
// play, the switch to another character at log-in, and the save. The settings registry
// installs itself here; until it does, a plain record with the defaults stands in, and
// a switch of character only renames it and remembers the character in the system
// configuration. Main thread only.

#include "app/character_config.h"

class krel_mw_settings {
 public:
  virtual ~krel_mw_settings() = default;

  // The record of the character in play; never null.
  virtual const character_config *current() = 0;
  // Makes name's settings current and remembers name as the last character.
  virtual void select_character(const char *name) = 0;
  // Writes the current record to its file.
  virtual void save_character_config() = 0;
};

// The installed settings, or the stand-in; never null.
krel_mw_settings *krel_mw_character_settings();
// Installs settings (null: the stand-in) and answers the one it replaces (null: none).
krel_mw_settings *krel_install_mw_settings(krel_mw_settings *settings);
