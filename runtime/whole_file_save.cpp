#include "runtime/whole_file_save.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/file_open.h"
#include "runtime/path_resolution.h"
#include "runtime/string_buffer.h"
#include "runtime/temporary_files.h"

namespace {

// The permission bits of a file that replaces one of mode old_mode but could not be
// given the old file's group. Whoever is in the new group gets nothing by the group
// bits, and the bits for everyone else are cut to what the old group had: a member of
// the old group now counts as "everyone else", and a file that withheld from its group
// what it gave to all does not hand that to those members. The owner bits stay, owner
// or not: the saver owns the new file and could set them anyway.
mode_t mode_without_group(mode_t old_mode) {
  return (old_mode & 0700) | (old_mode & (old_mode >> 3) & 0007);
}

// The temporary takes the replaced file's owner and group first (a change of owner
// clears the set-id bits) and then its permission bits; the set-id and sticky bits are
// not carried over to a file of new content. A process that may not give the file away
// (EPERM) keeps its own owner and still tries for the old group (a group the saver is in
// may be given); where the group is not the old one, the bits are cut so that the new
// group is given nothing (mode_without_group). Only the temporary itself is changed: a
// stream that an open hook made elsewhere (another file, a device, no descriptor at
// all) is left alone.
bool keep_owner_and_mode(FILE *file, const char *temporary, const struct stat &old) {
  const int fd = fileno(file);
  struct stat opened, named;
  if (fd < 0 || fstat(fd, &opened) != 0 || lstat(temporary, &named) != 0) return true;
  if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return true;
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (errno != EPERM) return false;
    if (fchown(fd, (uid_t)-1, old.st_gid) != 0 && errno != EPERM) return false;
  }
  struct stat now;
  if (fstat(fd, &now) != 0) return false;
  const mode_t mode = old.st_mode & 0777;
  return fchmod(fd, now.st_gid == old.st_gid ? mode : mode_without_group(mode)) == 0;
}

}  // namespace

krel_whole_file_save::~krel_whole_file_save() {
  discard();
}

void krel_whole_file_save::note_error(int error) {
  if (!first_error) first_error = error ? error : EIO;
}

void krel_whole_file_save::release_names() {
  krel_temporary_file_forget(temporary_slot);
  temporary_slot = -1;
  krel_free_and_clear(&target);
  krel_free_and_clear(&temporary);
  saving.reset();
}

FILE *krel_whole_file_save::begin(const char *target_path) {
  discard();
  first_error = 0;
  saving.emplace();
  FILE *opened = open_temporary(target_path);
  if (!opened) release_names();
  return opened;
}

FILE *krel_whole_file_save::open_temporary(const char *target_path) {
  if (!target_path || !*target_path) {
    note_error(EINVAL);
    return nullptr;
  }
  char final_name[PATH_MAX];
  if (const int refused = krel_resolve_path(target_path, final_name)) {
    note_error(refused);
    return nullptr;
  }
  struct stat old;
  const bool replaces = lstat(final_name, &old) == 0;
  // A directory, a FIFO, a device or a socket is never replaced by a file.
  if (replaces && !S_ISREG(old.st_mode)) {
    note_error(S_ISDIR(old.st_mode) ? EISDIR : EEXIST);
    return nullptr;
  }
  krel_string_buffer name;
  name.append(final_name);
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
  // A fatal end meanwhile removes it (temporary_files.h).
  temporary_slot = krel_temporary_file_note(name.text());
  target = krel_strdup(final_name);
  temporary = krel_strdup(name.text());
  if (!target || !temporary) note_error(ENOMEM);
  if (target && temporary && replaces && !keep_owner_and_mode(file, temporary, old)) note_error(errno);
  if (first_error) {
    krel_fclose(file);
    file = nullptr;
    unlink(name.text());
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
  // Something other than a regular file may have taken the target's place meanwhile.
  struct stat now;
  if (written && lstat(target, &now) == 0 && !S_ISREG(now.st_mode)) {
    note_error(S_ISDIR(now.st_mode) ? EISDIR : EEXIST);
    written = false;
  }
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
