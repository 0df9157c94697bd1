#include "runtime/browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/system_call_flag.h"
#include "runtime/url_finder.h"

namespace {

void report(const char *text) {
  notify_hook(text, krel_log_softfail, krel_fac_core);
}

void report_errno(int error) {
  krel_string_buffer text;
  text.append("krel_http_fork() failed with errno ");
  text.append_int(error);
  text.append(".");
  report(text.data);
}

bool is_executable_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// The web link to hand to the browser, in url; false when link is not one.
bool build_web_link(const char *link, krel_string_buffer *url) {
  if (!link) return false;
  for (const unsigned char *p = (const unsigned char *)link; *p; p++) {
    if (*p < 32 || *p == 127) return false;
  }
  const char *prefix = krel_web_link_prefix(link);
  if (!prefix) return false;
  url->append(prefix);
  url->append(link);
  // A cut link would open another page than the one clicked.
  if (url->is_full()) {
    url->set_quiet(1);
    return false;
  }
  return true;
}

// The full path of program, searched on PATH unless it names a path itself. Empty PATH
// entries (the current directory) are not searched.
bool find_program(const char *program, krel_string_buffer *path) {
  if (strchr(program, '/')) {
    path->append(program);
    return is_executable_file(path->data);
  }
  const char *search = getenv("PATH");
  if (!search || !*search) search = "/usr/local/bin:/usr/bin:/bin";
  for (const char *dir = search; *dir;) {
    const char *end = strchr(dir, ':');
    size_t n = end ? (size_t)(end - dir) : strlen(dir);
    if (n > 0) {
      path->clear();
      for (size_t i = 0; i < n; i++) path->append_char(dir[i]);
      path->append_char('/');
      path->append(program);
      if (!path->is_full() && is_executable_file(path->data)) return true;
    }
    dir += n;
    if (*dir == ':') dir++;
  }
  path->set_quiet(1);
  path->clear();
  return false;
}

bool find_opener(krel_string_buffer *path) {
  const char *chosen = getenv("VELLMORA_BROWSER");
  if (chosen && *chosen) return find_program(chosen, path);
  return find_program("chromium-browser", path) || find_program("xdg-open", path);
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only. The
// opener gets default signal handling, an empty signal mask, no standard input and none
// of the client's other descriptors (sockets, the log, lock files).
[[noreturn]] void exec_opener(char *const argv[]) {
  struct sigaction dfl;
  memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; sig++) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0 && null_fd != 0) {
    dup2(null_fd, 0);
    close(null_fd);
  }
  if (close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 1024; fd++) close(fd);
  }
  execv(argv[0], argv);
  _exit(127);
}

// Starts the opener as a grandchild in its own session: the intermediate child exits at
// once, so the opener is adopted by init and the caller waits only for that exit.
int start_detached(char *const argv[]) {
  pid_t child = fork();
  if (child < 0) {
    report_errno(errno);
    return 0;
  }
  if (child == 0) {
    setsid();
    pid_t opener = fork();
    if (opener == 0) exec_opener(argv);
    _exit(opener < 0 ? 1 : 0);
  }
  int status = 0;
  pid_t done;
  while ((done = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done < 0) {
    // The SIGCHLD handler may have collected the intermediate child already.
    if (errno == ECHILD) return 1;
    report_errno(errno);
    return 0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

}  // namespace

int krel_http_fork(const char *link) {
  krel_string_buffer url;
  if (!build_web_link(link, &url)) {
    report("krel_http_fork() - refused a link that is not a web link.");
    return 0;
  }
  krel_string_buffer opener;
  if (!find_opener(&opener)) {
    report("krel_http_fork() - found no program to open links with.");
    return 0;
  }
  char *argv[] = {opener.data, url.data, nullptr};
  krel_system_call_active.store(1);
  int started = start_detached(argv);
  krel_system_call_active.store(0);
  return started;
}
