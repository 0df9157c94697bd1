#pragma once
// Whether the main thread is saving now. The main thread carries an orderly end out
// (orderly_exit.h), and an end that saves is making progress, however long the disk holds
// each call of a save: the walk of the path, the look-up of the file it replaces, the
// create of its temporary, a write, the sync, the rename. So a save counts from its first
// call to its last, not only while its temporary exists.
//
// A save marks itself with a krel_main_thread_saving for as long as it runs: each whole
// file save (whole_file_save.h) from its begin to its commit or discard, and a run of
// saves as one (the settings files, with the checks of their directories between them).
// Marks nest. A mark made on another thread counts for nothing: that thread does not
// carry the end out.
//
// Lock-free: the main thread marks, the watchdog's alarm reads in signal context.

#include <cstdint>

// Marks the main thread saving for the life of the object. Made and destroyed on one
// thread.
class krel_main_thread_saving {
 public:
  krel_main_thread_saving();
  ~krel_main_thread_saving();
  krel_main_thread_saving(const krel_main_thread_saving &) = delete;
  krel_main_thread_saving &operator=(const krel_main_thread_saving &) = delete;

 private:
  // Made on the main thread.
  bool counted;
};

// Signal-safe. How many marks of the main thread stand now, and a count that grows with
// each one made or ended: a save begun or ended since the last look changed it.
int krel_main_thread_saves_under_way();
int64_t krel_main_thread_saving_changes();
