// scripts/run as players start it, in a clone of its own (run_clone.h): two runs in one
// clone build one after the other, the checks come before anything is installed or
// built, the server's log is the run's own, a second window joins the first one's world
// and outlives it, the world lives exactly as long as a client plays whatever else is
// killed, a full disk, a stale state and another user's server on the port are named,
// and a run started through a link finds its clone.

#include "tests/scripts/run_clone.h"

#include "support/other_user.h"
#include "support/run_program.h"
#include "support/shell_word.h"

namespace {

using namespace run_stage;

// The processes of scripts/local-server that keep a server of this clone.
std::vector<pid_t> keepers_of(const run_clone &clone) {
  return processes_where([&](pid_t pid) {
    const std::string line = command_line(pid);
    return contains(line, "scripts/local-server") && contains(line, clone.top);
  });
}

// While the first run builds, a second one in the same clone waits for that build,
// saying so, and its ^C there harms nothing; a third one builds after the first.
TEST(run_script, a_second_run_in_one_clone_waits_for_the_first_ones_build) {
  run_clone clone;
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

// A HOME the client would not take, or root in a clone of another user's, stops the run
// before it installs or builds anything; root is told to run it as the clone's owner,
// never with root's HOME in the clone (which would leave root's build there).
TEST(run_script, a_refused_home_or_clone_stops_the_run_before_installing_or_building) {
  struct refused_case {
    const char *what;
    bool needs_root;
    std::function<void(const run_clone &)> prepare;
    std::vector<std::string> settings;
    std::vector<std::string> says;
  };
  const auto give_top_to_nobody = [](const run_clone &clone) {
    std::string command = "chown -R " + std::to_string(nobody_user) + " '" + clone.top + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  };
  const refused_case cases[] = {
      {"HOME unset", false, [](const run_clone &) {}, {"HOME="}, {"HOME is not set"}},
      {"a configuration directory open to its group",
       false,
       [](const run_clone &clone) {
         mkdir((clone.home + "/.Vellmora").c_str(), 0700);
         chmod((clone.home + "/.Vellmora").c_str(), 0770);
       },
       {},
       {"its group or others may write to it"}},
      {"root with another user's HOME in a clone of root's",
       true,
       [](const run_clone &clone) { chown(clone.home.c_str(), nobody_user, nobody_group); },
       {},
       {"which belongs to nobody, not to root", "su -"}},
      {"root in a clone of another user's",
       true,
       give_top_to_nobody,
       {},
       {"belongs to nobody", "su - nobody", "sudo -u nobody -H env VELLMORA_GAME_PORT="}},
      // sudo's reset of the environment and su's log-in shell would drop them.
      {"root in a clone of another user's, with a server and a key directory named",
       true,
       give_top_to_nobody,
       {"VELLMORA_GAME_HOST=game.example.org", "VELLMORA_KEY_DIR=/srv/the keys"},
       {"&& VELLMORA_GAME_HOST=game.example.org VELLMORA_GAME_PORT=",
        " VELLMORA_KEY_DIR='/srv/the keys' scripts/run client\n",
        "sudo -u nobody -H env VELLMORA_GAME_HOST=game.example.org VELLMORA_GAME_PORT=",
        " VELLMORA_KEY_DIR='/srv/the keys' bash '"}},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !can_act_as_other_users()) continue;
    run_clone clone;
    c.prepare(clone);
    started_run run(clone, "client", c.settings);
    EXPECT_EQ(run.status(), 1) << run.output();
    for (const std::string &part : c.says) EXPECT_TRUE(contains(run.output(), part)) << part << "\n" << run.output();
    EXPECT_FALSE(contains(run.output(), "HOME=")) << run.output();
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
    bool names_the_removal = false;                  // of the build directory, as root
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
  // Root built in the clone (as root's old advice had it, with root's own HOME): the
  // build directory and its files are root's, and the user's build could not replace
  // them; so is build/ above it, from which the user could not remove the build
  // directory, so the advice removes build/.
  const auto left_by_root = [](const run_clone &clone) {
    const std::string build = clone.file("build/release");
    for (const std::string &dir : {clone.file("build"), build, build + "/tools"}) mkdir(dir.c_str(), 0755);
    clone.scratch.write_file((build + "/CMakeCache.txt").substr(clone.scratch.path().size() + 1),
                             "CMAKE_BUILD_TYPE:STRING=Release\nVELLMORA_TESTS:BOOL=OFF\n");
    for (const char *name : {"build.ninja", ".ninja_log", ".build.lock"})
      clone.touch(std::string("build/release/") + name);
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
      {"a build directory that root left", left_by_root,
       "that nobody cannot write, all of them root's (build itself among them)", true},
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
      // Never the build tool's own words.
      EXPECT_FALSE(contains(run.output(), "ninja: error")) << run.output();
      if (c.names_the_removal) {
        EXPECT_TRUE(contains(run.output(), "sudo rm -rf '" + clone.file("build") + "'\n")) << run.output();
      }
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

  const std::string state = clone.server_file("state");
  EXPECT_TRUE(exists(state));
  ASSERT_EQ(keepers_of(clone).size(), 1u);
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
  EXPECT_TRUE(eventually([&] { return keepers_of(clone).empty(); })) << "scripts/local-server outlived the server";
  EXPECT_TRUE(lock_is_free(clone.server_file("keeper.lock")));
  EXPECT_FALSE(exists(state));
  EXPECT_FALSE(second.group_left());
}

// Started through a symbolic link elsewhere (~/bin/vellmora-run), as a player may keep
// it, scripts/run finds its clone where the link leads, and plays.
TEST(run_script, a_run_started_through_a_link_finds_its_clone) {
  run_clone clone;
  const std::string link = clone.home + "/bin/vellmora-run";
  mkdir((clone.home + "/bin").c_str(), 0755);
  ASSERT_EQ(symlink(clone.file("scripts/run").c_str(), link.c_str()), 0);
  started_run run(clone, "linked", {}, 0, 0, {}, link);
  ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/linked.started")); })) << run.output();
  EXPECT_EQ(field(clone.client_report("linked"), "game"), "listens");
  clone.touch("clients/linked.quit");
  EXPECT_EQ(run.status(), 0) << run.output();
}

// A second run whose key set is not the running server's would start a client that
// cannot log in: another HOME's set, or the set of the same key directory replaced since
// the server started (vellmora-keytool --force, the documented repair). It says so and
// starts nothing. A copy of the server's set elsewhere is the same set: it plays there.
TEST(run_script, a_second_run_with_another_key_set_says_so_and_starts_no_client) {
  struct set_case {
    const char *what;
    bool elsewhere;  // the second run's HOME is another, with a set of its own
    bool new_set;    // that set, or the first one's replaced in place, is a new one
    const char *says;
  };
  const set_case cases[] = {
      {"another HOME's set", true, true, "has the key set in FIRST, not that in SECOND: this client could not log in"},
      {"the set replaced in place", false, true,
       "has the key set that FIRST held when it started, which has been replaced since: this client could not log "
       "in"},
      {"a copy of the same set in another HOME", true, false, nullptr},
  };
  for (const set_case &c : cases) {
    SCOPED_TRACE(c.what);
    run_clone clone;
    started_run first(clone, "first", {});
    ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/first.started")); })) << first.output();
    const std::string first_keys = clone.home + "/.Vellmora/keys";
    std::string second_home = clone.home;
    if (c.elsewhere) {
      second_home = clone.scratch.file("other home");
      mkdir(second_home.c_str(), 0700);
      mkdir((second_home + "/.Vellmora").c_str(), 0700);
      if (!c.new_set) give_key_set(second_home);
    }
    const std::string second_keys = second_home + "/.Vellmora/keys";
    if (c.new_set) {
      program_result made = run_program({VELLMORA_KEY_TOOL, "--force", second_keys});
      ASSERT_EQ(made.status, 0) << made.output;
    }
    clone.touch("clients/second.quit");
    started_run second(clone, "second", {"HOME=" + second_home});
    if (c.says) {
      std::string says = c.says;
      says.replace(says.find("FIRST"), 5, first_keys);
      if (says.find("SECOND") != std::string::npos) says.replace(says.find("SECOND"), 6, second_keys);
      EXPECT_EQ(second.status(), 1) << second.output();
      EXPECT_TRUE(contains(second.output(), says)) << second.output();
      // The way out, typed anywhere: the script by its absolute path, quoted.
      EXPECT_TRUE(contains(second.output(), "on another port: VELLMORA_GAME_PORT=")) << second.output();
      EXPECT_TRUE(contains(second.output(), " '" + clone.top + "/scripts/run' second\n")) << second.output();
      EXPECT_FALSE(exists(clone.file("clients/second.started")));
    } else {
      EXPECT_EQ(second.status(), 0) << second.output();
      EXPECT_TRUE(contains(second.output(), "plays in the same world")) << second.output();
      EXPECT_TRUE(exists(clone.file("clients/second.started")));
    }
    clone.touch("clients/first.quit");
    EXPECT_EQ(first.status(), 0) << first.output();
    EXPECT_TRUE(eventually([&] { return !listens(clone.port); })) << "the server outlived its last client";
  }
}

// A key directory that holds part of a set stops the run with the command that replaces
// it, which works wherever it is typed: the key tool by its absolute path, quoted (the
// clone's path holds a blank).
TEST(run_script, a_part_of_a_key_set_is_named_with_the_key_tools_absolute_path) {
  run_clone clone;
  unlink((clone.home + "/.Vellmora/keys/cert.pem").c_str());
  started_run run(clone, "client", {});
  EXPECT_EQ(run.status(), 1) << run.output();
  EXPECT_TRUE(contains(run.output(), "cert.pem missing")) << run.output();
  EXPECT_TRUE(contains(run.output(), "    " + shell_word(clone.top + "/build/release/tools/vellmora-keytool") +
                                         " --force " + shell_word(clone.home + "/.Vellmora/keys") + "\n"))
      << run.output();
  EXPECT_FALSE(exists(clone.file("clients/client.started")));
}

// A run killed (TERM or KILL: a task manager, a kill by its id) while its client plays:
// whatever of it is left besides the client, the world lives on while the client plays,
// a second window joins it, and it ends once the last client has ended.
TEST(run_script, a_killed_run_whose_client_plays_on_keeps_its_world) {
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    run_clone clone;
    started_run first(clone, "first", {});
    ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/first.started")); })) << first.output();
    const std::string one = clone.client_report("first");
    const pid_t client = std::stoi("0" + field(one, "pid"));
    ASSERT_GT(client, 0) << one;
    const std::vector<pid_t> killed =
        processes_where([&](pid_t pid) { return pid != client && process_group(pid) == first.pid; });
    for (pid_t pid : killed) kill(pid, sig);
    // The script is the test's child when it did not become the client.
    for (pid_t pid : killed) {
      if (pid == first.pid) first.status();
    }
    // A keeper that took the users lock would stop the server at once.
    std::this_thread::sleep_for(seconds(3));
    EXPECT_TRUE(listens(clone.port)) << "the server stopped under a playing client";
    const std::string manifest = "http://127.0.0.1:" + field(one, "web_port") + "/soundpack/file_manifest_audio.txt.gz";
    EXPECT_EQ(run_program({"curl", "-sf", "-o", "/dev/null", "--max-time", "30", manifest}).status, 0);
    EXPECT_FALSE(exists(clone.file("clients/first.ended")));

    started_run second(clone, "second", {});
    ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/second.started")); })) << second.output();
    EXPECT_TRUE(contains(second.output(), "plays in the same world")) << second.output();
    EXPECT_EQ(field(clone.client_report("second"), "web_port"), field(one, "web_port"));

    clone.touch("clients/first.quit");
    ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/first.ended")); }));
    EXPECT_EQ(field(clone.client_report("first", "ended"), "game"), "listens");
    clone.touch("clients/second.quit");
    EXPECT_EQ(second.status(), 0) << second.output();
    EXPECT_TRUE(eventually([&] { return !listens(clone.port); })) << "the server outlived its last client";
    EXPECT_TRUE(eventually([&] { return keepers_of(clone).empty(); })) << "scripts/local-server outlived the server";
  }
}

// The keeper killed (KILL) under a playing client: its server ends with it, nothing of it
// is left waiting on the users lock, and the next run starts a server anew without a
// word of bash's about the dead keeper.
TEST(run_script, a_killed_keeper_leaves_nothing_and_the_next_run_starts_anew) {
  run_clone clone;
  started_run first(clone, "first", {});
  ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/first.started")); })) << first.output();
  const std::vector<pid_t> keepers = keepers_of(clone);
  ASSERT_EQ(keepers.size(), 1u);
  kill(keepers[0], SIGKILL);
  EXPECT_TRUE(eventually([&] { return !listens(clone.port); })) << "the server outlived its keeper";
  const std::string users_lock = clone.server_file("users.lock");
  EXPECT_TRUE(eventually([&] {
    return processes_where([&](pid_t pid) { return pid != first.pid && holds_open(pid, users_lock); }).empty();
  })) << "a process of the killed keeper still holds the users lock";

  started_run second(clone, "second", {});
  ASSERT_TRUE(eventually([&] { return exists(clone.file("clients/second.started")); })) << second.output();
  EXPECT_TRUE(contains(second.output(), "== local test server on port")) << second.output();
  for (const char *stray : {"No such file or directory", "Killed"}) {
    EXPECT_FALSE(contains(second.output(), stray)) << second.output();
  }
  const std::string two = clone.client_report("second");
  EXPECT_EQ(field(two, "game"), "listens") << two;
  EXPECT_EQ(field(two, "soundpack"), "served") << two;
  clone.touch("clients/first.quit");
  clone.touch("clients/second.quit");
  EXPECT_EQ(second.status(), 0) << second.output();
  EXPECT_TRUE(eventually([&] { return !listens(clone.port); })) << "the server outlived its last client";
}

// A state left by a killed keeper, whose process id the system has since given to
// another process of the same name, while something else listens on the port: the run
// does not join that state's world (whose web port is gone), and says nothing of the
// dead keeper.
TEST(run_script, a_stale_state_whose_keeper_id_another_process_took_is_not_joined) {
  run_clone clone;
  clone.touch("clients/client.quit");
  mkdir(clone.file("build").c_str(), 0755);
  mkdir(clone.file("build/release").c_str(), 0755);
  const pid_t impostor = fork();
  if (impostor == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execl("/bin/bash", "bash", "-c", "exec -a 'bash scripts/local-server' sleep 600", nullptr);
    _exit(127);
  }
  ASSERT_TRUE(eventually([&] { return contains(command_line(impostor), "scripts/local-server"); }));
  // Something else (another user's server, say) listens on the game port.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(clone.port);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  clone.scratch.write_file(clone.server_file("state").substr(clone.scratch.path().size() + 1),
                           "keeper " + std::to_string(impostor) + "\nserver " + std::to_string(impostor) +
                               "\nweb_port 1\nkeys " + clone.home + "/.Vellmora/keys\n");

  started_run run(clone, "client", {});
  EXPECT_EQ(run.status(), 0) << run.output();
  const std::string report = clone.client_report("client");
  EXPECT_NE(field(report, "web_port"), "1") << report;
  EXPECT_FALSE(contains(run.output(), "plays in the same world")) << run.output();
  EXPECT_FALSE(contains(run.output(), "No such file or directory")) << run.output();
  close(listener);
  kill(impostor, SIGKILL);
  waitpid(impostor, nullptr, 0);
}

// The files of build/release on a file system that is full, or has one page free: the
// run says which file could not be written and why, at once, and starts no client; no
// server is left.
TEST(run_script, a_full_build_directory_is_named_and_stops_the_run) {
  if (!can_act_as_other_users()) GTEST_SKIP() << "needs root, to mount a small file system";
  // Runs in a mount namespace of its own, on a tmpfs over build/release that goes with
  // the last process of the run: builds there, fills it, then starts scripts/run.
  const char *fill =
      "build=$1 free=$2; shift 2\n"
      "mount -t tmpfs -o size=256k,mode=0755 tmpfs \"$build\" || exit 97\n"
      "cmake -S . -B \"$build\" >/dev/null && cmake --build \"$build\" >/dev/null && : >\"$build/.build.lock\" || exit "
      "98\n"
      "[ \"$free\" != page ] || head -c 4096 /dev/zero >\"$build/page\"\n"
      "cat /dev/zero >\"$build/fill\" 2>/dev/null\n"
      "[ \"$free\" != page ] || rm \"$build/page\"\n"
      "exec \"$@\"\n";
  struct full_case {
    const char *what;
    const char *free;
    const char *file;  // the one named
  };
  const full_case cases[] = {
      {"a full file system", "none", "log"},
      {"one page free", "page", "state"},
  };
  for (const full_case &c : cases) {
    SCOPED_TRACE(c.what);
    run_clone clone;
    clone.touch("clients/client.quit");
    mkdir(clone.file("build").c_str(), 0755);
    mkdir(clone.file("build/release").c_str(), 0755);
    const auto start = std::chrono::steady_clock::now();
    started_run run(clone, "client", {}, 0, 0,
                    {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/bash", "-c", fill, "fill",
                     clone.file("build/release"), c.free});
    const int status = run.status();
    if (status == 97) GTEST_SKIP() << "no tmpfs can be mounted here: " << run.output();
    EXPECT_EQ(status, 1) << run.output();
    EXPECT_TRUE(contains(run.output(), clone.server_file(c.file) + " (No space left on device)")) << run.output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(60)) << run.output();
    EXPECT_FALSE(exists(clone.file("clients/client.started")));
    EXPECT_TRUE(eventually([&] { return !listens(clone.port); })) << "a server was left";
  }
}

