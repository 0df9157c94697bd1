// scripts/run as players start it, in a clone of its own whose build is a stand-in (a
// cmake on PATH that "builds" by linking the real key tool and test server and a client
// that reports what it was given and what it reached): two runs in one clone build one
// after the other, the checks come before anything is installed or built, the server's
// log is the run's own, and a second window joins the first one's world and outlives it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/other_user.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

extern char **environ;

namespace {

using std::chrono::seconds;

// Generous: a machine that other builds keep busy starts a server in seconds.
constexpr seconds patience{90};

// The scripts scripts/run calls, taken from the source tree as they are.
const char *const real_scripts[] = {"run", "build-lock", "home-check", "key-set", "local-server"};

// Polls condition every 20 ms until it holds or the limit passes -> whether it held.
bool eventually(const std::function<bool()> &condition, seconds limit = patience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// A port on which nothing listens now.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool listens(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The value of "name=value" among the lines of text, or "".
std::string field(const std::string &text, const std::string &name) {
  size_t at = text.find(name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// Gives home a whole key set (the tests' shared one: the key tool takes seconds), when
// there is one.
void give_key_set(const std::string &home) {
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
  // exists, then puts the programs in place; each step is written to the journal.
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
           "mkdir -p \"$2/tools\"\n"
           "[ -e \"$2/vellmora\" ] || ln -s " +
           quoted(file("client")) + " \"$2/vellmora\"\n[ -e \"$2/tools/vellmora-keytool\" ] || ln -s " +
           quoted(VELLMORA_KEY_TOOL) +
           " \"$2/tools/vellmora-keytool\"\n[ -e \"$2/tools/vellmora-testserver\" ] || ln -s " +
           quoted(VELLMORA_TEST_SERVER) + " \"$2/tools/vellmora-testserver\"\necho \"build end $$\" >>\"$journal\"\n";
  }

  // Writes what it was given and what it reached to clients/NAME.started, waits for
  // clients/NAME.quit (at most four minutes), and writes the same to clients/NAME.ended.
  // A signal ends it as it ends the client (status 6): a shell that waits for a command
  // would otherwise go on when ^C came between two of its commands.
  std::string fake_client() const {
    return "name=${1:-client}\nreports=" + quoted(file("clients")) +
           "\n"
           "trap 'exit 6' INT TERM HUP QUIT\n"
           "report() {\n"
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
// output in a file.
class started_run {
 public:
  started_run(const run_clone &clone, const std::string &name, const std::vector<std::string> &settings, uid_t user = 0,
              gid_t group = 0)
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
    const std::vector<std::string> argv = {"/bin/bash", clone.file("scripts/run"), name};
    const std::string top = clone.top;
    const std::string output = output_path;
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      // A run in a terminal takes ^C by default; a test program started in the
      // background of a shell inherits it ignored, which a shell cannot undo, and the
      // run would then outlive its interrupt.
      for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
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

// While the first run builds, a second one in the same clone waits for that build,
// saying so, and its ^C there harms nothing; a third one builds after the first.
TEST(run_script, a_second_run_in_one_clone_waits_for_the_first_ones_build) {
  // The runs make the key set too, one after the other.
  run_clone clone(false);
  clone.touch("hold");
  for (const char *name : {"first", "second", "third"}) clone.touch(std::string("clients/") + name + ".quit");
  const std::vector<std::string> elsewhere = {"VELLMORA_GAME_HOST=elsewhere.invalid"};
  started_run first(clone, "first", elsewhere);
  ASSERT_TRUE(eventually([&] { return contains(clone.read(clone.journal()), "build start"); })) << first.output();

  started_run second(clone, "second", elsewhere);
  ASSERT_TRUE(eventually([&] { return contains(second.output(), "is being built by another run"); }))
      << second.output();
  second.interrupt();
  EXPECT_NE(second.status(), 0) << second.output();
  EXPECT_TRUE(eventually([&] { return !second.group_left(); })) << "the second run left a process behind";

  started_run third(clone, "third", elsewhere);
  ASSERT_TRUE(eventually([&] { return contains(third.output(), "is being built by another run"); })) << third.output();
  unlink(clone.file("hold").c_str());
  EXPECT_EQ(first.status(), 0) << first.output();
  EXPECT_EQ(third.status(), 0) << third.output();

  // One build at a time: each start is followed by its own end before the next start.
  std::string journal = clone.read(clone.journal());
  std::vector<std::string> builds;
  for (size_t at = 0; (at = journal.find("build ", at)) != std::string::npos; at = journal.find('\n', at)) {
    builds.push_back(journal.substr(at, journal.find('\n', at) - at));
  }
  ASSERT_EQ(builds.size(), 4u) << journal;
  for (size_t i = 0; i < builds.size(); i += 2) {
    EXPECT_EQ(builds[i].substr(0, 12), "build start ") << journal;
    EXPECT_EQ(builds[i + 1], "build end " + builds[i].substr(12)) << journal;
  }
  EXPECT_TRUE(exists(clone.file("clients/first.started")));
  EXPECT_TRUE(exists(clone.file("clients/third.started")));
  EXPECT_FALSE(exists(clone.file("clients/second.started")));
}

// A HOME the client would not take stops the run before it installs or builds anything.
TEST(run_script, a_home_the_client_refuses_stops_the_run_before_installing_or_building) {
  struct refused_case {
    const char *what;
    bool needs_root;
    std::function<void(const run_clone &)> prepare;
    std::vector<std::string> settings;
    const char *says;
  };
  const refused_case cases[] = {
      {"HOME unset", false, [](const run_clone &) {}, {"HOME="}, "HOME is not set"},
      {"a configuration directory open to its group",
       false,
       [](const run_clone &clone) {
         mkdir((clone.home + "/.Vellmora").c_str(), 0700);
         chmod((clone.home + "/.Vellmora").c_str(), 0770);
       },
       {},
       "its group or others may write to it"},
      {"root with another user's HOME",
       true,
       [](const run_clone &clone) { chown(clone.home.c_str(), nobody_user, nobody_group); },
       {},
       "which belongs to nobody, not to root"},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !can_act_as_other_users()) continue;
    run_clone clone;
    c.prepare(clone);
    started_run run(clone, "client", c.settings);
    EXPECT_EQ(run.status(), 1) << run.output();
    EXPECT_TRUE(contains(run.output(), c.says)) << run.output();
    EXPECT_EQ(clone.read(clone.journal()), "") << run.output();
    EXPECT_FALSE(exists(clone.file("build")));
  }
}

// The server's log is this run's own: one left by root's run (with root's server's
// web port in it) is replaced; one that cannot be made, or a server that does not
// start, stops the run with the reason and starts no client.
TEST(run_script, the_servers_log_is_the_runs_own_and_a_server_that_did_not_start_stops_the_run) {
  if (!can_act_as_other_users()) GTEST_SKIP() << "needs root, to leave files of root's in a user's clone";
  struct log_case {
    const char *what;
    std::function<void(const run_clone &)> prepare;  // after the clone was given to the user
    const char *says;                                // null: the run plays
  };
  const auto stale_log_of_root = [](const run_clone &clone) {
    const std::string build = clone.file("build/release");
    for (const std::string &dir : {clone.file("build"), build}) {
      mkdir(dir.c_str(), 0755);
      chown(dir.c_str(), nobody_user, nobody_group);
    }
    for (const std::string &name :
         {std::string("testserver.log"), "testserver-" + std::to_string(clone.port) + ".log"}) {
      clone.scratch.write_file((build + "/" + name).substr(clone.scratch.path().size() + 1),
                               "PORT " + std::to_string(clone.port) + "\nWEB PORT 1\n");
    }
  };
  // Root built and played in the clone first (with a HOME of root's own): the build
  // directory is root's.
  const auto built_by_root = [](const run_clone &clone) {
    const std::string root_home = clone.scratch.file("root home");
    mkdir(root_home.c_str(), 0700);
    give_key_set(root_home);
    clone.touch("clients/by root.quit");
    started_run by_root(clone, "by root", {"HOME=" + root_home});
    EXPECT_EQ(by_root.status(), 0) << by_root.output();
    chown(clone.file("build").c_str(), 0, 0);
    chown(clone.file("build/release").c_str(), 0, 0);
  };
  const auto unreadable_keys = [](const run_clone &clone) {
    mkdir(clone.file("keys").c_str(), 0755);
    for (const char *name :
         {"verification_key.uk1", "verification_key.pass", "client_key.uk1", "client_key.pass", "ca.pem",
          "verification_key.pem", "server_key.uk1", "server_key.pass", "cert.pem", "cert_key.pem"}) {
      clone.touch(std::string("keys/") + name);
    }
  };
  const log_case cases[] = {
      {"a log and its web port left by root's run", stale_log_of_root, nullptr},
      {"a build directory of root's", built_by_root, "cannot write the test server's log"},
      {"a key set the server cannot read", unreadable_keys, "the test server did not start"},
  };
  for (const log_case &c : cases) {
    SCOPED_TRACE(c.what);
    run_clone clone;
    clone.touch("clients/client.quit");
    clone.give_to(nobody_user, nobody_group);
    c.prepare(clone);
    std::vector<std::string> settings;
    if (exists(clone.file("keys"))) settings.push_back("VELLMORA_KEY_DIR=" + clone.file("keys"));
    started_run run(clone, "client", settings, nobody_user, nobody_group);
    if (c.says) {
      EXPECT_EQ(run.status(), 1) << run.output();
      EXPECT_TRUE(contains(run.output(), c.says)) << run.output();
      EXPECT_FALSE(exists(clone.file("clients/client.started"))) << clone.client_report("client");
      continue;
    }
    EXPECT_EQ(run.status(), 0) << run.output();
    const std::string report = clone.client_report("client");
    EXPECT_EQ(field(report, "web_host"), "127.0.0.1") << report;
    EXPECT_NE(field(report, "web_port"), "1") << report;
    EXPECT_EQ(field(report, "game"), "listens") << report << run.output();
    EXPECT_EQ(field(report, "soundpack"), "served") << report << run.output();
    struct stat log;
    ASSERT_EQ(stat(clone.file("build/release/testserver-" + std::to_string(clone.port) + ".log").c_str(), &log), 0);
    EXPECT_EQ(log.st_uid, nobody_user);
  }
}

// A second run beside a playing first joins its world, with the sound pack of the
// local server's web port, and plays on when the first closes; once the last one is
// stopped (^C), no server is left.
TEST(run_script, a_second_run_beside_a_playing_first_joins_its_world_and_outlives_it) {
  run_clone clone;
  started_run first(clone, "first", {});
  ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/first.started")); })) << first.output();
  started_run second(clone, "second", {});
  ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/second.started")); })) << second.output();

  const std::string one = clone.client_report("first");
  const std::string two = clone.client_report("second");
  EXPECT_EQ(field(two, "web_host"), "127.0.0.1") << two;
  EXPECT_EQ(field(two, "web_port"), field(one, "web_port")) << one << two;
  EXPECT_EQ(field(two, "game"), "listens") << two;
  EXPECT_EQ(field(two, "soundpack"), "served") << two << second.output();
  EXPECT_TRUE(contains(second.output(), "plays in the same world")) << second.output();

  const std::string state = clone.file("build/release/testserver-" + std::to_string(clone.port) + ".state");
  // "keeper PID", the first line of the state of the process that keeps the server.
  const std::string keeper = clone.read(state).substr(0, clone.read(state).find('\n'));
  EXPECT_EQ(keeper.substr(0, 7), "keeper ") << clone.read(state);
  const pid_t keeper_pid = keeper.size() > 7 ? std::stoi(keeper.substr(7)) : 0;
  clone.touch("clients/first.quit");
  EXPECT_EQ(first.status(), 0) << first.output();

  // The second client plays on: its server still listens and serves the sound pack.
  EXPECT_TRUE(listens(clone.port));
  const std::string manifest = "http://127.0.0.1:" + field(two, "web_port") + "/soundpack/file_manifest_audio.txt.gz";
  EXPECT_EQ(run_program({"curl", "-sf", "-o", "/dev/null", "--max-time", "30", manifest}).status, 0);
  EXPECT_TRUE(second.group_left());
  EXPECT_FALSE(exists(clone.file("clients/second.ended")));

  second.interrupt();
  second.status();
  EXPECT_TRUE(eventually([&] { return !listens(clone.port); })) << "the server outlived its last client";
  EXPECT_TRUE(eventually([&] { return keeper_pid == 0 || kill(keeper_pid, 0) != 0; }))
      << "scripts/local-server outlived the server";
  EXPECT_FALSE(exists(state));
  EXPECT_FALSE(second.group_left());
}

// A second run whose key set is not the running server's (another HOME, another
// user's run) would start a client that cannot log in: it says so and starts nothing.
TEST(run_script, a_second_run_with_another_key_set_says_so_and_starts_no_client) {
  run_clone clone;
  started_run first(clone, "first", {});
  ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/first.started")); })) << first.output();
  const std::string other_home = clone.scratch.file("other home");
  mkdir(other_home.c_str(), 0700);
  give_key_set(other_home);
  clone.touch("clients/second.quit");
  started_run second(clone, "second", {"HOME=" + other_home});
  EXPECT_EQ(second.status(), 1) << second.output();
  EXPECT_TRUE(contains(second.output(),
                       "has the key set in " + clone.home + "/.Vellmora/keys, not " + other_home + "/.Vellmora/keys"))
      << second.output();
  EXPECT_FALSE(exists(clone.file("clients/second.started")));
  clone.touch("clients/first.quit");
  EXPECT_EQ(first.status(), 0) << first.output();
  EXPECT_TRUE(eventually([&] { return !listens(clone.port); })) << "the server outlived its last client";
}

}  // namespace
