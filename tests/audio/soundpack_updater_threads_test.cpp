// The sound-pack updater's thread against a real web server (python's http.server over
// a directory holding a gzip manifest and Ogg files made by sox and oggenc): the first
// sync after the start-up delay, a change picked up by the pass six hours later, a lock
// held by another process, a failed pass retried after ten minutes, and a stop that
// ends a long wait at once. Every interval passes on the test clock; the test only waits
// (in real time) for the thread to have acted.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/soundpack_updater.h"
#include "audio_test_support.h"
#include "runtime/clock.h"
#include "runtime/report.h"
#include "runtime/test_clock.h"
#include "support/deflated.h"
#include "support/installed_fake_resolver.h"
#include "support/log_capture.h"
#include "support/peer_program.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t second = 1000000;

// Waits in real time, in short steps, for the updater's thread to have done something.
bool eventually(const std::function<bool()> &done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class recording_observer : public krel_soundpack_updater_observer {
 public:
  void round_done(int result, int32_t next_wait_seconds) override {
    std::lock_guard<std::mutex> lock(mutex);
    rounds.emplace_back(result, next_wait_seconds);
    changed.notify_all();
  }
  void ended() override {
    std::lock_guard<std::mutex> lock(mutex);
    has_ended = true;
    changed.notify_all();
  }
  // The first n rounds, once there are n (or what there is after a minute).
  std::vector<std::pair<int, int32_t>> wait_rounds(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return rounds.size() >= n; });
    return rounds;
  }
  size_t round_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return rounds.size();
  }
  bool wait_ended() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return has_ended; });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, int32_t>> rounds;
  bool has_ended = false;
};

