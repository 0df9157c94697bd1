#pragma once
// The stage of the scripts/run tests: a clone of its own whose build is a stand-in (a
// cmake on PATH that "builds" by linking the real key tool and test server and a client
// that reports what it was given and what it reached), one scripts/run started as a
// terminal starts it, and the looks at processes and locks the tests take.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/terminal_job.h"

extern char **environ;

namespace run_stage {

using std::chrono::seconds;

// Generous: a machine that other builds keep busy starts a server in seconds.
constexpr seconds patience{90};

// The scripts scripts/run calls, taken from the source tree as they are.
inline const char *const real_scripts[] = {"run",        "begin",   "build-lock",  "owner-check",
                                           "home-check", "key-set", "local-server"};

// Polls condition every 20 ms until it holds or the limit passes -> whether it held.
inline bool eventually(const std::function<bool()> &condition, seconds limit = patience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline bool exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

inline bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

inline sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A port on which nothing listens now.
inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

inline bool listens(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The value of "name=value" among the lines of text, or "".
inline std::string field(const std::string &text, const std::string &name) {
  size_t at = text.find(name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// The processes of the system that match, by their ids.
inline std::vector<pid_t> processes_where(const std::function<bool(pid_t)> &matches) {
  std::vector<pid_t> found;
  DIR *proc = opendir("/proc");
  while (dirent *entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = atoi(entry->d_name);
    if (pid > 0 && matches(pid)) found.push_back(pid);
  }
  if (proc) closedir(proc);
  return found;
}

// The process group of process pid, or 0 when it is gone.
inline pid_t process_group(pid_t pid) {
  char stat[1024] = {};
  int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
  if (fd < 0) return 0;
  ssize_t got = read(fd, stat, sizeof stat - 1);
  close(fd);
  // "PID (COMMAND) STATE PPID PGRP ...": the command may hold blanks and parentheses.
  const char *after = got > 0 ? strrchr(stat, ')') : nullptr;
  char state = 0;
  int parent = 0;
  int group = 0;
  if (!after || sscanf(after + 1, " %c %d %d", &state, &parent, &group) != 3 || state == 'Z') return 0;
  return group;
}

// Whether process pid has path open.
inline bool holds_open(pid_t pid, const std::string &path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool held = false;
  DIR *dir = opendir(fds.c_str());
  while (dirent *entry = dir ? readdir(dir) : nullptr) {
    char target[4096];
    ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, n) == path) held = true;
  }
  if (dir) closedir(dir);
  return held;
}

// Whether an exclusive flock on path could be taken now (it is given back at once).
inline bool lock_is_free(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Gives home a whole key set (the tests' shared one: the key tool takes seconds), when
// there is one.
inline void give_key_set(const std::string &home) {
  const std::string keys = shared_key_set();
  // Without it (a build directory of another user's) the run's key step makes one.
  if (keys.empty()) return;
  mkdir((home + "/.Vellmora").c_str(), 0700);
  std::string command = "cp -r '" + keys + "' '" + home + "/.Vellmora/keys'";
  ASSERT_EQ(system(command.c_str()), 0);
}

// A clone at a path with a space and a non-ASCII letter, holding the real scripts, a
// stand-in install-deps and build, a HOME (with a key set unless the key step is to
// make one) and a game port of its own.
class run_clone {
 public:
  explicit run_clone(bool with_keys = true)
      : top(scratch.file("my clone \xc3\xa4")), home(scratch.file("home")), port(free_port()) {
    chmod(scratch.path().c_str(), 0755);
    for (const std::string &dir : {top, top + "/scripts", top + "/bin", top + "/clients", home}) {
      mkdir(dir.c_str(), 0755);
    }
    for (const char *name : real_scripts) {
      symlink((std::string(VELLMORA_SOURCE_DIR "/scripts/") + name).c_str(), (top + "/scripts/" + name).c_str());
    }
    write_program("scripts/install-deps", "echo install >>" + quoted(journal()) + "\n");
    write_program("bin/cmake", fake_cmake());
    write_program("client", fake_client());
    // The runs of every user of a test write to it.
    scratch.write_file("journal", "");
    rename(scratch.file("journal").c_str(), journal().c_str());
    chmod(journal().c_str(), 0666);
    if (with_keys) give_key_set(home);
  }

  // Writes an empty file at the path name in the clone.
  void touch(const std::string &name) const { scratch.write_file(file(name).substr(scratch.path().size() + 1), ""); }

  // Gives the clone, the HOME and everything in them to user.
  void give_to(uid_t user, gid_t group) const {
    for (const std::string &dir : {top, home}) {
      std::string command = "chown -R " + std::to_string(user) + ":" + std::to_string(group) + " '" + dir + "'";
      EXPECT_EQ(system(command.c_str()), 0);
    }
  }

  std::string file(const std::string &name) const { return top + "/" + name; }
  std::string journal() const { return file("journal"); }
  std::string read(const std::string &name) const { return scratch.read_file(name.substr(scratch.path().size() + 1)); }
  std::string client_report(const std::string &client, const char *when = "started") const {
    return read(file("clients/" + client + "." + when));
  }
  // The files of the local server of the clone's port: "log", "state", "users.lock" ...
  std::string server_file(const std::string &kind) const {
    return file("build/release/testserver-" + std::to_string(port) + "." + kind);
  }

  scratch_directory scratch;
  const std::string top;
  const std::string home;
  const int port;

 private:
  static std::string quoted(const std::string &path) { return "'" + path + "'"; }

  void write_program(const std::string &name, const std::string &body) const {
    scratch.write_file(file(name).substr(scratch.path().size() + 1), "#!/bin/bash\n" + body);
    chmod(file(name).c_str(), 0755);
  }

  // Configuring writes what scripts/run looks for; building waits while the file "hold"
  // exists, writes its log as ninja does (failing as ninja does when it cannot), then
  // puts the programs in place; each step is written to the journal.
  std::string fake_cmake() const {
    return "journal=" + quoted(journal()) + "\nhold=" + quoted(file("hold")) +
           "\n"
           "if [ \"$1\" = -S ]; then\n"
           "  mkdir -p \"$4\" && touch \"$4/build.ninja\" &&\n"
           "    printf 'CMAKE_BUILD_TYPE:STRING=Release\\nVELLMORA_TESTS:BOOL=OFF\\n' >\"$4/CMakeCache.txt\"\n"
           "  echo configure >>\"$journal\"\n"
           "  exit\n"
           "fi\n"
           "echo \"build start $$\" >>\"$journal\"\n"
           "while [ -e \"$hold\" ]; do sleep 0.02; done\n"
           "if ! touch \"$2/.ninja_log\" 2>/dev/null; then\n"
           "  echo \"ninja: error: rebuilding 'build.ninja': Error writing to build log: Permission denied\"\n"
           "  exit 1\n"
           "fi\n"
           "mkdir -p \"$2/tools\"\n"
           "[ -e \"$2/vellmora\" ] || ln -s " +
           quoted(file("client")) + " \"$2/vellmora\"\n[ -e \"$2/tools/vellmora-keytool\" ] || ln -s " +
           quoted(VELLMORA_KEY_TOOL) +
           " \"$2/tools/vellmora-keytool\"\n[ -e \"$2/tools/vellmora-testserver\" ] || ln -s " +
           quoted(VELLMORA_TEST_SERVER) + " \"$2/tools/vellmora-testserver\"\necho \"build end $$\" >>\"$journal\"\n";
  }

  // Writes what it was given and what it reached (and its process id) to
  // clients/NAME.started, waits for clients/NAME.quit (at most four minutes), and writes
  // the same to clients/NAME.ended. A signal ends it as it ends the client (status 6):
  // a shell that waits for a command would otherwise go on when ^C came between two of
  // its commands.
  std::string fake_client() const {
    return "name=${1:-client}\nreports=" + quoted(file("clients")) +
           "\n"
           "trap 'exit 6' INT TERM HUP QUIT\n"
           "report() {\n"
           "  echo \"pid=$$\"\n"
           "  echo \"web_host=${VELLMORA_WEB_HOST:-}\"\n"
           "  echo \"web_port=${VELLMORA_WEB_PORT:-}\"\n"
           "  echo \"key_dir=${VELLMORA_KEY_DIR:-}\"\n"
           "  if (exec 3<>\"/dev/tcp/127.0.0.1/${VELLMORA_GAME_PORT:-3103}\") 2>/dev/null; then echo game=listens; "
           "else echo game=refused; fi\n"
           "  if [ -n \"${VELLMORA_WEB_PORT:-}\" ] && curl -sf -o /dev/null --max-time 30 "
           "\"http://127.0.0.1:$VELLMORA_WEB_PORT/soundpack/file_manifest_audio.txt.gz\"; then\n"
           "    echo soundpack=served\n"
           "  fi\n"
           "}\n"
           "report >\"$reports/$name.tmp\" && mv \"$reports/$name.tmp\" \"$reports/$name.started\"\n"
           "for ((i = 0; i < 12000; i++)); do [ -e \"$reports/$name.quit\" ] && break; sleep 0.02; done\n"
           "report >\"$reports/$name.tmp\" && mv \"$reports/$name.tmp\" \"$reports/$name.ended\"\n";
  }
};

// One scripts/run, in a process group of its own (as a terminal's foreground job), its
// output in a file. A wrapper, when given, is the command that runs it (its arguments
// followed by scripts/run's); script, when given, is the path it is started by (a link
// to it, say).
class started_run {
 public:
  started_run(const run_clone &clone, const std::string &name, const std::vector<std::string> &settings, uid_t user = 0,
              gid_t group = 0, const std::vector<std::string> &wrapper = {}, const std::string &script = "")
      : output_path(clone.file(name + ".out")) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; entry++) {
      std::string setting = *entry;
      if (setting.rfind("VELLMORA_", 0) == 0 || setting.rfind("HOME=", 0) == 0 || setting.rfind("PATH=", 0) == 0) {
        continue;
      }
      environment.push_back(setting);
    }
    environment.push_back("HOME=" + clone.home);
    environment.push_back("PATH=" + clone.file("bin") + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    environment.push_back("VELLMORA_GAME_PORT=" + std::to_string(clone.port));
    // A setting replaces the one of its name; "NAME=" unsets it.
    for (const std::string &setting : settings) {
      const std::string prefix = setting.substr(0, setting.find('=') + 1);
      std::erase_if(environment, [&](const std::string &s) { return s.rfind(prefix, 0) == 0; });
      if (setting != prefix) environment.push_back(setting);
    }
    std::vector<std::string> argv = wrapper;
    for (const std::string &arg : {std::string("/bin/bash"), script.empty() ? clone.file("scripts/run") : script, name})
      argv.push_back(arg);
    const std::string top = clone.top;
    const std::string output = output_path;
    pid = fork();
    if (pid == 0) {
      become_terminal_job(output.c_str());
      if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)) _exit(126);
      // Ends with the test program, should that be killed (a changed user clears this).
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(top.c_str()) != 0) _exit(126);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      std::vector<char *> env;
      for (const std::string &e : environment) env.push_back(const_cast<char *>(e.c_str()));
      env.push_back(nullptr);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    setpgid(pid, pid);
  }
  ~started_run() {
    if (!ended) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  std::string output() const {
    std::string text;
    int fd = open(output_path.c_str(), O_RDONLY);
    char block[4096];
    ssize_t got;
    while (fd >= 0 && (got = read(fd, block, sizeof block)) > 0) text.append(block, got);
    if (fd >= 0) close(fd);
    return text;
  }

  // Waits for the run to end -> its exit status, or -1 when it did not end in time or
  // ended by a signal.
  int status(seconds limit = patience) {
    if (!ended) {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      while (waitpid(pid, &wait_status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ended = true;
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }

  // ^C in its terminal: SIGINT to its whole process group.
  void interrupt() const { kill(-pid, SIGINT); }

  // Whether any process of its process group is left.
  bool group_left() const { return kill(-pid, 0) == 0; }

  pid_t pid = -1;

 private:
  const std::string output_path;
  bool ended = false;
  int wait_status = 0;
};

}  // namespace run_stage
