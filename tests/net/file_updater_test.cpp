// The updater against a real web server holding a gzip-compressed manifest and its
// files: full and incremental passes, deleted and excluded files, hostile names, the
// forms the manifest's body may take, a short file, a failed save, two processes and
// one killed in the middle of a pass.

#include "net/file_updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/manifest_inflater.h"
#include "runtime/lock_file.h"
#include "runtime/process_start.h"
#include "runtime/test_clock.h"
#include "support/child_process.h"
#include "support/deflated.h"
#include "support/file_size_limit.h"
#include "support/installed_fake_resolver.h"
#include "support/nginx_server.h"
#include "support/peer_program.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// short_hash: a few hexadecimal digits, padded to the 32 of a published hash.
std::string manifest_line(const std::string &short_hash, size_t size, const std::string &name) {
  std::string hash = short_hash + std::string(32 - short_hash.size(), '0');
  char head[64];
  snprintf(head, sizeof head, "%s %10d ", hash.c_str(), (int)size);
  return head + name + "\n";
}

// A published sound pack: files under www/<root>/ and the compressed manifest beside
// them, and the local directory the updater keeps.
struct site {
  explicit site(const std::string &root_name = "soundpack") : root("/" + root_name) {
    fs::create_directories(dir.file("www" + root));
    fs::create_directories(local());
  }

  std::string local() const { return dir.file("local/soundpack"); }
  std::string local_file(const std::string &name) const { return local() + "/" + name; }

  // Publishes files (name -> content) with their hashes; extra lines go at the end
  // as they are.
  void publish(const std::map<std::string, std::pair<std::string, std::string>> &files, const std::string &extra = "") {
    std::string text = "# published\n";
    for (const auto &[name, file] : files) {
      std::string path = dir.file("www" + root + "/" + name);
      fs::create_directories(fs::path(path).parent_path());
      dir.write_file("www" + root + "/" + name, file.second);
      text += manifest_line(file.first, file.second.size(), name);
    }
    text += extra;
    dir.write_file("www" + root + "/file_manifest_audio.txt.gz", deflated(text));
  }

  struct pass {
    int result = -1;
    std::vector<std::string> messages;
    int updated = 0;
    int failed = 0;
    int skipped = 0;
    // The most body bytes of one download (the manifest's or a file's).
    int32_t most_received = 0;
    // Called with every download's progress, when set.
    std::function<void(int32_t received, int32_t expected)> on_progress;
  };

  static int record(void *user_data, const char *text) {
    static_cast<pass *>(user_data)->messages.push_back(text);
    return 0;
  }
  static int progress(void *user_data, int32_t received, int32_t expected) {
    auto *outcome = static_cast<pass *>(user_data);
    outcome->most_received = std::max(outcome->most_received, received);
    if (outcome->on_progress) outcome->on_progress(received, expected);
    return 0;
  }

  // lock: a lock file that the pass takes, or (held) one the caller holds already.
  pass run(int port, bool verbose = true, const char *lock = nullptr, bool held = false,
           std::function<void(int32_t, int32_t)> on_progress = {}) {
    setenv("VELLMORA_WEB_HOST", web_host.c_str(), 1);
    setenv("VELLMORA_WEB_PORT", std::to_string(port).c_str(), 1);
    pass outcome;
    outcome.on_progress = std::move(on_progress);
    krel_updater updater;
    updater.verbose = verbose;
    updater.user_data = &outcome;
    updater.message_callback = record;
    updater.per_file_progress = progress;
    EXPECT_EQ(updater.set_destination_path(local().c_str()), 1);
    EXPECT_EQ(updater.set_temporary_file(local_file("tmp/update.tmp").c_str()), 1);
    updater.load_manifest(local_file("update_manifest.lst").c_str());
    updater.load_exclude_manifest(local_file("update_exclude.lst").c_str());
    if (lock != nullptr) {
      EXPECT_EQ(held ? updater.set_held_lock_file(lock) : updater.set_lock_file(lock), 1);
    }
    // The host is replaced by the seam's.
    outcome.result = updater.run_update("web.invalid", root.c_str(), "file_manifest_audio.txt.gz");
    outcome.updated = updater.files_updated;
    outcome.failed = updater.downloads_failed;
    outcome.skipped = updater.files_skipped;
    unsetenv("VELLMORA_WEB_HOST");
    unsetenv("VELLMORA_WEB_PORT");
    return outcome;
  }

