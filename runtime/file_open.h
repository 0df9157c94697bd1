#pragma once
// Every file open and close of the updater, the configuration loaders and the key
// files goes through these two calls, so that a host program can redirect them
// (for example into an archive). The hooks are meant to be set once at start.
//
// The loaders of the program's own files (settings, key files, the sound pack's lists)
// open them with krel_fopen_regular, and the sound files are opened the same way: a name
// in the configuration directory may have been replaced by anything, and the start must
// not wait for good on a named pipe, read a device without end, or take in gigabytes.

#include <cstdint>
#include <cstdio>

typedef FILE *(*krel_fopen_fn)(const char *path, const char *mode);
typedef int (*krel_fclose_fn)(FILE *file);

// The open hook when set, else fopen.
FILE *krel_fopen(const char *path, const char *mode);
// The close hook when set, else fclose; a null file does nothing.
int krel_fclose(FILE *file);
// Install a hook; null restores the default.
void krel_set_fopen_hook(krel_fopen_fn fn);
void krel_set_fclose_hook(krel_fclose_fn fn);

// Why krel_fopen_regular refused a file that it could open.
constexpr int krel_open_not_regular = -1;
constexpr int krel_open_too_large = -2;

// Opens path for reading ("rb") only when it is a regular file of at most max_size
// bytes. The open never waits (a named pipe without a writer, a device), and the file
// is not passed on to programs the client starts. Null on failure, with *failure (when
// given) set to the open's errno, krel_open_not_regular or krel_open_too_large. With an
// open hook installed the hook opens the file, and the checks apply to what it gives
// when that has a descriptor. Close the stream with krel_fclose.
FILE *krel_fopen_regular(const char *path, int64_t max_size, int *failure);
// The same open, never through the open hook: for a stream that a library closes with
// fclose itself (the Ogg decoder closes its sound file so), which a hook's stream need
// not survive. Close it with fclose.
FILE *krel_fopen_regular_unhooked(const char *path, int64_t max_size, int *failure);
// The failure of krel_fopen_regular as a short text ("not a regular file", "larger
// than 4194304 bytes" or the errno's), into text (size bytes); returns text.
const char *krel_open_failure_text(int failure, int64_t max_size, char *text, size_t size);
