// What ALSA and JACK say while PortAudio probes them goes into the program's log, each
// line in the library's own words, and nothing reaches standard output or standard
// error. The libraries are asked for what is not there (a device of no name, a JACK
// server that does not run), as on a machine without a sound card. Each case runs in a
// child process, whose log and standard streams the parent reads.

#include "audio/sound_library_messages.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_directory.h"

namespace {

struct library_case {
  const char *name;
  std::function<void()> ask;
  std::vector<std::string> logged;
};

const library_case cases[] = {
    {"ALSA, a device of no name",
     [] {
       snd_pcm_t *pcm = nullptr;
       if (snd_pcm_open(&pcm, "vellmora_no_such_device", SND_PCM_STREAM_PLAYBACK, 0) == 0) snd_pcm_close(pcm);
     },
     {"ALSA lib ", "Unknown PCM vellmora_no_such_device\n"}},
    {"JACK, no server",
     [] {
       // A server name of this run alone: no server of that name runs.
       setenv("JACK_DEFAULT_SERVER", ("vellmora-test-" + std::to_string(getpid())).c_str(), 1);
       jack_status_t status;
       jack_client_t *client = jack_client_open("vellmora-test", JackNoStartServer, &status);
       if (client) jack_client_close(client);
     },
     {"Cannot connect to server"}},
};

TEST(sound_library_messages, go_into_the_log_in_the_librarys_words) {
  for (const library_case &c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    const std::string streams = dir.file("streams");
    child_outcome outcome = run_in_child([&] {
      const int fd = open(streams.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      krel_audio_route_library_messages();
      c.ask();
      fflush(nullptr);
      _exit(0);
    });
    EXPECT_EQ(outcome.signal_number, 0);
    EXPECT_EQ(outcome.exit_status, 0);
    for (const std::string &piece : c.logged) EXPECT_NE(outcome.log.find(piece), std::string::npos) << outcome.log;
    EXPECT_EQ(dir.read_file("streams"), "");
  }
}

}  // namespace
