#pragma once
// The player's word on a settings file that could not be saved (a full disk, a
// directory turned read-only): the first failure shows one line naming the file and the
// reason; failed retries say nothing more, and a failure after a save that succeeded
// is told again. The line goes through player_notices.h. One object per file; main
// thread only.

#include <cstddef>

// Why a save of path failed with errno error, as the player and the log are told: "it is
// not a regular file" for a pipe, a device or a socket in its place, the system's text
// otherwise ("Too many open files"), "the file could not be written" for error 0. The
// text is in message (size bytes) or a constant.
const char *krel_save_failure_reason(const char *path, int error, char *message, size_t size);

class krel_save_failure_notice {
 public:
  // A save of path failed with errno error (0: no system call failed): told when this
  // is the first failure since the last success.
  void failed(const char *path, int error);
  // A save of path did not begin: the damaged file there could not be kept as copy
  // first (damaged_settings_file.h), errno error. Told as failed does.
  void failed_to_keep(const char *path, const char *copy, int error);
  // The file now holds what it should.
  void succeeded() { told = false; }
  bool told = false;
};
