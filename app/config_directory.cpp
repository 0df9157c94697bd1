#include "app/config_directory.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/player_notices.h"

#include "runtime/files.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

// Set once a choice succeeded; kept for the life of the process.
char *chosen_directory = nullptr;

constexpr mode_t directory_mode = 0700;

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_client_configdir);
}

enum class candidate_root { home, working_directory, tmp };

struct candidate {
  candidate_root root;
  const char *joint;  // between the root and the base name
};

const candidate candidates[] = {
    {candidate_root::home, "/."},
    {candidate_root::working_directory, "/."},
    {candidate_root::tmp, "/"},
    {candidate_root::working_directory, "/"},
};

void strip_trailing_slashes(krel_string_buffer *out) {
  while (out->length > 0 && out->data[out->length - 1] == '/') out->data[--out->length] = 0;
}

// The candidate's absolute path in out; 0 when it cannot be formed whole. Without a
// working directory a relative candidate cannot be resolved: out then holds its
// relative form, for the report.
int build_candidate(const candidate &c, const char *home, const char *working_directory, const char *base_name,
                    krel_string_buffer *out) {
  int formed = 1;
  const char *joint = c.joint;
  switch (c.root) {
    case candidate_root::home:
      if (home[0] != '/') {
        if (working_directory) {
          out->append(working_directory);
          strip_trailing_slashes(out);
          out->append_char('/');
        } else {
          formed = 0;
        }
      }
      out->append(home);
      break;
    case candidate_root::working_directory:
      if (working_directory) {
        out->append(working_directory);
      } else {
        formed = 0;
        joint++;
      }
      break;
    case candidate_root::tmp:
      out->append("/tmp");
      break;
  }
  strip_trailing_slashes(out);
  out->append(joint);
  out->append(base_name);
  // A cut path would name another directory than the candidate.
  return formed && !out->is_full();
}

void report_check(const char *path, int usable) {
  krel_string_buffer text;
  text.append("Checking config directory: ");
  text.append(path);
  if (!usable) text.append(" [FAIL]");
  report(text.text(), krel_log_info);
}

void append_error(krel_string_buffer *out, const char *what, int error) {
  char message[256];
  out->append(what);
  out->append(strerror_r(error, message, sizeof message));
}

// Why an existing path is not a directory of this user's alone.
void append_not_own(krel_string_buffer *out, const char *path) {
  struct stat info;
  if (lstat(path, &info) != 0) {
    append_error(out, "cannot be examined: ", errno);
  } else if (S_ISLNK(info.st_mode)) {
    out->append("is a symbolic link");
  } else if (!S_ISDIR(info.st_mode)) {
    out->append("is not a directory");
  } else if (info.st_uid != geteuid()) {
    out->append("belongs to another user");
  } else {
    out->append("may be written by other users");
  }
}

// krel_client_check_config_directory, with why a candidate is not usable in reason and
// the system's error in *error (0 when no call failed).
int check_candidate(const char *path, krel_string_buffer *reason, int *error) {
  int usable = 0;
  *error = 0;
  if (path && *path) {
    krel_string_buffer with_separator;
    with_separator.append(path);
    with_separator.append_char('/');
    // Ownership is settled before anything is written: a directory that someone else
    // made or linked in a shared place must not receive even the test file.
    if (with_separator.is_full()) {
      *error = ENAMETOOLONG;
      reason->append("is too long a path");
    } else if (!krel_recursive_mkdir(with_separator.text(), directory_mode, nullptr)) {
      *error = errno;
      append_error(reason, "cannot be made: ", *error);
    } else if (!krel_is_own_directory(path)) {
      append_not_own(reason, path);
    } else if (!krel_create_and_check_writeable_directory(path, directory_mode, nullptr)) {
      *error = errno;
      append_error(reason, "cannot be written: ", *error);
    } else {
      usable = 1;
    }
  }
  report_check(path ? path : "(null)", usable);
  return usable;
}

