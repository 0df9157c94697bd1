#pragma once
// Opening a sound file for decoding. The names come from the game server and the files
// from a download, so only a regular file is ever read: the open does not wait (a FIFO
// or a device in its place would block the main thread for good) and is refused unless
// the opened descriptor is a regular file. It is the program's opener of regular files
// (runtime/file_open.h), past the open hook: the decoder closes the file with fclose.

#include <cstdint>
#include <cstdio>

#include "runtime/file_open.h"

// Sound files are not refused by their size: an effect is bounded by the samples it
// decodes to (sound_effect.h), and music is decoded as it plays.
inline constexpr int64_t krel_sound_file_max_bytes = INT64_MAX;

// The file opened for binary reading, or null.
inline FILE *krel_open_sound_file(const char *path) {
  return krel_fopen_regular_unhooked(path, krel_sound_file_max_bytes, nullptr);
}