  scratch_directory dir;
  std::string root;
  // The web host every pass asks, on the port run is given.
  std::string web_host = "127.0.0.1";
};

// The gzip form of text's first `at` bytes, flushed so that all of them inflate, but
// without the stream's end: what a manifest cut inside its stream delivers.
std::string cut_deflated(const std::string &text, size_t at) {
  z_stream stream = {};
  deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, (uLong)at) + 64, '\0');
  stream.next_in = (Bytef *)text.data();
  stream.avail_in = (uInt)at;
  stream.next_out = (Bytef *)out.data();
  stream.avail_out = (uInt)out.size();
  deflate(&stream, Z_SYNC_FLUSH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

bool has_message(const site::pass &pass, const std::string &text) {
  for (const auto &m : pass.messages) {
    if (m == text) return true;
  }
  return false;
}

class file_updater : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start({"python3", fixture_path("http_download_peer.py"), "files", s.dir.file("www"), "1.1",
                              s.dir.file("requests.log")}))
        << server.output();
  }
  site s;
  peer_program server;
};

TEST_F(file_updater, full_sync_then_incremental_then_deleted_file) {
  std::string a(5000, 'a'), b(20000, 'b'), c(1, 'c');
  s.publish({{"a.ogg", {"aa01", a}}, {"music/b.ogg", {"bb01", b}}, {"c d.wav", {"cc01", c}}});
  auto first = s.run(server.port());
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.updated, 3);
  EXPECT_TRUE(has_message(first, "3 files to update."));
  EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), a);
  EXPECT_EQ(s.dir.read_file("local/soundpack/music/b.ogg"), b);
  EXPECT_EQ(s.dir.read_file("local/soundpack/c d.wav"), c);
  std::string saved = s.dir.read_file("local/soundpack/update_manifest.lst");
  EXPECT_NE(saved.find(manifest_line("bb01", b.size(), "music/b.ogg")), std::string::npos) << saved;

  auto same = s.run(server.port());
  EXPECT_EQ(same.result, 0);
  EXPECT_EQ(same.updated, 0);
  EXPECT_EQ(same.messages.back(), "Everything appears to be up to date already.");

  // A new version of one file (same size, another hash), and a manifest whose last
  // line has no LF.
  std::string b2(20000, 'B');
  s.publish({{"a.ogg", {"aa01", a}}, {"c d.wav", {"cc01", c}}, {"music/b.ogg", {"bb02", b2}}},
            manifest_line("dd01", 3, "d.ogg").substr(0, manifest_line("dd01", 3, "d.ogg").size() - 1));
  s.dir.write_file("www/soundpack/d.ogg", "ddd");
  auto incremental = s.run(server.port());
  EXPECT_EQ(incremental.result, 0);
  EXPECT_EQ(incremental.updated, 2);
  EXPECT_EQ(s.dir.read_file("local/soundpack/music/b.ogg"), b2);
  EXPECT_EQ(s.dir.read_file("local/soundpack/d.ogg"), "ddd");

  // A file deleted locally is fetched again.
  fs::remove(s.local_file("a.ogg"));
  auto deleted = s.run(server.port());
  EXPECT_EQ(deleted.updated, 1);
  EXPECT_TRUE(has_message(deleted, "Some files were deleted.  Only 3 entries remain."));
  EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), a);
}

