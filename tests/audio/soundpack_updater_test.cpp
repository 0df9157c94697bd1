// The sound-pack updater's configuration on the main thread, without starting a pass:
// how paths are stored, what is refused with which report, and the sound pack's start
// and stop when no thread can run.

#include <gtest/gtest.h>

#include <string>

#include "audio/soundpack_updater.h"
#include "runtime/report.h"
#include "runtime/thread.h"
#include "support/log_capture.h"

namespace {

// Checks the updater's setters, getters and start result on the test's own thread, so no case
// needs a server or a clock. Each test gets a fresh fixture whose log_capture gathers the reports,
// and the cases compare return values (1 accepted, 0 refused), stored strings and report text.
// refuse_threads stands in for thread creation: it ignores its arguments and returns an error
// number, as pthread_create does on failure, which lets a fully configured start() fail on demand.
int refuse_threads(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) {
  return 11;  // EAGAIN
}

class UpdaterConfig : public testing::Test {
 protected:
  // The refusal reports are expected at this level; the null-argument test lowers it to 0 to show
  // them silenced.
  void SetUp() override { krel_debug_level = 1; }
  // The create source outlives a single test, so it is reset here even for tests that never set
  // it; otherwise refuse_threads would stay installed for later tests.
  void TearDown() override { krel_thread_set_create_source(nullptr); }

  report_state_guard state;
  log_capture log;
};

TEST_F(UpdaterConfig, PathsAreStoredWithTheirSlashes) {
  struct path_case {
    const char *local;
    const char *stored_local;
    const char *root;
    const char *stored_root;
  };
  // The local path gains a trailing slash and the root a leading one, each only where it is
  // lacking: "rel" becomes "rel/", "a/b" becomes "/a/b", and an empty string becomes "/" in both.
  const path_case cases[] = {
      {"/home/p/.vellmora/soundpack", "/home/p/.vellmora/soundpack/", "soundpack", "/soundpack"},
      {"/home/p/.vellmora/soundpack/", "/home/p/.vellmora/soundpack/", "/soundpack", "/soundpack"},
      {"", "/", "", "/"},
      {"rel", "rel/", "a/b", "/a/b"},
  };
  for (const path_case &c : cases) {
    SCOPED_TRACE(c.local);
    // A new updater per row, so a getter cannot pass on a value left by the row before.
    krel_soundpack_updater updater;
    EXPECT_EQ(updater.set_local_soundpack_path(c.local), 1);
    EXPECT_EQ(updater.set_remote_host_parameters("web.example", c.root, "file_manifest_audio.txt.gz"), 1);
    EXPECT_STREQ(updater.get_local_directory(), c.stored_local);
    EXPECT_STREQ(updater.get_remote_root(), c.stored_root);
    EXPECT_STREQ(updater.get_host(), "web.example");
    EXPECT_STREQ(updater.get_manifest_name(), "file_manifest_audio.txt.gz");
  }
  EXPECT_EQ(log.text(), "");
}

TEST_F(UpdaterConfig, NullArgumentsAreRefusedWithTheirReports) {
  krel_soundpack_updater updater;
  EXPECT_EQ(updater.set_local_soundpack_path(nullptr), 0);
  EXPECT_EQ(updater.set_remote_host_parameters(nullptr, "r", "m"), 0);
  EXPECT_EQ(updater.set_remote_host_parameters("h", nullptr, "m"), 0);
  EXPECT_EQ(updater.set_remote_host_parameters("h", "r", nullptr), 0);
  EXPECT_EQ(updater.get_local_directory(), nullptr);
  // The two calls before this did pass "h" as host, so a null here shows that a refused call
  // stores none of its arguments, not even the valid ones.
  EXPECT_EQ(updater.get_host(), nullptr);
  EXPECT_EQ(log.text(),
            "Error in krel_soundpack_updater::set_local_soundpack_path(), null path.\n"
            "Error in krel_soundpack_updater::set_remote_host_parameters(), null hostname.\n"
            "Error in krel_soundpack_updater::set_remote_host_parameters(), null path.\n"
            "Error in krel_soundpack_updater::set_remote_host_parameters(), null manifest filename.\n");

  // Quiet at debug level 0.
  const size_t before = log.text().size();
  krel_debug_level = 0;
  EXPECT_EQ(updater.set_local_soundpack_path(nullptr), 0);
  EXPECT_EQ(log.text().size(), before);
}

TEST_F(UpdaterConfig, StartNeedsAWholeConfiguration) {
  // A thread without a directory or a host would build its paths from nothing.
  krel_soundpack_updater updater;
  EXPECT_EQ(updater.start(), 0);
  EXPECT_EQ(updater.is_running(), 0);
  updater.set_local_soundpack_path("/nowhere/soundpack");
  // The directory is set now but the host is not, so half a configuration is refused as well.
  EXPECT_EQ(updater.start(), 0);
  EXPECT_EQ(updater.is_running(), 0);
  EXPECT_NE(log.text().find("Error in krel_soundpack_updater::start(), local path or remote host not set.\n"),
            std::string::npos);
}

TEST_F(UpdaterConfig, AThreadThatCannotStartLeavesTheUpdaterStopped) {
  // Must come before start(), which would otherwise launch a real thread with this complete
  // configuration.
  krel_thread_set_create_source(refuse_threads);
  krel_soundpack_updater updater;
  updater.set_local_soundpack_path("/nowhere/soundpack");
  updater.set_remote_host_parameters("web.example", "soundpack", "file_manifest_audio.txt.gz");
  EXPECT_EQ(updater.start(), 0);
  EXPECT_EQ(updater.is_running(), 0);
  // Not running, so still configurable.
  EXPECT_EQ(updater.set_local_soundpack_path("/elsewhere"), 1);
  EXPECT_NE(log.text().find("Error in krel_soundpack_updater::start(), unable to create the updater thread.\n"),
            std::string::npos);

  // The sound pack's start keeps no updater that did not start.
  krel_soundpack_updater *slot = nullptr;
  // refuse_threads is still installed, so this start fails at the same point, with valid arguments
  // and an empty slot.
  EXPECT_EQ(
      krel_soundpack_start_updater(&slot, "/nowhere", 0, "web.example", "soundpack", "file_manifest_audio.txt.gz"), 0);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(UpdaterConfig, TheSoundPackNeedsItsRootFirst) {
  krel_soundpack_updater *slot = nullptr;
  EXPECT_EQ(krel_soundpack_start_updater(&slot, nullptr, 0, "web.example", "soundpack", "file_manifest_audio.txt.gz"),
            0);
  EXPECT_EQ(slot, nullptr);
  // Comparing the whole log shows that the missing root is the only thing reported.
  EXPECT_EQ(log.text(), "Error in krel_soundpack::start_updater() - no soundpack path set yet.\n");
  // Stopping without an updater, or with one never started, leaves nothing behind.
  krel_soundpack_stop_updater(&slot);
  slot = new krel_soundpack_updater;
  // The test does not delete the updater itself: the stop call takes it through the slot and sets
  // the slot to null.
  krel_soundpack_stop_updater(&slot);
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
