#include "runtime/whole_file_save.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/file_open.h"
#include "runtime/string_buffer.h"

krel_whole_file_save::~krel_whole_file_save() {
  discard();
}

void krel_whole_file_save::note_error(int error) {
  if (!first_error) first_error = error ? error : EIO;
}

void krel_whole_file_save::release_names() {
  krel_free_and_clear(&target);
  krel_free_and_clear(&temporary);
}

FILE *krel_whole_file_save::begin(const char *target_path) {
  discard();
  first_error = 0;
  if (!target_path || !*target_path) {
    note_error(EINVAL);
    return nullptr;
  }
  krel_string_buffer name;
  name.append(target_path);
  name.append(".tmp");
  name.append_random_base32(6);
  // A cut name would put the temporary somewhere else than beside its target.
  if (name.is_full()) {
    name.set_quiet(1);
    note_error(ENAMETOOLONG);
    return nullptr;
  }
  // "x": the name must be new, so that nothing planted under it is followed or reused.
  errno = 0;
  file = krel_fopen(name.text(), "wbx");
  if (!file) {
    note_error(errno);
    return nullptr;
  }
  target = krel_strdup(target_path);
  temporary = krel_strdup(name.text());
  if (!target || !temporary) {
    note_error(ENOMEM);
    krel_fclose(file);
    file = nullptr;
    unlink(name.text());
    release_names();
  }
  return file;
}

int krel_whole_file_save::commit() {
  if (!file) {
    note_error(EINVAL);
    return 0;
  }
  // A write that failed before left its error in the stream, not in errno: the flush
  // tries the buffer again and usually meets the same error.
  errno = 0;
  bool written = fflush(file) == 0 && !ferror(file);
  if (!written) note_error(errno);
  // The rename must not reach the disk before the content does. A stream that a hook
  // made without a descriptor has nothing to sync.
  int fd = fileno(file);
  if (written && fd >= 0 && fsync(fd) != 0) {
    note_error(errno);
    written = false;
  }
  errno = 0;
  if (krel_fclose(file) != 0) {
    note_error(errno);
    written = false;
  }
  file = nullptr;
  bool saved = written && rename(temporary, target) == 0;
  if (written && !saved) note_error(errno);
  if (!saved) unlink(temporary);
  release_names();
  return saved ? 1 : 0;
}

void krel_whole_file_save::discard() {
  if (file) {
    krel_fclose(file);
    file = nullptr;
    unlink(temporary);
  }
  release_names();
}
