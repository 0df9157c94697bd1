#pragma once
// A full disk for the saves that go through krel_fopen (runtime/file_open.h), while one
// is in scope and its switch is on: a file opened for writing is made as asked (an
// exclusive create still claims its name), but the stream handed back writes to
// /dev/full, so the save's writes fail with ENOSPC. Opens for reading are left alone.

#include <cstdio>

#include "runtime/file_open.h"

class full_disk {
 public:
  explicit full_disk(bool full_at_start = true) {
    full = full_at_start;
    krel_set_fopen_hook(open);
  }
  ~full_disk() {
    krel_set_fopen_hook(nullptr);
    full = false;
  }
  full_disk(const full_disk &) = delete;
  full_disk &operator=(const full_disk &) = delete;

  // Whether writes fail now.
  static inline bool full = false;

 private:
  static FILE *open(const char *path, const char *mode) {
    if (!full || mode[0] != 'w') return fopen(path, mode);
    FILE *made = fopen(path, mode);
    if (!made) return nullptr;
    fclose(made);
    return fopen("/dev/full", "wb");
  }
};