// The player learns where the settings went when it is not the usual place (a
// temporary directory may be cleared at the next reboot), and why.
void tell_fallback(const char *first, const char *reason) {
  krel_string_buffer text;
  text.append("Your settings are kept in ");
  text.append(chosen_directory);
  text.append(", not in ");
  text.append(first);
  text.append(", which ");
  text.append(reason);
  text.append(".");
  krel_notice_player(text.text());
}

}  // namespace

int krel_client_check_config_directory(const char *path) {
  krel_string_buffer reason;
  reason.set_quiet(1);
  int error = 0;
  return check_candidate(path, &reason, &error);
}

int krel_client_check_config_directory_why(const char *path, krel_string_buffer *reason, int *error) {
  int ignored = 0;
  return check_candidate(path, reason, error ? error : &ignored);
}

int krel_client_set_up_config_directory(const char *base_name) {
  if (!base_name) return 0;
  if (chosen_directory) {
    report(
        "Error in krel_client_set_up_config_directory(), attempt to change config directory path after initial "
        "configuration.",
        krel_log_sanity);
    krel_string_buffer text;
    text.append("Old path '");
    text.append(chosen_directory);
    text.append("', new base name '");
    text.append(base_name);
    text.append("'");
    report(text.text(), krel_log_info);
  }
  const char *home = getenv("HOME");
  if (!home || !*home) {
    report(
        "Error in krel_client_set_up_config_directory(), unable to fetch home directory - please set HOME "
        "environment variable and restart.",
        krel_log_sanity);
    return 0;
  }
  char working_buffer[PATH_MAX];
  const char *working_directory = krel_getcwd(working_buffer, sizeof working_buffer);
  // The first candidate and why it was refused, for the player.
  krel_string_buffer first, first_refused;
  first.set_quiet(1);
  first_refused.set_quiet(1);
  for (const candidate &c : candidates) {
    krel_string_buffer path, refused;
    path.set_quiet(1);
    refused.set_quiet(1);
    const bool is_first = &c == &candidates[0];
    int usable = 0;
    if (build_candidate(c, home, working_directory, base_name, &path)) {
      int error = 0;
      usable = check_candidate(path.text(), &refused, &error);
    } else {
      report_check(path.text(), 0);
      refused.append("cannot be formed as a path");
    }
    if (is_first) {
      first.append(path.text());
      first_refused.append(refused.text());
    }
    if (!usable) continue;
    char *copy = krel_strdup(path.text());
    if (!copy) break;
    krel_free_and_clear(&chosen_directory);
    chosen_directory = copy;
    krel_string_buffer text;
    text.append("krel_client_set_up_config_directory() - got final config directory '");
    text.append(chosen_directory);
    text.append("'");
    report(text.text(), krel_log_info);
    if (first_refused.length > 0) tell_fallback(first.text(), first_refused.text());
    return 1;
  }
  report("krel_client_set_up_config_directory() - Giving up.  Cannot create config directory.", krel_log_ferr);
  return 0;
}

int krel_client_cd_to_config_directory(const char *base_name, krel_string_buffer *reason) {
  if (!krel_client_set_up_config_directory(base_name)) {
    if (reason) reason->append("unable to get at system config directory");
    return 0;
  }
  if (krel_chdir(chosen_directory) == 0) return 1;
  switch (errno) {
    case EACCES:
      report("Error in krel_client_cd_to_config_directory(), failed due to access permissions.", krel_log_sanity);
      break;
    case ENOTDIR:
      report("Error in krel_client_cd_to_config_directory(), target path is not a directory.", krel_log_sanity);
      break;
    case ENOENT:
      report("Error in krel_client_cd_to_config_directory(), target path does not exist.", krel_log_sanity);
      break;
    default:
      break;
  }
  if (reason) reason->append("unable to access / cd to config working directory");
  return 0;
}

const char *krel_client_get_config_directory() {
  return chosen_directory;
}
