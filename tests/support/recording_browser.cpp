/*
 * Points the browser variable at a shell script in the test's scratch directory and lets the test
 * wait for what the script logged. SetUp keeps the old value for TearDown, and opened() polls the
 * log.
 */
#include "support/recording_browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

void recording_browser_test::SetUp() {
  std::string path =
      dir.write_file("opener",
                     "#!/bin/sh\n"
                     "PATH=/usr/bin:/bin\n"
                     "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\" >> \"$(dirname \"$0\")/opener.log\"; "
                     "done\n");
  chmod(path.c_str(), 0755);
  const char *old = getenv("VELLMORA_BROWSER");
  // Unset and empty are kept apart, so TearDown removes a variable that was not there before.
  had_browser = old != nullptr;
  if (had_browser) old_browser = old;
  setenv("VELLMORA_BROWSER", path.c_str(), 1);
}

void recording_browser_test::TearDown() {
  if (had_browser)
    setenv("VELLMORA_BROWSER", old_browser.c_str(), 1);
  else
    unsetenv("VELLMORA_BROWSER");
}

std::string recording_browser_test::opened(size_t lines) {
  std::string log;
  for (int i = 0; i < 1000; i++) {
    log = dir.read_file("opener.log");
    size_t count = 0;
    for (char c : log) count += c == '\n';
    if (count >= lines) break;
    usleep(10000);
  }
  // When the tries run out, the log comes back as it stands, perhaps with fewer lines than asked
  // for.
  return log;
}
