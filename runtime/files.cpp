#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

void append_error(krel_string_buffer *error, const char *path) {
  if (error) error->append(path);
}

int stat_path(const char *path, struct stat *st) {
  return path ? stat(path, st) : -1;
}

}  // namespace

char *krel_getcwd(char *buffer, int size) {
  if (!buffer || size < 1) return nullptr;
  return getcwd(buffer, (size_t)size);
}

int krel_chdir(const char *path) {
  return path && chdir(path) == 0 ? 0 : -1;
}

int krel_unlink(const char *path) {
  return path && unlink(path) == 0 ? 0 : -1;
}

int krel_recursive_mkdir(const char *path, mode_t mode, krel_string_buffer *error) {
  if (!path) {
    notify_hook("Error in krel_recursive_mkdir(), NULL path.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  krel_string_buffer prefix;
  const char *p = path;
  if (is_separator(*p)) prefix.append_char('/');
  for (;;) {
    while (is_separator(*p)) p++;
    const char *component = p;
    while (*p && !is_separator(*p)) p++;
    // The last component is a file name, not a directory.
    if (!*p) return 1;
    for (const char *c = component; c < p; c++) prefix.append_char(*c);
    // A cut path would name another directory than the one asked for.
    if (prefix.is_full() || (mkdir(prefix.data, mode) != 0 && errno != EEXIST)) {
      append_error(error, prefix.data);
      prefix.set_quiet(1);
      return 0;
    }
    prefix.append_char('/');
  }
}

int krel_create_and_check_writeable_directory(const char *path, mode_t mode, krel_string_buffer *error) {
  if (!path) {
    notify_hook("Error in krel_create_and_check_writeable_directory(), NULL path.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  // The directory with its final "/" both names every level to create and begins the
  // test file's name.
  krel_string_buffer name;
  if (*path) {
    name.append(path);
    name.append_char('/');
    if (name.is_full()) {
      append_error(error, path);
      name.set_quiet(1);
      return 0;
    }
    if (!krel_recursive_mkdir(name.data, mode, error)) return 0;
  }
  name.append("xx");
  name.append_random_base32(6);
  name.append(".qqq");
  // The test file must be a new file of our own: an existing name, or a symbolic link
  // planted in a shared directory, must not be followed or truncated.
  int fd = name.is_full() ? -1 : open(name.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    append_error(error, name.data);
    name.set_quiet(1);
    return 0;
  }
  close(fd);
  unlink(name.data);
  return 1;
}

int krel_is_own_directory(const char *path) {
  struct stat st;
  if (!path || lstat(path, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int krel_file_exists(const char *path) {
  struct stat st;
  return stat_path(path, &st) == 0;
}

int krel_is_directory(const char *path) {
  struct stat st;
  return stat_path(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int krel_is_regular_file(const char *path) {
  struct stat st;
  return stat_path(path, &st) == 0 && S_ISREG(st.st_mode);
}

int krel_filename_get_file_info(const char *path, krel_file_info *info) {
  if (!info) {
    notify_hook("Error in krel_filename_get_file_info(), NULL dest.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  struct stat st;
  if (stat_path(path, &st) != 0) return 0;
  info->size = (int64_t)st.st_size;
  info->mtime = (int64_t)st.st_mtime;
  info->is_regular_file = S_ISREG(st.st_mode) ? 1 : 0;
  info->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
  return 1;
}
