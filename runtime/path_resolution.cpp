#include "runtime/path_resolution.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// As many links as the system itself follows in one name before it calls it a loop.
constexpr int max_link_hops = 40;

// A path of at most PATH_MAX - 1 bytes, always terminated.
struct bounded_path {
  char text[PATH_MAX];
  size_t length = 0;

  bounded_path() { text[0] = '\0'; }
  bool is_root() const { return length == 1 && text[0] == '/'; }
  // Replaces the text with the bytes given -> false when they do not fit.
  bool set(const char *bytes, size_t n) {
    if (n >= sizeof text) return false;
    memmove(text, bytes, n);
    length = n;
    text[n] = '\0';
    return true;
  }
};

// The name of component (n bytes) in the directory done: "" stands for the current
// directory. false when it does not fit.
bool name_in(const bounded_path &done, const char *component, size_t n, bounded_path &name) {
  const size_t separator = (done.length == 0 || done.is_root()) ? 0 : 1;
  if (done.length + separator + n >= sizeof name.text) return false;
  memcpy(name.text, done.text, done.length);
  if (separator) name.text[done.length] = '/';
  memcpy(name.text + done.length + separator, component, n);
  name.length = done.length + separator + n;
  name.text[name.length] = '\0';
  return true;
}

// Steps done back over its last directory. Every name in done is a directory reached
// without a link, so its parent is the text before it; a relative walk that has nothing
// left to step back over climbs on with "..". false when that does not fit.
bool step_back(bounded_path &done) {
  if (done.is_root()) return true;
  const bool climbing = done.length == 0 || strcmp(done.text, "..") == 0 ||
                        (done.length >= 3 && strcmp(done.text + done.length - 3, "/..") == 0);
  if (climbing) {
    bounded_path up;
    return name_in(done, "..", 2, up) && done.set(up.text, up.length);
  }
  const char *slash = strrchr(done.text, '/');
  if (!slash) return done.set("", 0);
  if (slash == done.text) return done.set("/", 1);
  return done.set(done.text, (size_t)(slash - done.text));
}

// Whether the link (its lstat) in directory may be followed: 0, or the errno that
// refuses it (EACCES).
int may_follow(const char *directory, const struct stat &link) {
  if (link.st_uid == geteuid()) return 0;
  struct stat holder;
  if (stat(directory, &holder) != 0) return errno ? errno : EACCES;
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  if ((holder.st_mode & shared) != shared) return 0;
  return holder.st_uid == link.st_uid ? 0 : EACCES;
}

// Whether directory belongs to the system's /proc, whose links name what a process has
// open rather than a path.
bool in_proc(const char *directory) {
  struct statfs holder;
  return statfs(directory, &holder) == 0 && holder.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

int krel_resolve_path(const char *path, char (&name)[PATH_MAX], krel_refused_link *refused, bool *system_link) {
  name[0] = '\0';
  if (refused) refused->name[0] = '\0';
  if (system_link) *system_link = false;
  if (!path || !*path) return ENOENT;
  // What is left to walk, and the directory reached so far (which holds no link).
  bounded_path rest;
  if (!rest.set(path, strlen(path))) return ENAMETOOLONG;
  bounded_path done;
  if (path[0] == '/') done.set("/", 1);
  size_t at = 0;
  int hops = 0;
  for (;;) {
    while (rest.text[at] == '/') at++;
    if (rest.text[at] == '\0') break;
    const char *component = rest.text + at;
    const size_t n = strcspn(component, "/");
    at += n;
    // Not even a '/' follows: the name the caller opens, which need not exist yet.
    const bool last = rest.text[at] == '\0';
    if (n == 1 && component[0] == '.') continue;
    if (n == 2 && component[0] == '.' && component[1] == '.') {
      if (!step_back(done)) return ENAMETOOLONG;
      continue;
    }
    bounded_path candidate;
    if (!name_in(done, component, n, candidate)) return ENAMETOOLONG;
    struct stat st;
    if (lstat(candidate.text, &st) != 0) {
      const int error = errno ? errno : ENOENT;
      if (error == ENOENT && last) {
        done = candidate;
        break;
      }
      return error;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!last && !S_ISDIR(st.st_mode)) return ENOTDIR;
      done = candidate;
      continue;
    }
    if (++hops > max_link_hops) return ELOOP;
    if (const int refusal = may_follow(done.length ? done.text : ".", st)) {
      if (refused && refusal == EACCES) {
        memcpy(refused->name, candidate.text, candidate.length + 1);
        refused->owner = st.st_uid;
      }
      return refusal;
    }
    if (last && in_proc(done.length ? done.text : ".")) {
      if (system_link) *system_link = true;
      done = candidate;
      break;
    }
    char link[PATH_MAX];
    const ssize_t held = readlink(candidate.text, link, sizeof link);
    if (held < 0) return errno ? errno : EIO;
    if (held == 0) return ENOENT;
    if ((size_t)held >= sizeof link) return ENAMETOOLONG;
    // The link's text takes its place in what is left; a relative one is read from the
    // directory that holds it, which done still is.
    const size_t after = rest.length - at;
    if ((size_t)held + after >= sizeof rest.text) return ENAMETOOLONG;
    memmove(rest.text + held, rest.text + at, after + 1);
    memcpy(rest.text, link, (size_t)held);
    rest.length = (size_t)held + after;
    at = 0;
    if (link[0] == '/') done.set("/", 1);
  }
  if (done.length == 0) done.set(".", 1);
  memcpy(name, done.text, done.length + 1);
  return 0;
}
