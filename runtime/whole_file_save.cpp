#include "runtime/whole_file_save.h"

#include <unistd.h>

#include "runtime/file_open.h"
#include "runtime/string_buffer.h"

krel_whole_file_save::~krel_whole_file_save() {
  discard();
}

void krel_whole_file_save::release_names() {
  krel_free_and_clear(&target);
  krel_free_and_clear(&temporary);
}

FILE *krel_whole_file_save::begin(const char *target_path) {
  discard();
  if (!target_path || !*target_path) return nullptr;
  krel_string_buffer name;
  name.append(target_path);
  name.append(".tmp");
  name.append_random_base32(6);
  // A cut name would put the temporary somewhere else than beside its target.
  if (name.is_full()) {
    name.set_quiet(1);
    return nullptr;
  }
  // "x": the name must be new, so that nothing planted under it is followed or reused.
  file = krel_fopen(name.text(), "wbx");
  if (!file) return nullptr;
  target = krel_strdup(target_path);
  temporary = krel_strdup(name.text());
  if (!target || !temporary) {
    krel_fclose(file);
    file = nullptr;
    unlink(name.text());
    release_names();
  }
  return file;
}

int krel_whole_file_save::commit() {
  if (!file) return 0;
  bool written = fflush(file) == 0 && !ferror(file);
  // The rename must not reach the disk before the content does. A stream that a hook
  // made without a descriptor has nothing to sync.
  int fd = fileno(file);
  if (written && fd >= 0 && fsync(fd) != 0) written = false;
  if (krel_fclose(file) != 0) written = false;
  file = nullptr;
  bool saved = written && rename(temporary, target) == 0;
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