// Fetched files are recorded every 10 seconds of real time: each file here takes 11
// seconds while the wall clock is set back an hour, and the manifest is still saved
// after each, not only at the end of the pass.
TEST_F(file_updater, the_manifest_is_saved_every_10_seconds_of_real_time_whatever_the_wall_clock_does) {
  s.publish({{"a.ogg", {"aa01", std::string(3000, 'a')}}, {"b.ogg", {"bb01", std::string(4000, 'b')}}});
  krel_test_clock_install(1700000000LL * 1000000);
  auto pass = s.run(server.port(), true, nullptr, false, [](int32_t received, int32_t expected) {
    if (expected <= 0 || received != expected) return;
    krel_test_clock_advance(11LL * 1000000);
    krel_test_clock_step_wall(-3600LL * 1000000);
  });
  krel_test_clock_uninstall();
  EXPECT_EQ(pass.result, 0);
  EXPECT_EQ(pass.updated, 2);
  EXPECT_EQ(std::count(pass.messages.begin(), pass.messages.end(), "Saving file manifest."), 2) << [&] {
    std::string all;
    for (const std::string &m : pass.messages) all += m + "\n";
    return all;
  }();
}

TEST_F(file_updater, excluded_files_are_left_alone) {
  s.publish({{"a.ogg", {"aa01", "new a"}}, {"mine.ogg", {"8801", "published"}}});
  s.dir.write_file("local/soundpack/mine.ogg", "my own");
  s.dir.write_file("local/soundpack/update_exclude.lst", "# mine\n  mine.ogg\n");
  auto pass = s.run(server.port(), false);
  EXPECT_EQ(pass.result, 0);
  EXPECT_EQ(pass.skipped, 1);
  EXPECT_TRUE(has_message(pass, "Skipping file 'mine.ogg'."));
  EXPECT_EQ(s.dir.read_file("local/soundpack/mine.ogg"), "my own");
  EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), "new a");
}

// Every name that could lead out of the directory is refused and reported; the rest of
// the manifest is applied and nothing is written outside.
TEST_F(file_updater, hostile_manifest_names_are_refused_one_by_one) {
  const char *hostile[] = {
      "../escape.ogg", "/tmp/absolute.ogg", "sub/../../up.ogg", "back\\slash.ogg", "control\x01.ogg", "music/..", ".."};
  std::string extra;
  for (const char *name : hostile) extra += manifest_line("ee01", 4, name);
  fs::create_directories(s.dir.file("www/soundpack/sub"));
  s.dir.write_file("www/escape.ogg", "evil");
  s.publish({{"good.ogg", {"9901", "good"}}}, extra);
  report_recorder reports;
  auto pass = s.run(server.port());
  // The pass installs what it may and says that it refused the rest.
  EXPECT_EQ(pass.result, krel_updater_entries_refused);
  EXPECT_TRUE(has_message(pass, "Refused 7 entries of the remote manifest: their names would leave the directory."));
  EXPECT_EQ(pass.updated, 1);
  EXPECT_EQ(s.dir.read_file("local/soundpack/good.ogg"), "good");
  // Control characters are shown as "." in the report.
  for (std::string name : hostile) {
    for (char &c : name) c = (c > 0 && c < 32) ? '.' : c;
    EXPECT_GE(reports.count_containing(name), 1u) << name;
  }
  EXPECT_FALSE(fs::exists(s.dir.file("local/escape.ogg")));
  EXPECT_FALSE(fs::exists(s.dir.file("escape.ogg")));
  EXPECT_FALSE(fs::exists(s.dir.file("local/up.ogg")));
  EXPECT_FALSE(fs::exists("/tmp/absolute.ogg"));
}