// Another user's run on the port where this user's local server plays: its key set
// would not be trusted there, which it says, naming another port; it starts no client.
TEST(run_script, a_second_user_on_the_port_is_told_that_its_key_set_will_not_be_trusted_there) {
  if (!can_act_as_other_users()) GTEST_SKIP() << "needs root, to run as another user";
  run_clone first_clone;
  started_run first(first_clone, "first", {});
  ASSERT_TRUE(eventually([&] { return exists(first_clone.file("clients/first.started")); })) << first.output();

  run_clone clone;
  clone.touch("clients/second.quit");
  clone.give_to(nobody_user, nobody_group);
  started_run second(clone, "second", {"VELLMORA_GAME_PORT=" + std::to_string(first_clone.port)}, nobody_user,
                     nobody_group);
  EXPECT_EQ(second.status(), 1) << second.output();
  EXPECT_TRUE(contains(second.output(), "by a program of root's")) << second.output();
  EXPECT_TRUE(contains(second.output(), clone.home + "/.Vellmora/keys) will not be trusted there")) << second.output();
  EXPECT_TRUE(contains(second.output(), "Play on a port of your own: VELLMORA_GAME_PORT=")) << second.output();
  EXPECT_TRUE(contains(second.output(), " '" + clone.top + "/scripts/run' second\n")) << second.output();
  EXPECT_FALSE(exists(clone.file("clients/second.started")));

  first_clone.touch("clients/first.quit");
  EXPECT_EQ(first.status(), 0) << first.output();
}

}  // namespace
