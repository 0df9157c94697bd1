#include "runtime/whole_file_save.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/file_open.h"
#include "runtime/string_buffer.h"
#include "runtime/temporary_files.h"

namespace {

// As many links as the system itself follows in one name before it calls it a loop.
constexpr int max_link_hops = 40;

// The directory that holds name: what comes before its last '/', "/" for a name at the
// root, "." for a bare name.
void directory_of(const char *name, char (&directory)[PATH_MAX]) {
  const char *slash = strrchr(name, '/');
  if (!slash) {
    snprintf(directory, sizeof directory, ".");
  } else if (slash == name) {
    snprintf(directory, sizeof directory, "/");
  } else {
    snprintf(directory, sizeof directory, "%.*s", (int)(slash - name), name);
  }
}

// Whether the link name (link being its lstat) may be followed. In a sticky directory
// that anyone may write to (/tmp, /var/tmp) anyone can put a link in advance under the
// name a save will be given, toward a file of the saver's. Such a link is followed only
// when it belongs to this process's user or to the directory's owner: the rule the
// kernel applies to opening through links when protected_symlinks is on, kept here
// because the save reads the link itself rather than opening through it. 0, or the
// errno that refuses it (EACCES).
int may_follow(const char *name, const struct stat &link) {
  if (link.st_uid == geteuid()) return 0;
  char directory[PATH_MAX];
  directory_of(name, directory);
  struct stat holder;
  if (stat(directory, &holder) != 0) return errno ? errno : EACCES;
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  if ((holder.st_mode & shared) != shared) return 0;
  return holder.st_uid == link.st_uid ? 0 : EACCES;
}

// The name the save writes to: path, with the links its last component names followed
// to the file they lead to (which need not exist yet). 0, or the errno that stops it:
// ELOOP for a loop of links or a name that does not fit, EACCES for a link that
// may_follow refuses.
int follow_links(const char *path, char (&name)[PATH_MAX]) {
  if (snprintf(name, sizeof name, "%s", path) >= (int)sizeof name) return ELOOP;
  for (int hops = 0; hops <= max_link_hops; hops++) {
    struct stat st;
    if (lstat(name, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (const int refused = may_follow(name, st)) return refused;
    char link[PATH_MAX];
    const ssize_t n = readlink(name, link, sizeof link);
    if (n <= 0 || n >= (ssize_t)sizeof link) return ELOOP;
    link[n] = '\0';
    // A relative link is read from the directory that holds it.
    const char *slash = strrchr(name, '/');
    const size_t directory = (link[0] == '/' || !slash) ? 0 : (size_t)(slash - name + 1);
    if (directory + (size_t)n >= sizeof name) return ELOOP;
    memcpy(name + directory, link, (size_t)n + 1);
  }
  return ELOOP;
}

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
}

FILE *krel_whole_file_save::begin(const char *target_path) {
  discard();
  first_error = 0;
  if (!target_path || !*target_path) {
    note_error(EINVAL);
    return nullptr;
  }
  char final_name[PATH_MAX];
  if (const int refused = follow_links(target_path, final_name)) {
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
  temporary_slot = krel_temporary_file_note(name.text(), true);
  target = krel_strdup(final_name);
  temporary = krel_strdup(name.text());
  if (!target || !temporary) note_error(ENOMEM);
  if (target && temporary && replaces && !keep_owner_and_mode(file, temporary, old)) note_error(errno);
  if (first_error) {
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
