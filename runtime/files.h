#pragma once
// Thin wrappers over the file system calls that the configuration directory, the
// sound-pack cache and the file updater use. Failures are return values; only null
// arguments are reported (facility 100, core).

#include <sys/types.h>
#include <cstdint>

class krel_string_buffer;

struct krel_file_info {
  int32_t is_directory;
  int32_t is_regular_file;  // then is_directory is 0
  int64_t size;
  int64_t mtime;  // seconds since the epoch
};

// The current working directory in buffer, or null.
char *krel_getcwd(char *buffer, int size);
// 0 on success, -1 on failure.
int krel_chdir(const char *path);
int krel_unlink(const char *path);

// Creates every directory named in path before a separator ("/" or "\"; the created
// paths use "/"). The text after the last separator is taken to be a file name and is
// not created. Existing directories count as success. 1 on success; 0 on failure, with
// the failing directory's path appended to error (when given).
int krel_recursive_mkdir(const char *path, mode_t mode, krel_string_buffer *error);

// Creates the directory with its parents and proves that a file can be created in it
// (an empty path tests the current directory). 1 or 0, with the failing path appended
// to error (when given).
int krel_create_and_check_writeable_directory(const char *path, mode_t mode, krel_string_buffer *error);

// 1 when path itself (not a symbolic link to it) is a directory owned by this user that
// neither its group nor others may write; a shared place such as /tmp gives 0.
int krel_is_own_directory(const char *path);

// The stat tests follow symbolic links.
int krel_file_exists(const char *path);
int krel_is_directory(const char *path);
int krel_is_regular_file(const char *path);
// Fills info; 1 on success, 0 when stat fails (info untouched) or info is null.
int krel_filename_get_file_info(const char *path, krel_file_info *info);
