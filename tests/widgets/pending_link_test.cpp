// Links clicked in the output windows: kept until the frame's tick and opened through
// the runtime's browser launcher, which hands the link to the browser as one argument
// and never through a shell. The browser here is a recording opener script
// (VELLMORA_BROWSER) that writes its arguments to a log beside it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/scratch_directory.h"
#include "widgets/output_window_frame.h"
#include "widgets/pending_link.h"

namespace {

class recording_opener : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path =
        dir.write_file("opener",
                       "#!/bin/sh\n"
                       "PATH=/usr/bin:/bin\n"
                       "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\" >> \"$(dirname \"$0\")/opener.log\"; "
                       "done\n");
    chmod(path.c_str(), 0755);
    const char *old = getenv("VELLMORA_BROWSER");
    had_browser = old != nullptr;
    if (had_browser) old_browser = old;
    setenv("VELLMORA_BROWSER", path.c_str(), 1);
  }
  void TearDown() override {
    if (had_browser)
      setenv("VELLMORA_BROWSER", old_browser.c_str(), 1);
    else
      unsetenv("VELLMORA_BROWSER");
  }
  // The opener runs detached: wait (at most ten seconds) for its log to hold lines.
  std::string opened(size_t lines) {
    std::string log;
    for (int i = 0; i < 1000; i++) {
      log = dir.read_file("opener.log");
      size_t count = 0;
      for (char c : log) count += c == '\n';
      if (count >= lines) break;
      usleep(10000);
    }
    return log;
  }

  scratch_directory dir;
  bool had_browser = false;
  std::string old_browser;
};

TEST_F(recording_opener, kept_link_opens_at_the_tick_and_only_the_last_one) {
  krel_pending_link link;
  EXPECT_EQ(link.open_pending(), 0);
  link.keep("http://example.com/first");
  link.keep("https://example.com/second?a=1&b=2");
  EXPECT_EQ(link.is_pending(), 1);
  usleep(50000);
  EXPECT_EQ(dir.read_file("opener.log"), "");
  EXPECT_EQ(link.open_pending(), 1);
  EXPECT_EQ(link.is_pending(), 0);
  EXPECT_EQ(opened(1), "arg:https://example.com/second?a=1&b=2\n");
  EXPECT_EQ(link.open_pending(), 0);
}

TEST_F(recording_opener, hostile_link_runs_nothing_but_the_browser) {
  std::string marker = dir.file("MARKER");
  std::string hostile = "http://example.com/$(touch${IFS}" + marker + ");touch${IFS}" + marker;
  krel_output_frame()->open_url(hostile.c_str());
  EXPECT_EQ(opened(1), "arg:" + hostile + "\n");
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // Not a web link at all: the launcher refuses it.
  krel_pending_link link;
  link.keep("-option");
  EXPECT_EQ(link.open_pending(), 0);
}

TEST_F(recording_opener, long_link_is_cut_to_1024_bytes) {
  krel_pending_link link;
  std::string long_link = "http://example.com/" + std::string(2000, 'a');
  link.keep(long_link.c_str());
  EXPECT_EQ(link.open_pending(), 1);
  EXPECT_EQ(opened(1), "arg:" + long_link.substr(0, 1024) + "\n");
}

class recording_frame : public krel_output_window_frame {
 public:
  void open_url(const char *url) override { calls += std::string("open ") + url + ";"; }
  void paste_to_input() override { calls += "paste;"; }
  void refresh_status_bar() override { calls += "status;"; }
  std::string calls;
};

TEST(output_window_frame, installed_frame_gets_the_calls_until_removed) {
  recording_frame frame;
  EXPECT_EQ(krel_install_output_frame(&frame), nullptr);
  krel_output_frame()->open_url("http://a");
  krel_output_frame()->paste_to_input();
  krel_output_frame()->refresh_status_bar();
  EXPECT_EQ(frame.calls, "open http://a;paste;status;");
  EXPECT_EQ(krel_install_output_frame(nullptr), &frame);
  EXPECT_NE(krel_output_frame(), nullptr);
  krel_output_frame()->paste_to_input();
  EXPECT_EQ(frame.calls, "open http://a;paste;status;");
}

}  // namespace