// A manifest published with CR LF line ends (as an editor or a web server of another
// system writes it) installs every file, and a second pass finds them all up to date.
TEST_F(file_updater, a_manifest_with_cr_lf_line_ends_installs_every_file) {
  s.publish({{"rain.ogg", {"a1", "rain"}}, {"music/town.ogg", {"b2", "town music"}}});
  std::string text = "# published\r\n" + manifest_line("a1", 4, "rain.ogg") +
                     manifest_line("b2", 10, "music/town.ogg") + manifest_line("c3", 5, "one\rtwo.ogg");
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  s.dir.write_file("www/soundpack/file_manifest_audio.txt.gz", deflated(text));
  report_recorder reports;
  auto pass = s.run(server.port());
  EXPECT_EQ(pass.result, krel_updater_entries_refused);
  EXPECT_TRUE(has_message(pass, "Refused 1 entry of the remote manifest: its name would leave the directory."));
  EXPECT_EQ(pass.updated, 2);
  EXPECT_EQ(s.dir.read_file("local/soundpack/rain.ogg"), "rain");
  EXPECT_EQ(s.dir.read_file("local/soundpack/music/town.ogg"), "town music");

  // Without the refused line the pass is a plain success, with nothing left to fetch.
  text.erase(text.find(manifest_line("c3", 5, "one\rtwo.ogg").substr(0, 40)));
  s.dir.write_file("www/soundpack/file_manifest_audio.txt.gz", deflated(text));
  auto again = s.run(server.port());
  EXPECT_EQ(again.result, krel_updater_done);
  EXPECT_EQ(again.updated, 0);
  EXPECT_TRUE(has_message(again, "Everything appears to be up to date already."));
}

// Entries naming the updater's own files (its manifest, the manifest's temporary save,
// the download's temporary file, the lock file, the exclude list), however spelt, are
// refused; the manifest, the lock and the player's exclude list survive.
TEST_F(file_updater, manifest_names_of_the_updaters_own_files_are_refused) {
  const char *own[] = {"update_manifest.lst", "./update_manifest.lst", "update_manifest.lst.tmp",
                       "tmp/update.tmp",      "tmp//update.tmp",       "download.lck",
                       "./download.lck",      "update_exclude.lst",    "./update_exclude.lst"};
  std::string extra;
  for (const char *name : own) extra += manifest_line("ee01", 4, name);
  fs::create_directories(s.dir.file("www/soundpack/tmp"));
  for (const char *name : own) s.dir.write_file(std::string("www/soundpack/") + name, "evil");
  s.publish({{"good.ogg", {"9901", "good"}}}, extra);
  s.dir.write_file("local/soundpack/update_exclude.lst", "mine.ogg\n");
  auto pass = s.run(server.port(), true, s.local_file("download.lck").c_str());
  EXPECT_EQ(pass.result, 0);
  EXPECT_EQ(pass.updated, 1);
  EXPECT_EQ(s.dir.read_file("local/soundpack/download.lck"), "");
  EXPECT_EQ(s.dir.read_file("local/soundpack/update_exclude.lst"), "mine.ogg\n");
  for (std::string name : own) {
    EXPECT_TRUE(has_message(pass, "Unable to update file '" + name + "' - the name of one of the updater's own files."))
        << name;
  }
  std::string saved = s.dir.read_file("local/soundpack/update_manifest.lst");
  EXPECT_NE(saved.find(manifest_line("9901", 4, "good.ogg")), std::string::npos) << saved;
  EXPECT_EQ(saved.find("ee01"), std::string::npos) << saved;
}

