#include "runtime/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/files.h"
#include "runtime/string_buffer.h"
#include "runtime/system_call_flag.h"
#include "runtime/url_finder.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// Puts an environment variable back as it was when the scope ends.
class scoped_env {
 public:
  scoped_env(const char *name, const char *value) : name(name) {
    const char *old = getenv(name);
    had = old != nullptr;
    if (had) previous = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~scoped_env() {
    if (had) {
      setenv(name, previous.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  const char *name;
  bool had;
  std::string previous;
};

// An opener that logs its name and arguments, then runs until the file "release" appears
// beside it (at most about ten seconds) and logs "done". It sets its own PATH, since
// tests start it with a PATH of their own.
std::string write_opener(const scratch_directory &dir, const std::string &name) {
  std::string path = dir.write_file(name,
                                    "#!/bin/sh\n"
                                    "PATH=/usr/bin:/bin\n"
                                    "here=$(dirname \"$0\")\n"
                                    "log=\"$here/opener.log\"\n"
                                    "printf 'prog:%s\\nargc:%s\\n' \"$(basename \"$0\")\" \"$#\" >> \"$log\"\n"
                                    "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\" >> \"$log\"; done\n"
                                    "i=0\n"
                                    "while [ ! -e \"$here/release\" ] && [ $i -lt 1000 ]; do\n"
                                    "  sleep 0.01; i=$((i+1))\n"
                                    "done\n"
                                    "echo done >> \"$log\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Polls until condition holds, for at most ten seconds.
bool eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 1000; i++) {
    if (condition()) return true;
    usleep(10000);
  }
  return condition();
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

bool no_child_left() {
  int status;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(browser, hostile_link_reaches_the_opener_as_one_argument_and_runs_nothing) {
  scratch_directory dir;
  scoped_env browser("VELLMORA_BROWSER", write_opener(dir, "opener").c_str());
  // A link ends at a blank, and the scratch directory's path may hold one: the command
  // names its file relative to the working directory, the scratch directory while the
  // test runs, for the opener and the shell below alike.
  char *previous_directory = getcwd(nullptr, 0);
  ASSERT_NE(previous_directory, nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct back_to_previous_directory {
    char *path;
    ~back_to_previous_directory() {
      if (chdir(path) != 0) ADD_FAILURE() << "cannot go back to " << path;
      free(path);
    }
  } restore{previous_directory};
  std::string marker = dir.file("MARKER");
  std::string line = "click http://example.com/$(touch${IFS}MARKER) now";
  krel_string_buffer link;
  ASSERT_EQ(find_url_at_position(&link, line.c_str(), 12, nullptr, nullptr), 1);
  ASSERT_EQ(std::string(link.data), "http://example.com/$(touch${IFS}MARKER)");

  EXPECT_EQ(krel_http_fork(link.data), 1);
  // The opener cannot have finished: it waits for the release file, which does not
  // exist yet. So the call returned while the opener still runs.
  EXPECT_FALSE(contains(dir.read_file("opener.log"), "done"));
  EXPECT_EQ(krel_system_call_active.load(), 0);
  EXPECT_TRUE(no_child_left());

  ASSERT_TRUE(eventually([&] { return contains(dir.read_file("opener.log"), "arg:"); }));
  dir.write_file("release", "");
  ASSERT_TRUE(eventually([&] { return contains(dir.read_file("opener.log"), "done"); }));
  EXPECT_EQ(dir.read_file("opener.log"), "prog:opener\nargc:1\narg:" + std::string(link.data) + "\ndone\n");
  EXPECT_FALSE(krel_file_exists(marker.c_str()));

  // The same link inside a shell command line would have run the command.
  std::string shell_line = "true \"" + std::string(link.data) + "\"";
  ASSERT_EQ(system(shell_line.c_str()), 0);
  EXPECT_TRUE(krel_file_exists(marker.c_str()));
}

TEST(browser, link_with_blanks_and_quotes_stays_one_argument) {
  scratch_directory dir;
  scoped_env browser("VELLMORA_BROWSER", write_opener(dir, "opener").c_str());
  dir.write_file("release", "");
  std::string link = "http://example.com/$(touch " + dir.file("MARKER") + ")\";`id`'";
  EXPECT_EQ(krel_http_fork(link.c_str()), 1);
  ASSERT_TRUE(eventually([&] { return contains(dir.read_file("opener.log"), "done"); }));
  EXPECT_EQ(dir.read_file("opener.log"), "prog:opener\nargc:1\narg:" + link + "\ndone\n");
  EXPECT_FALSE(krel_file_exists(dir.file("MARKER").c_str()));
}

TEST(browser, www_link_gets_a_scheme) {
  scratch_directory dir;
  scoped_env browser("VELLMORA_BROWSER", write_opener(dir, "opener").c_str());
  dir.write_file("release", "");
  EXPECT_EQ(krel_http_fork("www.example.com/news"), 1);
  ASSERT_TRUE(eventually([&] { return contains(dir.read_file("opener.log"), "done"); }));
  EXPECT_TRUE(contains(dir.read_file("opener.log"), "argc:1\narg:http://www.example.com/news\n"));
}

TEST(browser, refuses_what_is_not_a_web_link) {
  scratch_directory dir;
  scoped_env browser("VELLMORA_BROWSER", write_opener(dir, "opener").c_str());
  dir.write_file("release", "");
  const char *refused[] = {
      nullptr,
      "",
      "javascript:alert(1)",
      "file:///etc/passwd",
      "--help",
      "HTTP://example.com",
      "http://example.com/\nsecond line",
      "http://example.com/\x1b[2J",
      "http://example.com/\x7f",
      "www.example.com/\t",
  };
  for (const char *link : refused) {
    report_recorder reports;
    EXPECT_EQ(krel_http_fork(link), 0) << (link ? link : "(null)");
    EXPECT_EQ(reports.count_text("krel_http_fork() - refused a link that is not a web link."), 1u);
  }
  EXPECT_FALSE(krel_file_exists(dir.file("opener.log").c_str()));
}

// The launcher opens every link the link finder finds in game text, by the same rule:
// a link without a scheme gets "http://", so the browser never sees a bare word that
// it could take for an option or a file.
TEST(browser, opens_every_link_the_finder_finds) {
  struct found_case {
    std::string text;
    const char *clicked;   // a part of the link, where the click lands
    const char *argument;  // what the opener receives
  };
  const found_case cases[] = {
      {"see example.org/page now", "page", "http://example.org/page"},
      {"at example.com:4000/x ok", "4000", "http://example.com:4000/x"},
      {"is it example.com?", "ample", "http://example.com"},
      {"try -x.org now", "x.org", "http://-x.org"},
      {"go to www.example.com/maps/east.html.", "east", "http://www.example.com/maps/east.html"},
      {"(see http://wiki.example.org/Rock_(band)) ok", "Rock", "http://wiki.example.org/Rock_(band)"},
      {"get ftp://files.example.net/a.zip", "files", "ftp://files.example.net/a.zip"},
      {"mail http://bob@example.com", "bob", "http://bob@example.com"},
  };
  for (const found_case &c : cases) {
    SCOPED_TRACE(c.text);
    krel_string_buffer link;
    ASSERT_EQ(find_url_at_position(&link, c.text.c_str(), (int)c.text.find(c.clicked), nullptr, nullptr), 1);
    scratch_directory dir;
    scoped_env browser("VELLMORA_BROWSER", write_opener(dir, "opener").c_str());
    dir.write_file("release", "");
    EXPECT_EQ(krel_http_fork(link.text()), 1);
    ASSERT_TRUE(eventually([&] { return contains(dir.read_file("opener.log"), "done"); }));
    EXPECT_EQ(dir.read_file("opener.log"), "prog:opener\nargc:1\narg:" + std::string(c.argument) + "\ndone\n");
  }
  EXPECT_TRUE(eventually(no_child_left));
}

// Texts that are no link: the finder finds nothing in them and the launcher refuses
// them whole.
TEST(browser, refuses_what_the_finder_does_not_find) {
  scratch_directory dir;
  scoped_env browser("VELLMORA_BROWSER", write_opener(dir, "opener").c_str());
  const char *texts[] = {
      "bob@example.com", "example.c",       "example.COM", "example.abcde", "example..com",
      "example.com:0",   "localhost/index", "a/b.com",     "www",           "--help",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    krel_string_buffer link;
    EXPECT_EQ(find_url_at_position(&link, text, 0, nullptr, nullptr), 0);
    report_recorder reports;
    EXPECT_EQ(krel_http_fork(text), 0);
    EXPECT_EQ(reports.count_text("krel_http_fork() - refused a link that is not a web link."), 1u);
  }
  EXPECT_FALSE(krel_file_exists(dir.file("opener.log").c_str()));
}

TEST(browser, opener_is_chromium_browser_then_xdg_open) {
  scratch_directory dir;
  ASSERT_EQ(mkdir(dir.file("both").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("xdg").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("none").c_str(), 0755), 0);
  scratch_directory unused;
  write_opener(dir, "both/chromium-browser");
  write_opener(dir, "both/xdg-open");
  write_opener(dir, "xdg/xdg-open");
  dir.write_file("both/release", "");
  dir.write_file("xdg/release", "");
  scoped_env browser("VELLMORA_BROWSER", nullptr);
  {
    scoped_env path("PATH", (dir.file("none") + "::" + dir.file("both")).c_str());
    EXPECT_EQ(krel_http_fork("https://example.com/"), 1);
    ASSERT_TRUE(eventually([&] { return contains(dir.read_file("both/opener.log"), "done"); }));
    EXPECT_TRUE(contains(dir.read_file("both/opener.log"), "prog:chromium-browser\n"));
  }
  {
    scoped_env path("PATH", dir.file("xdg").c_str());
    EXPECT_EQ(krel_http_fork("https://example.com/"), 1);
    ASSERT_TRUE(eventually([&] { return contains(dir.read_file("xdg/opener.log"), "done"); }));
    EXPECT_TRUE(contains(dir.read_file("xdg/opener.log"), "prog:xdg-open\n"));
  }
  {
    report_recorder reports;
    scoped_env path("PATH", dir.file("none").c_str());
    EXPECT_EQ(krel_http_fork("https://example.com/"), 0);
    EXPECT_EQ(reports.count_text("krel_http_fork() - found no program to open links with."), 1u);
  }
  {
    // A name without a slash is looked up on PATH; a missing program cannot be run.
    scoped_env path("PATH", dir.file("xdg").c_str());
    scoped_env named("VELLMORA_BROWSER", "xdg-open");
    EXPECT_EQ(krel_http_fork("https://example.com/2"), 1);
    ASSERT_TRUE(eventually([&] { return contains(dir.read_file("xdg/opener.log"), "arg:https://example.com/2"); }));
    scoped_env missing("VELLMORA_BROWSER", dir.file("none/browser").c_str());
    EXPECT_EQ(krel_http_fork("https://example.com/"), 0);
  }
  EXPECT_TRUE(eventually(no_child_left));
}

}  // namespace
