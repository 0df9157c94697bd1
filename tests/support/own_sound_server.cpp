/*
 * Gives a test its own sound server: either a PulseAudio daemon steered with signals and pactl, or
 * a bare Unix socket that accepts connections and stays silent. Each start picks a folder for the
 * socket, brings the server up and only then writes the client's .asoundrc with its address. The
 * daemon's socket path stays the same over a restart, so that file remains valid. For the bare
 * socket, a thread collects the connections under a mutex until the destructor shuts the listener
 * down.
 */
#include "support/own_sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/installed_program.h"

namespace {

// Polls check every 20 ms for at most limit -> whether it held.
template <typename Check>
bool eventually(Check check, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the deadline, so that a condition that came true during the final sleep
  // still counts.
  return check();
}

// A file that can't be opened reads as empty text.
std::string file_text(const std::string &path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A sound client splits its server's address at white space (a list of servers to try):
// a socket under a TMPDIR whose path holds a blank could not be named. Such a server
// keeps its socket's folder in /tmp instead (*in_system_tmp set), which its owner
// removes; otherwise the folder is scratch's name.
testing::AssertionResult make_socket_folder(scratch_directory &scratch, const std::string &name, std::string *folder,
                                            bool *in_system_tmp) {
  *folder = scratch.file(name);
  *in_system_tmp = folder->find_first_of(" \t\n\v\f\r") != std::string::npos;
  if (!*in_system_tmp) {
    mkdir(folder->c_str(), 0700);
    return testing::AssertionSuccess();
  }
  // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
  // string literal.
  char made[] = "/tmp/vellmora-sound-server-XXXXXX";
  if (!mkdtemp(made)) return testing::AssertionFailure() << "mkdtemp in /tmp: " << strerror(errno);
  *folder = made;
  return testing::AssertionSuccess();
}

// A folder inside scratch is left to its owner. The error code keeps remove_all from throwing on a
// file system error, as this runs in destructors.
void remove_socket_folder(const std::string &folder, bool in_system_tmp) {
  if (!in_system_tmp) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

// Replaces an .asoundrc already in that home. The "!" makes ALSA drop its earlier definition of
// default instead of merging the two.
void point_client_sound_at(const std::string &client_home, const std::string &server) {
  std::ofstream(client_home + "/.asoundrc") << "pcm.!default { type pulse server \"" << server << "\" }\n"
                                            << "ctl.!default { type pulse server \"" << server << "\" }\n";
}

own_sound_server::~own_sound_server() {
  if (pid > 0) {
    // SIGKILL also ends a daemon halted by stop_answering(); a SIGTERM would stay pending until it
    // was continued.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  remove_socket_folder(runtime, runtime_in_system_tmp);
}

// launch() reads runtime, home, socket and log, so all four are set before it. The client is
// pointed at the server only once that answers.
testing::AssertionResult own_sound_server::start(scratch_directory &scratch, const std::string &client_home) {
  testing::AssertionResult made = make_socket_folder(scratch, "pulse-runtime", &runtime, &runtime_in_system_tmp);
  if (!made) return made;
  home = scratch.file("pulse-home");
  mkdir(home.c_str(), 0700);
  socket = runtime + "/native";
  log = scratch.file("pulse.log");
  testing::AssertionResult launched = launch();
  if (!launched) return launched;
  point_client_sound_at(client_home, server());
  return testing::AssertionSuccess();
}

testing::AssertionResult own_sound_server::launch() {
  // auth-anonymous=1 admits clients without the daemon's cookie, which lies in another home than
  // theirs.
  const std::string socket_module = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
  // Its environment is set by env, so that the forked child only opens its log and runs
  // it (installed_program.h). The runtime folder is not the one of the test program's
  // clients (sound_client_runtime.h). Run as root here: a per-user daemon warns and goes
  // on.
  const prepared_program daemon({"env", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
                                 "HOME=" + home, "pulseaudio", "-n", "--daemonize=no", "--system=false",
                                 "--exit-idle-time=-1", "--use-pid-file=false", "--log-target=stderr", "-L",
                                 "module-null-sink sink_name=silent", "-L", socket_module});
  pid = fork();
  if (pid == 0) {
    // O_APPEND keeps the log of a killed server when start_again() runs a new one on the same
    // file.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, 1);
    dup2(out, 2);
    exec_prepared(daemon);
  }
  if (pid < 0) return testing::AssertionFailure() << "fork";
  // An answer to pactl shows that the socket exists and the daemon serves it, which the fork alone
  // would not. On failure pid stays set, and the destructor ends the child.
  if (!eventually([&] { return ask({"pactl", "info"}).status == 0; })) {
    return testing::AssertionFailure() << "the sound server did not come up: " << file_text(log);
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult own_sound_server::kill_server() {
  if (pid <= 0 || kill(pid, SIGKILL) != 0) return testing::AssertionFailure() << "the sound server is gone";
  waitpid(pid, nullptr, 0);
  // The child has been reaped, so neither the destructor nor a second call may signal this number.
  pid = -1;
  return testing::AssertionSuccess();
}

// Call it after kill_server(): launch() overwrites pid, and a daemon still running would then have
// nobody to end it.
testing::AssertionResult own_sound_server::start_again() {
  return launch();
}

testing::AssertionResult own_sound_server::remove_sink() {
  const program_result modules = ask({"pactl", "list", "short", "modules"});
  // Lines of "index<TAB>name<TAB>arguments".
  std::istringstream lines(modules.output);
  std::string line;
  std::string index;
  while (std::getline(lines, line)) {
    // The tabs on both sides make the name match as a whole field. A line
    // "1<TAB>module-null-sink<TAB>sink_name=silent" gives index "1"; with several such lines the
    // last one wins.
    if (line.find("\tmodule-null-sink\t") != std::string::npos) index = line.substr(0, line.find('\t'));
  }
  if (modules.status != 0 || index.empty()) return testing::AssertionFailure() << "no null sink: " << modules.output;
  const program_result unloaded = ask({"pactl", "unload-module", index});
  if (unloaded.status != 0) return testing::AssertionFailure() << "unload-module " << index << ": " << unloaded.output;
  return testing::AssertionSuccess();
}

// The name has to stay "silent", because record() listens to silent.monitor.
testing::AssertionResult own_sound_server::load_sink() {
  const program_result loaded = ask({"pactl", "load-module", "module-null-sink", "sink_name=silent"});
  if (loaded.status != 0) return testing::AssertionFailure() << "load-module: " << loaded.output;
  return testing::AssertionSuccess();
}

// pactl prints one line for each stream, so empty output means none. A failing pactl also counts
// as no stream.
bool own_sound_server::has_stream() const {
  program_result inputs = ask({"pactl", "list", "short", "sink-inputs"});
  return inputs.status == 0 && !inputs.output.empty();
}

testing::AssertionResult own_sound_server::wait_for_stream() const {
  if (eventually([&] { return has_stream(); })) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no stream plays into the sound server: " << file_text(log);
}

// The kernel still queues connections on the socket of a stopped process, so a client hangs
// instead of being refused. Methods that go through ask() get no answer either until
// answer_again().
testing::AssertionResult own_sound_server::stop_answering() {
  if (kill(pid, SIGSTOP) != 0) return testing::AssertionFailure() << "the sound server is gone";
  return testing::AssertionSuccess();
}

testing::AssertionResult own_sound_server::answer_again() {
  if (kill(pid, SIGCONT) != 0) return testing::AssertionFailure() << "the sound server is gone";
  return testing::AssertionSuccess();
}

testing::AssertionResult own_sound_server::stop_while_played() {
  // The stream has to be awaited first, as a stopped server could not tell pactl about it.
  testing::AssertionResult played = wait_for_stream();
  if (!played) return played;
  return stop_answering();
}

std::vector<int16_t> own_sound_server::record(const std::string &path, int seconds) const {
  // parec records until it is ended, so timeout stops it after the given seconds; its exit status
  // therefore says nothing about success and is not looked at.
  ask({"timeout", std::to_string(seconds), "parec", "--device=silent.monitor", "--raw", "--format=s16le",
       "--rate=44100", "--channels=2", "--latency-msec=50", path});
  const std::string bytes = file_text(path);
  // Two bytes make a sample and an odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<int16_t> samples(bytes.size() / 2);
  // The low byte comes first: 0x34 0x12 gives 0x1234, and 0xff 0xff gives -1. Without the uint8_t
  // casts a low byte of 0x80 or more could be sign-extended and overwrite the high byte.
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = (int16_t)(uint16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
  return samples;
}

program_result own_sound_server::ask(std::vector<std::string> argv) const {
  // Set through env, the address reaches this one command and leaves the test program's own
  // environment alone.
  argv.insert(argv.begin(), {"env", "PULSE_SERVER=" + server()});
  return run_program(argv);
}

silent_sound_server::~silent_sound_server() {
  // The order matters. shutdown makes the blocked accept4 fail, which ends the thread; the join
  // waits for that; only then is the descriptor closed, so its number can't be reused under the
  // thread. After the join, accepted needs no lock.
  if (listener >= 0) shutdown(listener, SHUT_RDWR);
  if (acceptor.joinable()) acceptor.join();
  if (listener >= 0) close(listener);
  for (int fd : accepted) close(fd);
  remove_socket_folder(folder, folder_in_system_tmp);
}

testing::AssertionResult silent_sound_server::start(scratch_directory &scratch, const std::string &client_home) {
  testing::AssertionResult made = make_socket_folder(scratch, "silent-sound-server", &folder, &folder_in_system_tmp);
  if (!made) return made;
  socket = folder + "/socket";
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The terminating zero has to fit too: with the 108 bytes Linux has here, 107 characters are the
  // longest path.
  if (socket.size() >= sizeof address.sun_path) return testing::AssertionFailure() << "path too long: " << socket;
  memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
  // The :: is needed because the member socket hides the system call.
  listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    return testing::AssertionFailure() << "listen on " << socket << ": " << strerror(errno);
  }
  acceptor = std::thread([this] {
    for (;;) {
      const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Taken only after accept4 has returned, so connections() never waits for a client to
      // arrive. The descriptor stays open until the destructor, so that the client sees silence
      // and not a closed connection.
      std::lock_guard<std::mutex> guard(lock);
      accepted.push_back(connection);
    }
  });
  point_client_sound_at(client_home, server());
  return testing::AssertionSuccess();
}

int silent_sound_server::connections() const {
  std::lock_guard<std::mutex> guard(lock);
  return (int)accepted.size();
}
