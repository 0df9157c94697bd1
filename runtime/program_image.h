#pragma once
// Checking, starting and switching to a program image. Part of the library's interface
// for server-side hosts; reports go to facility 100 (core).

// 1 when the image cannot be opened or holds fewer than 100 bytes, else 0.
int krel_is_boot_file_bad(const char *path);
// Makes the image executable (0700) and starts it with argv as a new process in a
// session of its own. 1 in the parent once the child is forked (it is not waited for;
// the main loop reaps it), 0 on failure.
int krel_fork_exec(const char *path, char *const argv[]);
// Makes the image executable and replaces this process with it; returns only when that
// fails.
void krel_boot_exec(const char *path, char *const argv[]);
