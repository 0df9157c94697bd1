#pragma once
// One private runtime folder for every PulseAudio client of a test program. A client
// (the ALSA plug-in that PortAudio loads, pactl, a client program the test starts) keeps
// its runtime files where PULSE_RUNTIME_PATH says, else under XDG_RUNTIME_DIR, else in a
// new folder pulse-XXXXXXXXXXXX of the system's temporary directory, linked from its
// HOME: with the HOMEs of their own that tests give and no XDG_RUNTIME_DIR (as in CI),
// each client left an empty such folder behind. The test programs' mains call this
// first: it makes one folder under TMPDIR, points PULSE_RUNTIME_PATH at it for the
// program and everything it starts, and removes it when the program ends (not when a
// child forked from it does). A program started with such a folder already (by the GUI
// tests' launcher, which removes its folder however the program ends, or as the copy of
// itself that a death test runs) keeps that one. No sound server listens there: a
// client reaches only the server a test starts and names (own_sound_server.h), never the
// desktop's. Header only: both test mains and the benchmarks that start the client use
// it.

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline void give_sound_clients_a_private_runtime() {
  static std::string folder;
  static pid_t maker;
  const char *given = getenv("PULSE_RUNTIME_PATH");
  struct stat status;
  if (given && strstr(given, "/vellmora-sound-clients-") && stat(given, &status) == 0) return;
  const char *tmp = getenv("TMPDIR");
  // Named after the program, which a folder left by a killed one names.
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/vellmora-sound-clients-" + program_invocation_short_name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;
  folder = pattern;
  maker = getpid();
  setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
  atexit([] {
    if (getpid() != maker) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
}
