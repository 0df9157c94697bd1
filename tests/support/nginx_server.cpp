/*
 * Writes an nginx configuration into the scratch directory, runs nginx on it as a child process
 * and waits until a loopback connection succeeds. The constructor does this work in order and ends
 * with either up set or a reason in failure, which ready() turns into a test result. The
 * destructor ends the child only while pid still names one.
 */
#include "support/nginx_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/installed_program.h"
#include "support/run_program.h"

namespace {

// A file that is absent or can't be read gives the same answer as an empty one, since no text
// comes out of the stream.
std::string error_log(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str().empty() ? "(its error log is empty)" : "its error log:\n" + text.str();
}

// A path as one quoted word of nginx's configuration: the scratch directory's path may
// hold blanks, quotes or a semicolon.
std::string quoted(const std::string &path) {
  std::string word = "\"";
  for (char c : path) {
    // A path a"b becomes "a\"b", so that the quote inside it does not end the word early.
    if (c == '"' || c == '\\') word += '\\';
    word += c;
  }
  return word + "\"";
}

}  // namespace

nginx_server::nginx_server(const std::string &root) {
  if (installed_program("nginx").empty()) {
    failure = not_installed("nginx");
    return;
  }
  listening_port = free_loopback_port();
  for (const char *sub : {"www/chunked", "nginx-tmp"}) std::filesystem::create_directories(root + "/" + sub);
  const std::string temp = quoted(root + "/nginx-tmp");
  // With daemon and master_process off, nginx serves from the forked process itself, so pid is the
  // server that waitpid watches and SIGTERM ends.
  std::string conf = "daemon off; master_process off; worker_processes 1; pid " + quoted(root + "/nginx.pid") +
                     "; error_log " + quoted(root + "/nginx-error.log") +
                     "; events { worker_connections 64; } http { access_log off; sendfile on; "
                     "client_body_temp_path " +
                     temp + "; proxy_temp_path " + temp + "; fastcgi_temp_path " + temp + "; uwsgi_temp_path " + temp +
                     "; scgi_temp_path " + temp + "; server { listen 127.0.0.1:" + std::to_string(listening_port) +
                     "; root " + quoted(root + "/www") +
                     "; location /chunked/ { ssi on; ssi_types *; } location /slow/ { limit_rate 1m; } } }";
  std::string conf_file = root + "/nginx.conf";
  std::ofstream(conf_file) << conf;
  const prepared_program nginx({"nginx", "-p", root, "-c", conf_file});
  const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid = fork();
  if (pid == 0) exec_program(nginx, no_input, 2);
  if (no_input >= 0) close(no_input);
  // The server's start-up, not a time-out under test: 30 s, or until it ends.
  for (int i = 0; i < 1200 && !up; i++) {
    int status = 0;
    // WNOHANG makes this return 0 while nginx runs. Once it has been reaped, pid goes back to -1,
    // so that the destructor does not signal a number the system may have given away.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      failure = "nginx ended as it started (" +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                "; what it wrote is above); " + error_log(root + "/nginx-error.log");
      return;
    }
    int fd = connect_loopback(listening_port);
    if (fd >= 0) {
      close(fd);
      up = true;
    } else {
      // 1200 rounds of 25 ms make up the 30 s.
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  if (!up)
    failure = "nginx did not listen on port " + std::to_string(listening_port) + " within 30 s; " +
              error_log(root + "/nginx-error.log");
}

nginx_server::~nginx_server() {
  // The test for a positive pid matters: kill with -1 would signal every process this user may
  // signal.
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

testing::AssertionResult nginx_server::ready() const {
  if (up) return testing::AssertionSuccess();
  return testing::AssertionFailure() << failure;
}