std::string read_bytes(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

class SoundpackUpdater : public testing::Test {
 protected:
  void SetUp() override {
    krel_debug_level = 3;
    fs::create_directories(dir.file("www/soundpack"));
    fs::create_directories(dir.file("made"));
    for (auto [name, seconds] : {std::pair{"rain", 0.2}, std::pair{"rain2", 0.35}, std::pair{"bell", 0.1}}) {
      std::string path = make_ogg(dir.file("made"), name, 44100, 2, seconds);
      ASSERT_FALSE(path.empty()) << "sox or oggenc failed";
      ogg[name] = read_bytes(path);
    }
    ASSERT_TRUE(server.start(
        {"python3", fixture_path("http_download_peer.py"), "files", dir.file("www"), "1.1", dir.file("requests.log")}))
        << server.output();
    setenv("VELLMORA_WEB_HOST", "127.0.0.1", 1);
    setenv("VELLMORA_WEB_PORT", std::to_string(server.port()).c_str(), 1);
    krel_test_clock_install(1765000000 * second);
    start_time = krel_monotonic_useconds();
  }
  void TearDown() override {
    krel_test_clock_uninstall();
    unsetenv("VELLMORA_WEB_HOST");
    unsetenv("VELLMORA_WEB_PORT");
  }

  // Publishes name -> (hash digits, content) as the remote sound pack; the manifest
  // also lists the file named missing, which the server does not have. Its lines end
  // in line_end.
  void publish(const std::map<std::string, std::pair<std::string, std::string>> &files, const std::string &missing = "",
               const std::string &line_end = "\n") {
    std::string manifest;
    for (const auto &[name, file] : files) {
      fs::create_directories(fs::path(dir.file("www/soundpack/" + name)).parent_path());
      if (name == missing)
        fs::remove(dir.file("www/soundpack/" + name));
      else
        dir.write_file("www/soundpack/" + name, file.second);
      char line[128];
      snprintf(line, sizeof line, "%s %10d %s", (file.first + std::string(32 - file.first.size(), '0')).c_str(),
               (int)file.second.size(), name.c_str());
      manifest += line + line_end;
    }
    dir.write_file("www/soundpack/file_manifest_audio.txt.gz", deflated(manifest));
  }

  std::string local() const { return dir.file("config/soundpack"); }
  std::string local_file(const std::string &name) const { return read_bytes(local() + "/" + name); }

  krel_soundpack_updater *make_updater() {
    auto *updater = new krel_soundpack_updater;
    EXPECT_EQ(updater->set_local_soundpack_path(local().c_str()), 1);
    EXPECT_EQ(updater->set_remote_host_parameters("web.invalid", "soundpack", "file_manifest_audio.txt.gz"), 1);
    updater->set_observer(&observer);
    return updater;
  }

  // Moves the test clock on and lets the waiting thread see it.
  void advance(krel_soundpack_updater *updater, int64_t useconds) {
    krel_test_clock_advance(useconds);
    const int64_t now = krel_monotonic_useconds();
    updater->wake();
    ASSERT_TRUE(eventually([&] { return updater->last_clock_read() >= now || observer.round_count() > rounds_seen; }));
  }

  // Moves the test clock on by useconds, which ends the thread's wait, and answers what
  // the pass that follows reported: its outcome (1 done, 0 failed, -1 not run) and the
  // wait after it in seconds.
  std::pair<int, int32_t> next_pass(krel_soundpack_updater *updater, int64_t useconds) {
    advance(updater, useconds);
    const size_t n = rounds_seen + 1;
    const auto rounds = observer.wait_rounds(n);
    rounds_seen = n;
    EXPECT_EQ(rounds.size(), n);
    return rounds.size() >= n ? rounds[n - 1] : std::pair<int, int32_t>{};
  }

  // The thread waits for due, counted from now.
  void expect_waiting(krel_soundpack_updater *updater, int64_t useconds_from_now) {
    const int64_t due = krel_monotonic_useconds() + useconds_from_now;
    EXPECT_TRUE(eventually([&] { return updater->waiting_until() == due; })) << updater->waiting_until() - due;
  }

  void stop(krel_soundpack_updater *updater) {
    updater->request_stop();
    EXPECT_TRUE(observer.wait_ended());
  }

  report_state_guard state;
  scratch_directory dir;
  log_capture log;
  peer_program server;
  recording_observer observer;
  std::map<std::string, std::string> ogg;
  int64_t start_time = 0;
  size_t rounds_seen = 0;
};

TEST_F(SoundpackUpdater, FirstSyncAfterTheDelayThenAChangeSixHoursLater) {
  publish({{"rain.ogg", {"a1", ogg["rain"]}}, {"weather/bell.ogg", {"b1", ogg["bell"]}}});
  krel_soundpack_updater *updater = make_updater();
  ASSERT_EQ(updater->start(), 1);
  EXPECT_EQ(updater->start(), 0);
  EXPECT_EQ(updater->set_local_soundpack_path("/elsewhere"), 0);
  EXPECT_EQ(updater->set_remote_host_parameters("h", "r", "m"), 0);
  EXPECT_STREQ(updater->get_local_directory(), (local() + "/").c_str());

  // Five seconds after the start, not one microsecond earlier.
  expect_waiting(updater, 5 * second);
  advance(updater, 5 * second - 1);
  EXPECT_EQ(observer.round_count(), 0u);
  EXPECT_FALSE(fs::exists(local()));
  EXPECT_EQ(next_pass(updater, 1), (std::pair<int, int32_t>{1, 21600}));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain"]);
  EXPECT_EQ(local_file("weather/bell.ogg"), ogg["bell"]);
  EXPECT_TRUE(fs::exists(local() + "/download.lck"));
  EXPECT_TRUE(fs::exists(local() + "/update_manifest.lst"));
  EXPECT_FALSE(fs::exists(local() + "/tmp/update.tmp") && fs::file_size(local() + "/tmp/update.tmp") > 0);

  // A new version of one file and a new file: the next pass, six hours on, takes them.
  expect_waiting(updater, 21600 * second);
  publish({{"rain.ogg", {"a2", ogg["rain2"]}},
           {"weather/bell.ogg", {"b1", ogg["bell"]}},
           {"bell2.ogg", {"c1", ogg["bell"]}}});
  advance(updater, 21600 * second - 1);
  EXPECT_EQ(observer.round_count(), 1u);
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain"]);
  EXPECT_EQ(next_pass(updater, 1), (std::pair<int, int32_t>{1, 21600}));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain2"]);
  EXPECT_EQ(local_file("bell2.ogg"), ogg["bell"]);

  // A stop ends the six-hour wait without the clock moving.
  expect_waiting(updater, 21600 * second);
  stop(updater);
  EXPECT_EQ(observer.round_count(), 2u);

  const std::string text = log.text();
  EXPECT_NE(text.find("Soundpack update success, sleeping 21600 seconds.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2/2 files successfully updated.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Soundpack updater destruct requested.\n"), std::string::npos) << text;
}

TEST_F(SoundpackUpdater, AnotherProcessHoldingTheLockDefersThePassTenMinutes) {
  publish({{"rain.ogg", {"a1", ogg["rain"]}}});
  fs::create_directories(local());
  const std::string lock = local() + "/download.lck";
  peer_program holder("LOCKED ", std::chrono::seconds(30));
  ASSERT_TRUE(holder.start({"python3", "-c",
                            "import fcntl, sys, time\n"
                            "f = open(sys.argv[1], 'a')\n"
                            "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                            "print('LOCKED 1', flush=True)\n"
                            "time.sleep(120)\n",
                            lock}))
      << holder.output();

  krel_soundpack_updater *updater = make_updater();
  ASSERT_EQ(updater->start(), 1);
  expect_waiting(updater, 5 * second);
  EXPECT_EQ(next_pass(updater, 5 * second), (std::pair<int, int32_t>{-1, 600}));
  EXPECT_FALSE(fs::exists(local() + "/rain.ogg"));
  EXPECT_NE(log.text().find("Soundpack update already in progress, doing nothing.\n"), std::string::npos);

  expect_waiting(updater, 600 * second);
  holder.stop();
  EXPECT_EQ(next_pass(updater, 600 * second), (std::pair<int, int32_t>{1, 21600}));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain"]);
  stop(updater);
}

TEST_F(SoundpackUpdater, FailedPassesRetryAfterTenMinutes) {
  // Nothing published yet: the manifest is missing.
  krel_soundpack_updater *updater = make_updater();
  ASSERT_EQ(updater->start(), 1);
  expect_waiting(updater, 5 * second);
  EXPECT_EQ(next_pass(updater, 5 * second), (std::pair<int, int32_t>{0, 600}));
  EXPECT_NE(log.text().find("Soundpack update failed?  Trying again in ten minutes.\n"), std::string::npos);

  // A file of the manifest that does not arrive fails the pass too: what did arrive
  // stays, and the next try comes ten minutes later rather than six hours.
  expect_waiting(updater, 600 * second);
  publish({{"rain.ogg", {"a1", ogg["rain"]}}, {"bell.ogg", {"b1", ogg["bell"]}}}, "bell.ogg");
  EXPECT_EQ(next_pass(updater, 600 * second), (std::pair<int, int32_t>{0, 600}));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain"]);
  EXPECT_NE(log.text().find("1/2 files successfully updated.\n"), std::string::npos);

  expect_waiting(updater, 600 * second);
  publish({{"rain.ogg", {"a1", ogg["rain"]}}, {"bell.ogg", {"b1", ogg["bell"]}}});
  EXPECT_EQ(next_pass(updater, 600 * second), (std::pair<int, int32_t>{1, 21600}));
  EXPECT_EQ(local_file("bell.ogg"), ogg["bell"]);
  stop(updater);
}

// A web host whose name does not resolve (a typo, a machine offline): the round asks
// nothing of anyone, not even of this machine, where the empty address would lead and
// where a web server listens on the web port; it writes nothing into the sound pack and
// fails naming the host. The next round, ten minutes later, finds the name again and
// brings the pack.
TEST_F(SoundpackUpdater, AWebHostWhoseNameDoesNotResolveFailsTheRoundAskingNothing) {
  publish({{"rain.ogg", {"a1", ogg["rain"]}}});
  installed_fake_resolver resolver;
  resolver.fail("sounds.gone.test");
  setenv("VELLMORA_WEB_HOST", "sounds.gone.test", 1);
  krel_soundpack_updater *updater = make_updater();
  ASSERT_EQ(updater->start(), 1);
  expect_waiting(updater, 5 * second);
  EXPECT_EQ(next_pass(updater, 5 * second), (std::pair<int, int32_t>{0, 600}));
  EXPECT_GE(resolver.calls("sounds.gone.test"), 1);
  EXPECT_EQ(dir.read_file("requests.log"), "");
  // The round's own files only: its lock and the emptied download file.
  std::vector<std::string> written;
  for (const auto &entry : fs::recursive_directory_iterator(local())) {
    const std::string name = entry.path().filename();
    if (!entry.is_regular_file() || name == "download.lck" || (name == "update.tmp" && entry.file_size() == 0))
      continue;
    written.push_back(entry.path());
  }
  EXPECT_EQ(written, std::vector<std::string>{});
  std::string text = log.text();
  EXPECT_NE(text.find("Unable to look up the address of the web host 'sounds.gone.test': the name did not resolve.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Soundpack update failed: the address of the web host 'sounds.gone.test' could not be looked "
                      "up.  Trying again in ten minutes.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Soundpack update success"), std::string::npos) << text;

  expect_waiting(updater, 600 * second);
  resolver.answer("sounds.gone.test", "127.0.0.1");
  EXPECT_EQ(next_pass(updater, 600 * second), (std::pair<int, int32_t>{1, 21600}));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain"]);
  EXPECT_NE(dir.read_file("requests.log").find("GET /soundpack/file_manifest_audio.txt.gz HTTP/1.1\n"),
            std::string::npos);
  stop(updater);
}

// A pack published with CR LF line ends arrives whole; a pass that had to refuse an
// entry says so and tries again in ten minutes.
TEST_F(SoundpackUpdater, ACrLfManifestArrivesAndARefusedEntryIsReported) {
  publish({{"rain.ogg", {"a1", ogg["rain"]}}, {"music/bell.ogg", {"b1", ogg["bell"]}}}, "", "\r\n");
  krel_soundpack_updater *updater = make_updater();
  ASSERT_EQ(updater->start(), 1);
  expect_waiting(updater, 5 * second);
  EXPECT_EQ(next_pass(updater, 5 * second), (std::pair<int, int32_t>{1, 21600}));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain"]);
  EXPECT_EQ(local_file("music/bell.ogg"), ogg["bell"]);

  expect_waiting(updater, 21600 * second);
  publish({{"rain.ogg", {"a2", ogg["rain2"]}}, {"../outside.ogg", {"c1", ogg["bell"]}}}, "", "\r\n");
  EXPECT_EQ(next_pass(updater, 21600 * second), (std::pair<int, int32_t>{0, 600}));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain2"]);
  EXPECT_NE(log.text().find("Refused 1 entry of the remote manifest: its name would leave the directory.\n"),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("Soundpack update refused 1 entry of the remote manifest (names that would leave the "
                            "directory).  Trying again in ten minutes.\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(log.text().find("Soundpack update failed?"), std::string::npos);
  stop(updater);
}

// A manifest that lists the lock file and the exclude list: the client's passes refuse
// both (and try again in ten minutes), the lock stays the file the round locked, and
// the player's excluded file outlives the next pass too.
TEST_F(SoundpackUpdater, ManifestEntriesForTheLockAndTheExcludeListAreRefused) {
  fs::create_directories(local());
  dir.write_file("config/soundpack/update_exclude.lst", "town.ogg\n");
  dir.write_file("config/soundpack/town.ogg", "my own town");
  dir.write_file("config/soundpack/download.lck", "");
  struct stat first_lock = {};
  ASSERT_EQ(stat((local() + "/download.lck").c_str(), &first_lock), 0);
  publish({{"rain.ogg", {"a1", ogg["rain"]}},
           {"town.ogg", {"b1", ogg["bell"]}},
           {"download.lck", {"c1", "evil"}},
           {"update_exclude.lst", {"d1", "# nothing\n"}}});
  krel_soundpack_updater *updater = make_updater();
  ASSERT_EQ(updater->start(), 1);
  expect_waiting(updater, 5 * second);
  EXPECT_EQ(next_pass(updater, 5 * second), (std::pair<int, int32_t>{0, 600}));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain"]);

  expect_waiting(updater, 600 * second);
  EXPECT_EQ(next_pass(updater, 600 * second), (std::pair<int, int32_t>{0, 600}));
  struct stat second_lock = {};
  ASSERT_EQ(stat((local() + "/download.lck").c_str(), &second_lock), 0);
  EXPECT_EQ(second_lock.st_ino, first_lock.st_ino);
  EXPECT_EQ(local_file("download.lck"), "");
  EXPECT_EQ(local_file("update_exclude.lst"), "town.ogg\n");
  EXPECT_TRUE(local_file("town.ogg") == "my own town");
  const std::string text = log.text();
  for (const char *name : {"download.lck", "update_exclude.lst"}) {
    EXPECT_NE(
        text.find(std::string("Unable to update file '") + name + "' - the name of one of the updater's own files.\n"),
        std::string::npos)
        << name << "\n"
        << text;
  }
  stop(updater);
}

TEST_F(SoundpackUpdater, UnusableDirectoryRetriesAfterTenMinutes) {
  publish({{"rain.ogg", {"a1", ogg["rain"]}}});
  // The directory's parent is a file: the directory cannot be made.
  dir.write_file("config", "not a directory");
  krel_soundpack_updater *updater = make_updater();
  ASSERT_EQ(updater->start(), 1);
  expect_waiting(updater, 5 * second);
  EXPECT_EQ(next_pass(updater, 5 * second), (std::pair<int, int32_t>{-1, 600}));
  EXPECT_NE(log.text().find("Unable to create soundpack directory '" + local() + "/'.\n"), std::string::npos)
      << log.text();
  expect_waiting(updater, 600 * second);
  stop(updater);
}

TEST_F(SoundpackUpdater, TheSoundPacksStartAndStop) {
  publish({{"rain.ogg", {"a1", ogg["rain"]}}});
  krel_soundpack_updater *slot = nullptr;
  ASSERT_EQ(krel_soundpack_start_updater(&slot, dir.file("config").c_str(), 0, "web.invalid", "soundpack",
                                         "file_manifest_audio.txt.gz"),
            1);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->get_local_directory(), (dir.file("config") + "/soundpack/").c_str());
  EXPECT_STREQ(slot->get_remote_root(), "/soundpack");
  krel_soundpack_updater *first = slot;
  EXPECT_EQ(krel_soundpack_start_updater(&slot, dir.file("config").c_str(), 0, "h", "r", "m"), 0);
  EXPECT_EQ(slot, first);
  EXPECT_NE(log.text().find("Warning in krel_soundpack::start_updater() - updater already running.\n"),
            std::string::npos);

  // The pass writes the lock file and the sound into the configuration's sound pack.
  expect_waiting(slot, 5 * second);
  krel_test_clock_advance(5 * second);
  slot->wake();
  ASSERT_TRUE(eventually([&] { return slot->waiting_until() == krel_monotonic_useconds() + 21600 * second; }));
  EXPECT_TRUE(fs::exists(dir.file("config/soundpack/download.lck")));
  EXPECT_EQ(local_file("rain.ogg"), ogg["rain"]);
  krel_soundpack_stop_updater(&slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(
      eventually([&] { return log.text().find("Soundpack updater destruct requested.\n") != std::string::npos; }));
}

}  // namespace
