#pragma once
// A settings file that a load found at its name but did not take (larger than the
// loaders' limit, a bad header, not the settings it should hold, unreadable): the
// client goes on without it, and the first save afterwards would replace what the
// player had. Before that save replaces it, the file as it is on disk at that moment is
// kept beside it as NAME.damaged (kept_copy.h; one copy: a later damaged file's takes
// its place), which the log and the player's window are told once. A keep that fails
// stops the save: the file stays as it is and the save counts as failed (kept in
// memory, tried again and told, save_failure_notice.h). Once the copy is kept, later
// saves are ordinary ones. A name that holds no regular file at the save (gone, a
// directory, a named pipe) is left to the save as it finds it.
//
// One object per settings file (for a character's, per record: the state belongs to the
// character whose file was read). Reports go to facility 801 ("krel_client_configdir").
// Main thread only.

#include "app/save_failure_notice.h"

// What follows NAME in the copy's name.
inline constexpr char krel_damaged_settings_suffix[] = ".damaged";

class krel_damaged_settings_file {
 public:
  // The last load found something at the name that it did not take.
  void found() { damaged = true; }
  // The last load took the file, or found nothing at the name.
  void loaded() { damaged = false; }
  // Before a save replaces path: 1 when it may go on (a damaged file found by the last
  // load is kept first); 0 when the damaged file could not be kept, reported and told
  // through notice: the save must leave path as it is.
  int keep_before_save(const char *path, krel_save_failure_notice *notice);

  bool damaged = false;
};
