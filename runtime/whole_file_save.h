#pragma once
// Saving a file whole or not at all. The new content goes to a temporary file beside the
// target (the same directory, so that the final rename stays on one file system); only
// when every write, the flush and the sync to the disk succeeded is the temporary renamed
// over the target. A reader, a crash or a kill at any moment therefore finds the old file
// or the new one, never a mixture or a cut one, and a failed save leaves the old file as
// it was.
//
// The temporary is named after the target with ".tmp" and six random characters and is
// created exclusively (never through an existing name or link), so two processes saving
// the same file at once never write into one temporary. It is opened and closed through
// krel_fopen and krel_fclose (file_open.h).
//
// A target that is a symbolic link is saved through it: the file the link names gets the
// new content (its temporary beside that file) and the link stays. A link in a sticky
// directory that anyone may write to (/tmp) is followed only when it belongs to this
// process's user or to the directory's owner; any other user may have put it there to
// turn the save onto a file of ours, so the save fails at its begin with EACCES and
// nothing is touched. That holds at every link of the path, those that lead to one of
// its directories as well as its last name's (path_resolution.h). An existing target that is
// not a regular file (a directory, a FIFO, a device, a socket) is never opened and never
// replaced: the save fails at its begin. A regular file that is replaced keeps its
// permission bits, and its owner and group where the process may set them, so that a
// private file does not come back readable by others; where the group cannot be kept,
// the new group gets no bits and everyone else no more than the old group had.
//
// On the main thread a save counts as the main thread saving (main_thread_saving.h) from
// the first call of its begin to the end of its commit or discard.
//
// One save at a time per object; the object belongs to one thread.

#include <cstdio>
#include <optional>

#include "runtime/main_thread_saving.h"

class krel_whole_file_save {
 public:
  krel_whole_file_save() = default;
  // A save that was begun and not committed is discarded.
  ~krel_whole_file_save();
  krel_whole_file_save(const krel_whole_file_save &) = delete;
  krel_whole_file_save &operator=(const krel_whole_file_save &) = delete;

  // Creates the temporary for target_path and returns the stream to write the new
  // content to, or null when it cannot be created (a missing or unwritable directory,
  // a target that is not a regular file, a loop of links, a link another user planted
  // in a shared directory). A save still open is discarded first.
  FILE *begin(const char *target_path);
  // Flushes, syncs and closes the temporary and renames it over the target. 1 when the
  // target now holds exactly what was written; 0 when anything failed on the way (a
  // write error that the stream recorded included, or no save begun), with the
  // temporary removed and the target untouched.
  int commit();
  // Closes and removes the temporary; the target stays as it was.
  void discard();
  // The errno of the first call that failed in the last begin and commit (EIO when a
  // write failed without one), for telling the player why; 0 when none failed.
  int error() const { return first_error; }

 private:
  // The walk, the look-up and the create of begin -> the stream, or null with the error
  // noted and the names for release_names to free.
  FILE *open_temporary(const char *target_path);
  void release_names();
  void note_error(int error);

  FILE *file = nullptr;
  char *target = nullptr;
  char *temporary = nullptr;
  // The temporary's slot among those a fatal end removes; -1 for none.
  int temporary_slot = -1;
  int first_error = 0;
  // From the begin of a save to its end.
  std::optional<krel_main_thread_saving> saving;
};
