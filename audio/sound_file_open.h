#pragma once
// Opening a sound file for decoding. The names come from the game server and the files
// from a download, so only a regular file is ever read: the open does not wait (a FIFO
// or a device in its place would block the main thread for good) and is refused unless
// the opened descriptor is a regular file.

#include <cstdio>

// The file opened for binary reading, or null (errno set; ENOENT-like failures and
// anything that is not a regular file alike).
FILE *krel_open_sound_file(const char *path);
