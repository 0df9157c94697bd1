#pragma once
// A PulseAudio daemon of a test's own (its own runtime directory and home; no
// configuration script, a null sink and a socket), made the default ALSA device of a
// client's home by its ALSA configuration file, so that the client's sound goes through
// PortAudio, ALSA and a real sound server as on a desktop. The test can stop the server
// (SIGSTOP) to make it hang. Ended when the scope ends.
//
// And a sound server that hangs from its first answer: a socket that accepts and never
// answers.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_directory.h"

// Points the default ALSA device of the client whose home is client_home at the
// PulseAudio server (a "unix:PATH" address).
void point_client_sound_at(const std::string &client_home, const std::string &server);

class own_sound_server {
 public:
  own_sound_server() = default;
  ~own_sound_server();
  own_sound_server(const own_sound_server &) = delete;
  own_sound_server &operator=(const own_sound_server &) = delete;

  // Starts the daemon in scratch and points the client of client_home at it.
  testing::AssertionResult start(scratch_directory &scratch, const std::string &client_home);
  std::string server() const { return "unix:" + socket; }

  // Whether a stream plays into the null sink now.
  bool has_stream() const;
  // Waits (30 s at most) until a client's stream plays into the server.
  testing::AssertionResult wait_for_stream() const;
  // The server stops answering (SIGSTOP), with its socket still there.
  testing::AssertionResult stop_answering();
  // A stopped server goes on (SIGCONT).
  testing::AssertionResult answer_again();
  // The client's stream plays into the null sink; then the server stops answering.
  testing::AssertionResult stop_while_played();
  // The server dies (SIGKILL: a crash, "pulseaudio -k", a desktop's sound restart);
  // its socket's file stays behind.
  testing::AssertionResult kill_server();
  // A new server on the same socket, with a null sink of the same name.
  testing::AssertionResult start_again();
  // The null sink's module unloaded while the server runs on: no sink is left (a USB
  // headset pulled out).
  testing::AssertionResult remove_sink();
  // Another null sink of the same name loaded.
  testing::AssertionResult load_sink();
  // What the null sink plays for about seconds seconds (its monitor, recorded into
  // path): interleaved stereo 16-bit samples at 44100 frames per second.
  std::vector<int16_t> record(const std::string &path, int seconds) const;

 private:
  program_result ask(std::vector<std::string> argv) const;
  // Starts the daemon on socket and waits until it answers.
  testing::AssertionResult launch();

  std::string runtime;
  // Set when runtime is a folder of /tmp of the server's own (own_sound_server.cpp).
  bool runtime_in_system_tmp = false;
  std::string home;

  pid_t pid = -1;
  std::string socket;
  std::string log;
};

// A unix socket where a sound server's would be, which accepts every connection and
// never answers (nor closes it).
class silent_sound_server {
 public:
  silent_sound_server() = default;
  ~silent_sound_server();
  silent_sound_server(const silent_sound_server &) = delete;
  silent_sound_server &operator=(const silent_sound_server &) = delete;

  // Listens in scratch and points the client of client_home at it.
  testing::AssertionResult start(scratch_directory &scratch, const std::string &client_home);
  std::string server() const { return "unix:" + socket; }
  // How many connections it has taken so far.
  int connections() const;

 private:
  int listener = -1;
  // The socket's folder; in /tmp when folder_in_system_tmp (own_sound_server.cpp).
  std::string folder;
  bool folder_in_system_tmp = false;
  std::string socket;
  std::thread acceptor;
  std::vector<int> accepted;
  mutable std::mutex lock;
};
