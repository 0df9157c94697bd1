#pragma once
// Every file open and close of the updater, the configuration loaders and the key
// files goes through these two calls, so that a host program can redirect them
// (for example into an archive). The hooks are meant to be set once at start.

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
