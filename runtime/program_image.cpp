/*
 * Tests an image file's size, and runs an image either in a forked child or in place of this
 * process. Both ways of running first go through check_arguments and make_executable, which report
 * their own failures, so the callers just return. The stdio buffers are flushed before the fork or
 * exec, and again after a failed one is reported.
 */
#include "runtime/program_image.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

// "<what>  Return code %d, error code %d. Filename: <path>", softfail.
void report_failure(const char *what, int code, int error, const char *path) {
  char head[200];
  snprintf(head, sizeof(head), "%s  Return code %d, error code %d.", what, code, error);
  krel_string_buffer text;
  text.append(head);
  text.append(" Filename: ");
  text.append(path);
  notify_hook(text.data, krel_log_softfail, krel_fac_core);
}

void report_info(const char *before, const char *path, const char *after) {
  krel_string_buffer text;
  text.append(before);
  text.append(path);
  text.append(after);
  notify_hook(text.data, krel_log_info, krel_fac_core);
}

bool make_executable(const char *function, const char *path) {
  int code = chmod(path, 0700);
  if (code == 0) return true;
  // Saved at once, since snprintf may change errno before the report is made.
  int error = errno;
  char what[80];
  snprintf(what, sizeof(what), "Error in %s(), chmod failed.", function);
  report_failure(what, code, error, path);
  return false;
}

bool check_arguments(const char *function, const char *path, char *const argv[]) {
  if (path && argv) return true;
  krel_string_buffer text;
  text.append("Error in ");
  text.append(function);
  text.append("(), NULL argument.");
  notify_hook(text.data, krel_log_sanity, krel_fac_core);
  return false;
}

}  // namespace

int krel_is_boot_file_bad(const char *path) {
  FILE *file = path ? fopen(path, "rb") : nullptr;
  if (!file) {
    report_info("krel_is_boot_file_bad() - cannot open image file '", path ? path : "(null)", "'.");
    return 1;
  }
  // A failed seek or ftell counts as -1 and is reported as too small. A file of 99 bytes is bad,
  // one of 100 passes.
  long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  fclose(file);
  if (size >= 100) return 0;
  krel_string_buffer text;
  text.append("krel_is_boot_file_bad() - image '");
  text.append(path);
  text.append("' is too small to be valid.");
  notify_hook(text.data, krel_log_softfail, krel_fac_core);
  return 1;
}

int krel_fork_exec(const char *path, char *const argv[]) {
  if (!check_arguments("krel_fork_exec", path, argv) || !make_executable("krel_fork_exec", path)) return 0;
  report_info("krel_fork_exec() - trying to run image '", path, "'");
  // The child must not inherit unwritten output and write it a second time.
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    report_failure("Error in krel_fork_exec(), fork failed.", (int)child, errno, path);
    fflush(nullptr);
    return 0;
  }
  if (child == 0) {
    setsid();
    execv(path, argv);
    // Reached only when execv fails. The parent returns 1 all the same, so this failure shows only
    // in the report and in exit status 1.
    report_failure("Error in krel_fork_exec(), exec failed.", 0, errno, path);
    fflush(nullptr);
    // _exit keeps the child from running the parent's atexit handlers and static destructors; it
    // flushes nothing, hence the fflush before it.
    _exit(1);
  }
  return 1;
}

void krel_boot_exec(const char *path, char *const argv[]) {
  if (!check_arguments("krel_boot_exec", path, argv) || !make_executable("krel_boot_exec", path)) return;
  report_info("krel_boot_exec() - trying to boot image '", path, "'");
  // A successful execv discards whatever stdio still holds unwritten.
  fflush(nullptr);
  int code = execv(path, argv);
  report_failure("Error in krel_boot_exec(), exec failed.", code, errno, path);
  fflush(nullptr);
}
