#pragma once
// Exclusive lock files (lockf): they exclude other processes, not other threads of this
// one. The file only carries the lock; it is never truncated, written or deleted.

// Opens (creating it with mode 0600) and locks the file without waiting. The
// descriptor, or -1 when the lock is held elsewhere or the file cannot be opened.
int krel_lock_file_open(const char *path);
// Unlocks and closes; 1 when the unlock succeeded, 0 otherwise or for a negative
// descriptor.
int krel_lock_file_close(int fd);

// The process's single-instance lock on path; 1 when taken.
int krel_lock_instance(const char *path);
// Releases the single-instance lock if held.
void krel_unlock_instance();