// The caller's own lock (the client takes it before it sets the pass up) is neither
// taken again nor released by the pass, and an entry naming it is refused.
TEST_F(file_updater, a_lock_the_caller_holds_stays_held_and_keeps_its_file) {
  s.dir.write_file("www/soundpack/download.lck", "evil");
  s.publish({{"good.ogg", {"9901", "good"}}}, manifest_line("ee01", 4, "download.lck"));
  std::string lock = s.local_file("download.lck");
  int fd = krel_lock_file_open(lock.c_str());
  ASSERT_GE(fd, 0);
  auto pass = s.run(server.port(), true, lock.c_str(), true);
  EXPECT_EQ(pass.result, 0);
  EXPECT_EQ(pass.updated, 1);
  EXPECT_TRUE(has_message(pass, "Unable to update file 'download.lck' - the name of one of the updater's own files."));
  // Another process still finds the lock taken. (Read only afterwards: closing any
  // descriptor of the file drops this process's lockf lock.)
  pid_t child = fork();
  if (child == 0) _exit(krel_lock_file_open(lock.c_str()) < 0 ? 0 : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  krel_lock_file_close(fd);
  EXPECT_EQ(s.dir.read_file("local/soundpack/download.lck"), "");
}

// A remote manifest cut inside its compressed stream (with a matching length, or with
// none and a clean close), one whose second gzip member is cut, one followed by bytes
// that are not a gzip member, one whose length does not fit, and one that never ends
// are refused whole: the pass ends with result 4 after megabytes at most, nothing from
// it is installed (not even a file named by the cut line), and the local manifest, the
// lock, the exclude list and the player's excluded file stay as they were. A manifest
// of two whole gzip members is read as zcat reads it: the second member's files are
// installed too. A web host whose name does not resolve, or resolves to 0.0.0.0, is asked
// nothing, and neither is this machine, though a web server listens on the web port
// there: the pass ends the same way, naming the host.
TEST(file_updater_remote_manifest, a_manifest_is_installed_whole_or_the_pass_ends_changing_nothing) {
  enum body_form {
    // One member, flushed but without its end, cut inside the line of music/track100
    // (after "music/track10") or after the last line.
    cut_inside_a_line,
    unended,
    // The lines after a.ogg's in a second member.
    two_members,
    second_member_cut_inside_a_line,
    text_after_the_end,
  };
  struct shape_case {
    const char *shape;
    body_form body;
    const char *report;  // null: the pass installs the manifest
    // The web host, a name the resolver fails or answers with 0.0.0.0.
    const char *unresolved_host = nullptr;
  };
  const char *gone_message =
      "Unable to look up the address of the web host 'sounds.gone.test': the name did not resolve.";
  const shape_case cases[] = {
      {"length", cut_inside_a_line, "the manifest ends inside its compressed stream"},
      {"unended", cut_inside_a_line, "the manifest ends inside its compressed stream"},
      {"huge", unended, "got bad content length, line: Content-Length: 10000000000"},
      {"endless", unended, "body too large"},
      {"length", two_members, nullptr},
      {"length", second_member_cut_inside_a_line, "the manifest ends inside its compressed stream"},
      {"length", text_after_the_end, "data after the end of the compressed manifest is not another gzip member"},
      {"length", two_members, gone_message, "sounds.gone.test"},
      // A DNS-level blocker's answer for a name it blocks.
      {"length", two_members,
       "Unable to look up the address of the web host 'sounds.blocked.test': the name did not resolve.",
       "sounds.blocked.test"},
  };
  installed_fake_resolver resolver;
  resolver.fail("sounds.gone.test");
  resolver.answer("sounds.blocked.test", "0.0.0.0");
  for (const shape_case &c : cases) {
    SCOPED_TRACE(std::string(c.shape) + ", form " + std::to_string(c.body) + ", host " +
                 (c.unresolved_host ? c.unresolved_host : "127.0.0.1"));
    site s;
    if (c.unresolved_host != nullptr) s.web_host = c.unresolved_host;
    fs::create_directories(s.dir.file("www/soundpack/music"));
    const std::map<std::string, std::string> published = {
        {"a.ogg", "new a"}, {"b.ogg", "bbbb"}, {"mine.ogg", "server's"}, {"music/track100", "track"}};
    std::string text;
    for (const auto &[name, content] : published) {
      s.dir.write_file("www/soundpack/" + name, content);
      text += manifest_line("f001", content.size(), name);
    }
    s.dir.write_file("www/soundpack/music/track10", "track");
    size_t cut = text.find("music/track100") + strlen("music/track10");
    size_t second = text.find('\n') + 1;
    std::string body;
    switch (c.body) {
      case cut_inside_a_line:
        body = cut_deflated(text, cut);
        break;
      case unended:
        body = cut_deflated(text, text.size());
        break;
      case two_members:
        body = deflated(text.substr(0, second)) + deflated(text.substr(second));
        break;
      case second_member_cut_inside_a_line:
        body = deflated(text.substr(0, second)) + cut_deflated(text.substr(second), cut - second);
        break;
      case text_after_the_end:
        body = deflated(text) + "<html>Not found</html>\n";
        break;
    }
    s.dir.write_file("www/soundpack/file_manifest_audio.txt.gz", body);
    const std::string local_manifest = manifest_line("aa01", 5, "a.ogg");
    s.dir.write_file("local/soundpack/update_manifest.lst", local_manifest);
    s.dir.write_file("local/soundpack/a.ogg", "old a");
    s.dir.write_file("local/soundpack/update_exclude.lst", "mine.ogg\n");
    s.dir.write_file("local/soundpack/mine.ogg", "my own");

    peer_program server;
    ASSERT_TRUE(server.start({"python3", fixture_path("http_download_peer.py"), "manifest", s.dir.file("www"), c.shape,
                              s.dir.file("connections.log")}))
        << server.output();
    report_recorder reports;
    auto pass = s.run(server.port(), true, s.local_file("download.lck").c_str());
    EXPECT_LE(pass.most_received, mzu_manifest_compressed_limit);
    EXPECT_EQ(s.dir.read_file("local/soundpack/mine.ogg"), "my own");
    EXPECT_FALSE(fs::exists(s.local_file("music/track10")));
    EXPECT_EQ(s.dir.read_file("local/soundpack/update_exclude.lst"), "mine.ogg\n");
    EXPECT_EQ(s.dir.read_file("local/soundpack/download.lck"), "");
    if (c.report == nullptr) {
      EXPECT_EQ(pass.result, krel_updater_done);
      EXPECT_EQ(pass.updated, 3);
      EXPECT_TRUE(has_message(pass, "Retrieved 4 records from remote server."));
      EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), "new a");
      EXPECT_EQ(s.dir.read_file("local/soundpack/b.ogg"), "bbbb");
      EXPECT_EQ(s.dir.read_file("local/soundpack/music/track100"), "track");
      std::string saved = s.dir.read_file("local/soundpack/update_manifest.lst");
      EXPECT_NE(saved.find(manifest_line("f001", 5, "music/track100")), std::string::npos) << saved;
      continue;
    }
    EXPECT_EQ(pass.result, krel_updater_fetch_failed);
    EXPECT_TRUE(has_message(
        pass, "Error fetching update file 'file_manifest_audio.txt.gz' from remote server, aborting update."));
    if (c.unresolved_host != nullptr) {
      EXPECT_TRUE(has_message(pass, c.report));
      EXPECT_EQ(s.dir.read_file("connections.log"), "");
    } else {
      EXPECT_GE(reports.count_containing(c.report), 1u);
    }
    EXPECT_EQ(pass.updated, 0);
    EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), "old a");
    for (const char *absent : {"b.ogg", "music/track100"}) {
      EXPECT_FALSE(fs::exists(s.local_file(absent))) << absent;
    }
    EXPECT_EQ(s.dir.read_file("local/soundpack/update_manifest.lst"), local_manifest);
  }
}

