// An update pass on its own thread, started with the runtime's thread call, while the
// main thread keeps reporting: the reports of both threads arrive whole.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "net/file_updater.h"
#include "runtime/report.h"
#include "runtime/thread.h"
#include "support/deflated.h"
#include "support/peer_program.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// The main thread fills local before the thread starts and leaves it alone afterwards. While the
// pass runs, result is the only member one thread writes and the other reads, so it is atomic.
struct pass_on_thread {
  std::string local;
  // -1 means the pass has not ended; the waiting loop tests for exactly this value.
  std::atomic<int> result{-1};
};

void *run_pass(void *data) {
  auto *pass = static_cast<pass_on_thread *>(data);
  krel_updater updater;
  updater.set_destination_path(pass->local.c_str());
  updater.set_temporary_file((pass->local + "/tmp/update.tmp").c_str());
  updater.load_manifest((pass->local + "/update_manifest.lst").c_str());
  // Storing the result is the last use of data, so the test may let its pass_on_thread go once it
  // sees a value other than -1.
  pass->result = updater.run_update("web.invalid", "/soundpack", "file_manifest_audio.txt.gz");
  return nullptr;
}

TEST(file_updater_thread, pass_runs_beside_the_main_thread) {
  scratch_directory dir;
  std::filesystem::create_directories(dir.file("www/soundpack"));
  std::string text;
  for (int i = 0; i < 20; i++) {
    std::string name = "f" + std::to_string(i) + ".ogg";
    // Sizes run from 1000 to 1019, so files installed under each other's names would fail the size
    // check at the end.
    std::string content(1000 + i, (char)('a' + i));
    dir.write_file("www/soundpack/" + name, content);
    char line[128];
    // For i = 0 this gives thirty-one zeros and a 1, then 1000 padded to ten columns, then f0.ogg.
    snprintf(line, sizeof line, "%032x %10d %s\n", i + 1, (int)content.size(), name.c_str());
    text += line;
  }
  // One name the manifest refuses: its report comes from the updater's thread.
  text += "00000000000000000000000000000001 4 ../out.ogg\n";
  dir.write_file("www/soundpack/file_manifest_audio.txt.gz", deflated(text));
  peer_program server;
  ASSERT_TRUE(server.start({"python3", fixture_path("http_download_peer.py"), "files", dir.file("www"), "1.1"}))
      << server.output();
  setenv("VELLMORA_WEB_HOST", "127.0.0.1", 1);
  setenv("VELLMORA_WEB_PORT", std::to_string(server.port()).c_str(), 1);

  report_recorder reports;
  pass_on_thread pass;
  pass.local = dir.file("local");
  ASSERT_EQ(krel_thread_create("soundpack updater", run_pass, &pass), 1);
  int main_reports = 0;
  // At 5 ms a round, 6000 rounds wait at least 30 seconds; a pass that hangs then fails the result
  // check below instead of blocking the test.
  for (int i = 0; i < 6000 && pass.result.load() == -1; i++) {
    notify_hook("main thread report", krel_log_info, krel_fac_core);
    main_reports++;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The pass installs every other file and says it refused one.
  EXPECT_EQ(pass.result.load(), krel_updater_entries_refused);
  // Equal counts show that no report of this thread was lost or mixed with one from the pass.
  EXPECT_EQ(reports.count_text("main thread report"), (size_t)main_reports);
  EXPECT_EQ(reports.count_containing("../out.ogg"), 1u);
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(dir.read_file("local/f" + std::to_string(i) + ".ogg").size(), (size_t)(1000 + i));
  }
  unsetenv("VELLMORA_WEB_HOST");
  unsetenv("VELLMORA_WEB_PORT");
}

}  // namespace
