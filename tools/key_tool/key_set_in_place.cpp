// A key set is made whole or not at all. Its files are written into a directory of their
// own beside the target (".NAME.keytool-PID-XXXXXX" in the target's parent), which then
// takes the target's place in one rename: a new target is that directory renamed, an
// existing one is exchanged with it (renameat2 RENAME_EXCHANGE). So a tool stopped at any
// step leaves the target as it was or holding the whole new set, never files of two sets
// or some files of one. Where the file system cannot exchange two directories, the old
// target is first renamed aside, and a stop between the two renames leaves no target.
// Whatever a stopped tool left beside the target is removed by the next run.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/files.h"
#include "runtime/key_directory.h"
#include "tools/key_tool/key_tool.h"

const char *const key_set_files[] = {
    krel_key_file_verification,         krel_key_file_verification_pass,
    krel_key_file_verification_private, krel_key_file_client,
    krel_key_file_client_pass,          krel_key_file_server,
    krel_key_file_server_pass,          krel_key_file_tls_ca,
    krel_key_file_tls_certificate,      krel_key_file_tls_certificate_key,
};
const int key_set_file_count = sizeof key_set_files / sizeof key_set_files[0];

namespace {

const char aside_marker[] = ".keytool-";

// A file of the set, or the temporary of one being written ("NAME.XXXXXX").
bool is_tool_file(const char *name) {
  for (const char *file : key_set_files) {
    size_t length = strlen(file);
    if (strncmp(name, file, length) != 0) continue;
    if (name[length] == '\0' || (name[length] == '.' && strlen(name + length + 1) == 6)) return true;
  }
  return false;
}

// Removes a directory the tool made and the plain files in it.
void remove_made_directory(const std::string &path) {
  DIR *listing = opendir(path.c_str());
  if (listing) {
    while (const dirent *entry = readdir(listing)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
  }
  rmdir(path.c_str());
}

// Moves what an old directory held beside its set into the target (a file of the user's
// own that the target does not hold already), then removes the old set and the old
// directory.
void retire_old_directory(const std::string &old_directory, const std::string &directory) {
  DIR *listing = opendir(old_directory.c_str());
  if (listing) {
    while (const dirent *entry = readdir(listing)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      if (is_tool_file(entry->d_name)) {
        unlinkat(dirfd(listing), entry->d_name, 0);
      } else {
        renameat2(dirfd(listing), entry->d_name, AT_FDCWD, (directory + "/" + entry->d_name).c_str(), RENAME_NOREPLACE);
      }
    }
    closedir(listing);
  }
  if (rmdir(old_directory.c_str()) != 0) {
    fprintf(stderr, "vellmora-keytool: the previous set's other files stay in '%s': %s\n", old_directory.c_str(),
            strerror(errno));
  }
}

// Clears away the directories beside the target that runs of the tool no longer alive
// left (".BASE.keytool-PID-..." whose PID is not a running process): a set made in part,
// or the previous set of a run stopped once the new one was in place, whose other files
// then join the target.
void remove_stale_asides(const key_set_target &target) {
  std::string prefix = "." + target.base + aside_marker;
  DIR *listing = opendir(target.parent.c_str());
  if (!listing) return;
  while (const dirent *entry = readdir(listing)) {
    if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    char *end = nullptr;
    long pid = strtol(entry->d_name + prefix.size(), &end, 10);
    if (end == entry->d_name + prefix.size() || *end != '-' || pid <= 0 || pid > INT_MAX) continue;
    if (pid == getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    retire_old_directory(target.parent + "/" + entry->d_name, target.directory);
  }
  closedir(listing);
}

bool sync_directory(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// The files of the set that directory lacks, named in one line; count gets how many of
// the set it holds.
std::string missing_files(const std::string &directory, int *count) {
  std::string missing;
  *count = 0;
  for (const char *name : key_set_files) {
    std::string path = directory + "/" + name;
    if (access(path.c_str(), F_OK) == 0) {
      ++*count;
    } else {
      missing += missing.empty() ? name : std::string(", ") + name;
    }
  }
  return missing;
}

}  // namespace

void key_tool_test_stop(const char *step) {
  const char *stop = getenv("VELLMORA_KEYTOOL_STOP_AFTER");
  if (stop && strcmp(stop, step) == 0) raise(SIGKILL);
}

bool begin_key_set(const char *directory, bool force, key_set_target *target) {
  std::string path(directory);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // An existing directory is named by its real path: "." and ".." take their places, and
  // a link to a directory is kept, the set taking the place of the directory it names.
  char resolved[PATH_MAX];
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    if (!realpath(path.c_str(), resolved)) {
      fprintf(stderr, "vellmora-keytool: cannot follow '%s': %s\n", directory, strerror(errno));
      return false;
    }
    path = resolved;
  }
  size_t slash = path.rfind('/');
  target->parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  target->base = slash == std::string::npos ? path : path.substr(slash + 1);
  target->directory = path;
  if (target->base.empty() || target->base == "." || target->base == "..") {
    fprintf(stderr, "vellmora-keytool: '%s' cannot take a key set: name a directory of its own\n", directory);
    return false;
  }
  if (krel_is_directory(target->parent.c_str())) remove_stale_asides(*target);
  target->exists = stat(path.c_str(), &info) == 0;
  if (target->exists && !S_ISDIR(info.st_mode)) {
    fprintf(stderr, "vellmora-keytool: '%s' is not a directory\n", directory);
    return false;
  }
  if (target->exists && !force) {
    int held = 0;
    std::string missing = missing_files(path, &held);
    if (held == key_set_file_count) {
      fprintf(stderr, "vellmora-keytool: '%s' already holds a key set (--force replaces it)\n", directory);
      return false;
    }
    if (held > 0) {
      fprintf(stderr,
              "vellmora-keytool: '%s' holds part of a key set (missing: %s); --force replaces it with a whole one\n",
              directory, missing.c_str());
      return false;
    }
  }
  if (!krel_is_directory(target->parent.c_str())) {
    fprintf(stderr, "vellmora-keytool: cannot create directory '%s': %s\n", directory, strerror(ENOENT));
    return false;
  }
  std::string aside = target->parent + "/." + target->base + aside_marker + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(aside.data())) {
    fprintf(stderr, "vellmora-keytool: cannot create directory '%s': %s\n", aside.c_str(), strerror(errno));
    return false;
  }
  target->aside = aside;
  return true;
}

bool put_key_set_in_place(key_set_target *target) {
  const char *aside = target->aside.c_str();
  const char *directory = target->directory.c_str();
  if (!sync_directory(target->aside)) {
    fprintf(stderr, "vellmora-keytool: cannot write '%s': %s\n", aside, strerror(errno));
    return false;
  }
  key_tool_test_stop("all_files");
  if (!target->exists) {
    // An empty directory made in the meantime is replaced the same way.
    if (rename(aside, directory) != 0) {
      fprintf(stderr, "vellmora-keytool: cannot put the set in place as '%s': %s\n", directory, strerror(errno));
      return false;
    }
    target->aside.clear();
    sync_directory(target->parent);
    return true;
  }
  // The new set takes the old one's place at once; the old one is then where the new one
  // was made.
  std::string old_directory = target->aside;
  if (renameat2(AT_FDCWD, aside, AT_FDCWD, directory, RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      fprintf(stderr, "vellmora-keytool: cannot put the set in place as '%s': %s\n", directory, strerror(errno));
      return false;
    }
    // No exchange here: the old directory goes aside first, then the new one in place.
    old_directory = target->parent + "/." + target->base + aside_marker + std::to_string(getpid()) + "-old-XXXXXX";
    if (!mkdtemp(old_directory.data()) || rename(directory, old_directory.c_str()) != 0 ||
        rename(aside, directory) != 0) {
      fprintf(stderr, "vellmora-keytool: cannot put the set in place as '%s': %s\n", directory, strerror(errno));
      if (access(directory, F_OK) != 0) rename(old_directory.c_str(), directory);
      rmdir(old_directory.c_str());
      return false;
    }
  }
  target->aside.clear();
  sync_directory(target->parent);
  key_tool_test_stop("in_place");
  retire_old_directory(old_directory, target->directory);
  sync_directory(target->directory);
  return true;
}

void abandon_key_set(key_set_target *target) {
  if (!target->aside.empty()) remove_made_directory(target->aside);
  target->aside.clear();
}