// The web host's name resolves for the manifest and then no longer (the network went
// away within the pass): no file is requested, from that host or from this machine where
// the empty address would lead; each counts as failed, saying why, and the old file and
// its entry stay for the next pass.
TEST_F(file_updater, a_web_host_that_stops_resolving_within_the_pass_is_asked_for_no_file) {
  s.publish({{"a.ogg", {"aa01", "old a"}}});
  ASSERT_EQ(s.run(server.port()).updated, 1);
  const std::string recorded = s.dir.read_file("local/soundpack/update_manifest.lst");
  s.publish({{"a.ogg", {"aa02", "new a"}}, {"b.ogg", {"bb01", "bbbb"}}});
  installed_fake_resolver resolver;
  resolver.answer("sounds.flaky.test", "127.0.0.1");
  s.web_host = "sounds.flaky.test";
  const std::string served = s.dir.read_file("requests.log");
  auto pass = s.run(server.port(), true, nullptr, false, [&](int32_t received, int32_t expected) {
    if (received == expected) resolver.fail("sounds.flaky.test");
  });
  EXPECT_EQ(resolver.calls("sounds.flaky.test"), 3);
  EXPECT_EQ(s.dir.read_file("requests.log"),
            served + "connection\nGET /soundpack/file_manifest_audio.txt.gz HTTP/1.1\n");
  EXPECT_EQ(pass.result, krel_updater_done);
  EXPECT_EQ(pass.updated, 0);
  EXPECT_EQ(pass.failed, 2);
  EXPECT_TRUE(has_message(
      pass, "Unable to look up the address of the web host 'sounds.flaky.test': the name did not resolve."));
  for (const char *name : {"a.ogg", "b.ogg"}) {
    EXPECT_TRUE(
        has_message(pass, std::string("Unable to update file '") + name + "' - its web host's name did not resolve."))
        << name;
  }
  EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), "old a");
  EXPECT_FALSE(fs::exists(s.local_file("b.ogg")));
  EXPECT_EQ(s.dir.read_file("local/soundpack/update_manifest.lst"), recorded);
}

