// A 256 MiB file downloaded from nginx over loopback, once with our downloader (file
// mode, as the updater fetches a sound file) and once with `curl -o`, in the same
// benchmark iteration. Reports both rates and their ratio.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/http_downloader.h"
#include "runtime/report.h"

extern char **environ;

namespace {

constexpr int64_t file_bytes = 256ll << 20;

int quiet_report(const char *, uint32_t, int32_t) {
  return 0;
}

pid_t spawn(std::vector<std::string> argv) {
  std::vector<char *> pointers;
  for (std::string &a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, (sockaddr *)&address, sizeof address) == 0 && getsockname(fd, (sockaddr *)&address, &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool up = connect(fd, (sockaddr *)&address, sizeof address) == 0;
  close(fd);
  return up;
}

// nginx in a scratch directory serving one 256 MiB file.
struct nginx_site {
  nginx_site() {
    char pattern[] = "/tmp/vellmora-bench-XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/www");
    std::filesystem::create_directories(root + "/tmp");
    {
      std::ofstream out(root + "/www/big.bin", std::ios::binary);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 131 % 251);
      for (int64_t i = 0; i < file_bytes / (1 << 20); i++) out.write(block.data(), (std::streamsize)block.size());
    }
    port = free_port();
    std::string temp = root + "/tmp";
    std::ofstream(root + "/nginx.conf")
        << "daemon off; master_process off; worker_processes 1; pid " << root << "/nginx.pid; error_log " << root
        << "/error.log; events { worker_connections 16; } http { access_log off; sendfile on; client_body_temp_path "
        << temp << "; proxy_temp_path " << temp << "; fastcgi_temp_path " << temp << "; uwsgi_temp_path " << temp
        << "; scgi_temp_path " << temp << "; server { listen 127.0.0.1:" << port << "; root " << root << "/www; } }";
    pid = spawn({"nginx", "-p", root, "-c", root + "/nginx.conf"});
    for (int i = 0; i < 400 && !listening(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~nginx_site() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(root);
  }
  std::string root;
  int port = 0;
  pid_t pid = -1;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void download_256_mib(benchmark::State &state) {
  krel_set_notify_hook(quiet_report);
  nginx_site site;
  if (!listening(site.port)) {
    state.SkipWithError("nginx did not start");
    return;
  }
  std::string ours = site.root + "/ours.bin", theirs = site.root + "/curl.bin";
  std::string url = "http://127.0.0.1:" + std::to_string(site.port) + "/big.bin";
  double our_seconds = 0, curl_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    krel_http_downloader downloader;
    downloader.set_connection("127.0.0.1", site.port, 0);
    if (!downloader.download("127.0.0.1", "/big.bin", ours.c_str())) {
      state.SkipWithError("download failed");
      break;
    }
    our_seconds += seconds_since(start);

    start = std::chrono::steady_clock::now();
    pid_t curl = spawn({"curl", "-s", "-o", theirs, url});
    int status = 0;
    waitpid(curl, &status, 0);
    curl_seconds += seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    struct stat a {
    }, b{};
    if (stat(ours.c_str(), &a) != 0 || stat(theirs.c_str(), &b) != 0 || a.st_size != file_bytes ||
        b.st_size != file_bytes) {
      state.SkipWithError("wrong size");
      break;
    }
    unlink(ours.c_str());
    unlink(theirs.c_str());
  }
  double n = (double)state.iterations();
  state.counters["ours_MB/s"] = n * (double)file_bytes / our_seconds / 1e6;
  state.counters["curl_MB/s"] = n * (double)file_bytes / curl_seconds / 1e6;
  state.counters["ours/curl"] = curl_seconds / our_seconds;
  krel_set_notify_hook(nullptr);
}

BENCHMARK(download_256_mib)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
