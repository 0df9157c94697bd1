#pragma once
// A test peer program (a python3 script, say) that listens on 127.0.0.1 on a port the
// system picks and names it in a line "PORT <n>" on its standard output (or another
// text before the number, for programs such as openssl s_server). Started with an
// argument vector, no shell; ended when the scope ends.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class peer_program {
 public:
  peer_program() = default;
  // port_marker: the text just before the port number in its line (empty: a program
  // that names no port, which start does not wait for); start_limit: how long start
  // waits for that line.
  peer_program(std::string port_marker, std::chrono::seconds start_limit)
      : port_marker(std::move(port_marker)), start_limit(start_limit) {}
  ~peer_program();
  peer_program(const peer_program &) = delete;
  peer_program &operator=(const peer_program &) = delete;

  // Starts argv (argv[0] looked up on PATH) and waits (30 seconds unless the
  // constructor said otherwise) for its port line. false when it did not come up;
  // output() then says why.
  bool start(const std::vector<std::string> &argv);
  int port() const { return listening_port; }
  // The running program's process id, -1 when none runs.
  pid_t process_id() const { return pid; }
  const std::string &output() const { return written; }
  // Waits (at most 90 seconds) for the program to end by itself -> its exit status,
  // or -1 when it had to be killed.
  int wait();
  // Reads the program's output while it runs until text appears in it (at most 90
  // seconds) -> whether it did. A line the program writes as it reacts to a peer may
  // come after the peer has seen the effect.
  bool wait_for_output(const std::string &text);
  // As wait_for_output, for text written at or after offset in output().
  bool wait_for_output_after(size_t offset, const std::string &text);
  // Takes what the program has written so far, without waiting -> whether text is in
  // its output: for a test that keeps its own loop running meanwhile.
  bool has_written(const std::string &text);
  // Ends the program (SIGTERM) and collects its output.
  void stop();

 private:
  void collect_output();
  // Reads the program's output until done() holds, at most limit -> done().
  bool read_until(std::chrono::seconds limit, const std::function<bool()> &done);
  int port_in(const std::string &text) const;

  std::string port_marker = "PORT ";
  std::chrono::seconds start_limit{30};
  pid_t pid = -1;
  int output_fd = -1;
  int listening_port = 0;
  std::string written;
};

// The path of a file under tests/fixtures.
std::string fixture_path(const std::string &name);