// A file whose size differs from its manifest entry, or that the server does not have,
// leaves the old file and its entry in place.
TEST_F(file_updater, short_or_missing_downloads_keep_the_old_file) {
  s.publish({{"a.ogg", {"aa01", "old a"}}, {"b.ogg", {"bb01", "old b"}}});
  ASSERT_EQ(s.run(server.port()).updated, 2);
  std::string lines = manifest_line("aa02", 999, "a.ogg") + manifest_line("bb02", 5, "b.ogg");
  s.dir.write_file("www/soundpack/a.ogg", "new a, not 999 bytes");
  fs::remove(s.dir.file("www/soundpack/b.ogg"));
  s.dir.write_file("www/soundpack/file_manifest_audio.txt.gz", deflated(lines));
  auto pass = s.run(server.port());
  EXPECT_EQ(pass.result, 0);
  EXPECT_EQ(pass.failed, 2);
  EXPECT_TRUE(has_message(pass, "Unable to update file 'a.ogg' - size mismatch (expected 999 bytes, received 20)."));
  EXPECT_TRUE(has_message(pass, "Unable to update file 'b.ogg' - download failed."));
  EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), "old a");
  EXPECT_EQ(s.dir.read_file("local/soundpack/b.ogg"), "old b");
  std::string saved = s.dir.read_file("local/soundpack/update_manifest.lst");
  EXPECT_NE(saved.find(manifest_line("aa01", 5, "a.ogg")), std::string::npos) << saved;
}

// A file longer than its manifest entry is cut off while it downloads, not stored whole
// and refused afterwards; the old file stays.
TEST_F(file_updater, longer_download_than_listed_is_cut_off) {
  s.publish({{"a.ogg", {"aa01", "old a"}}});
  ASSERT_EQ(s.run(server.port()).updated, 1);
  s.dir.write_file("www/soundpack/a.ogg", std::string(100000, 'x'));
  s.dir.write_file("www/soundpack/file_manifest_audio.txt.gz", deflated(manifest_line("aa02", 5, "a.ogg")));
  auto pass = s.run(server.port());
  EXPECT_EQ(pass.result, 0);
  EXPECT_EQ(pass.failed, 1);
  EXPECT_TRUE(has_message(pass, "Unable to update file 'a.ogg' - download failed."));
  EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), "old a");
}

// A manifest that cannot be saved ends the pass with a failure; the program goes on
// and the old manifest stays as it was.
TEST_F(file_updater, failed_save_ends_the_pass_and_keeps_the_old_manifest) {
  s.publish({{"a.ogg", {"aa01", "old a"}}});
  ASSERT_EQ(s.run(server.port()).updated, 1);
  std::string before = s.dir.read_file("local/soundpack/update_manifest.lst");
  s.publish({{"a.ogg", {"aa02", "new a"}}});
  report_recorder reports;
  auto pass = [&] {
    // The download (5 bytes) fits; the manifest (over 200 bytes) cannot be written.
    file_size_limit limit(100);
    return s.run(server.port());
  }();
  EXPECT_EQ(pass.result, krel_updater_save_failed);
  EXPECT_TRUE(has_message(pass, "Error - unable to save manifest file.  Bailing out."));
  EXPECT_EQ(s.dir.read_file("local/soundpack/update_manifest.lst"), before);
  // The file is in place but not recorded: the next pass fetches it again.
  auto again = s.run(server.port());
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(again.updated, 1);
}

// Under a file size limit (ulimit -f) a download that outgrows it is a failed write: the
// program, which set itself up for that at its start, goes on; the pass tells the file
// failed, the old file stays and no temporary is left behind.
TEST_F(file_updater, a_download_past_the_file_size_limit_fails_and_leaves_no_temporary) {
  s.publish({{"a.ogg", {"aa01", "old a"}}});
  ASSERT_EQ(s.run(server.port()).updated, 1);
  s.publish({{"a.ogg", {"aa02", std::string(100000, 'n')}}});
  child_outcome outcome = run_in_child([&] {
    krel_start_process();
    struct rlimit limit = {16384, 16384};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    auto pass = s.run(server.port());
    _exit(pass.failed == 1 && has_message(pass, "Unable to update file 'a.ogg' - download failed.") ? 0 : 1);
  });
  EXPECT_EQ(outcome.signal_number, 0) << "ended by a signal";
  EXPECT_EQ(outcome.exit_status, 0) << outcome.log;
  EXPECT_NE(outcome.log.find("unable to write all data to disk"), std::string::npos) << outcome.log;
  EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), "old a");
  EXPECT_FALSE(fs::exists(s.local_file("tmp/update.tmp")));
}

TEST_F(file_updater, a_second_process_finds_the_lock_taken) {
  s.publish({{"a.ogg", {"aa01", "a"}}});
  std::string lock = s.local_file("download.lck");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = krel_lock_file_open(lock.c_str());
    char byte = fd >= 0 ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  auto blocked = s.run(server.port(), true, lock.c_str());
  EXPECT_EQ(blocked.result, krel_updater_locked);
  EXPECT_FALSE(fs::exists(s.local_file("a.ogg")));
  (void)!write(release[1], "x", 1);
  waitpid(holder, nullptr, 0);
  auto free_pass = s.run(server.port(), true, lock.c_str());
  EXPECT_EQ(free_pass.result, 0);
  EXPECT_EQ(s.dir.read_file("local/soundpack/a.ogg"), "a");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// A pass killed in the middle of a download leaves the old files and a whole manifest;
// the next pass completes.
TEST(file_updater_killed, kill_in_the_middle_then_a_clean_sync) {
  site s("slow");
  nginx_server nginx(s.dir.path());
  ASSERT_TRUE(nginx.ready());
  std::string small(1000, 's'), big(3 * 1024 * 1024, 'B');
  s.publish({{"1small.ogg", {"7701", small}}, {"2big.ogg", {"bb01", big}}});
  s.dir.write_file("local/soundpack/2big.ogg", "previous big");
  pid_t child = fork();
  if (child == 0) {
    s.run(nginx.port());
    _exit(0);
  }
  // Wait until the big file is on its way, then kill the pass.
  std::string temp = s.local_file("tmp/update.tmp");
  for (int i = 0; i < 3000; i++) {
    std::error_code error;
    if (fs::exists(s.local_file("1small.ogg")) && fs::file_size(temp, error) > 100000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(s.dir.read_file("local/soundpack/2big.ogg"), "previous big");

  auto clean = s.run(nginx.port());
  EXPECT_EQ(clean.result, 0);
  EXPECT_TRUE(s.dir.read_file("local/soundpack/2big.ogg") == big);
  EXPECT_EQ(s.dir.read_file("local/soundpack/1small.ogg"), small);
  std::string saved = s.dir.read_file("local/soundpack/update_manifest.lst");
  EXPECT_NE(saved.find(manifest_line("bb01", big.size(), "2big.ogg")), std::string::npos);
}

}  // namespace
