// A 256 MiB file downloaded from nginx over loopback, once with our downloader (file
// mode, as the updater fetches a sound file) and once with `curl -o`, in the same
// benchmark iteration; the iterations alternate which of the pair goes first. Reports
// both rates and their ratio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "net/http_downloader.h"
#include "runtime/report.h"
#include "support/nginx_server.h"

// The site object writes the served file and starts the server before the timed loop, and lives
// until the benchmark function returns. The two download helpers work alike: each adds its own
// wall-clock time to a running sum and returns whether it succeeded. The counters come from those
// sums, since the benchmark's own timer covers both transfers and the checks together.
extern char **environ;

namespace {

constexpr int64_t file_bytes = 256ll << 20;

int quiet_report(const char *, uint32_t, int32_t) {
  return 0;
}

// Takes argv by value because posix_spawnp wants mutable pointers; they point into these strings,
// which outlive the call. Returns -1 when the program cannot be started, otherwise a child that
// the caller must wait for.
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

// nginx in a scratch directory serving one 256 MiB file.
struct nginx_site {
  nginx_site() {
    char pattern[] = "/tmp/vellmora-bench-XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/www");
    {
      // The inner scope closes the stream, so the whole file is written out before the server
      // starts.
      std::ofstream out(root + "/www/big.bin", std::ios::binary);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 131 % 251);
      for (int64_t i = 0; i < file_bytes / (1 << 20); i++) out.write(block.data(), (std::streamsize)block.size());
    }
    server.emplace(root);
  }
  ~nginx_site() {
    // Members are destroyed only after this body, so the server is ended explicitly before its
    // directory is removed.
    server.reset();
    std::filesystem::remove_all(root);
  }
  bool ready() const { return server->ready(); }
  int port() const { return server->port(); }
  std::string root;
  std::optional<nginx_server> server;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Adds the download's time to seconds; false when it failed.
bool download_ours(int port, const std::string &path, double &seconds) {
  // Construction and connection set-up count towards the time; the downloader's destruction does
  // not.
  auto start = std::chrono::steady_clock::now();
  krel_http_downloader downloader;
  downloader.set_connection("127.0.0.1", port, 0);
  bool done = downloader.download("127.0.0.1", "/big.bin", path.c_str());
  seconds += seconds_since(start);
  return done;
}

bool download_with_curl(const std::string &url, const std::string &path, double &seconds) {
  auto start = std::chrono::steady_clock::now();
  pid_t curl = spawn({"curl", "-s", "-o", path, url});
  int status = 0;
  // The time includes starting curl and its exit. After a failed spawn status stays 0, which reads
  // as a clean exit, hence the second test of curl below.
  if (curl > 0) waitpid(curl, &status, 0);
  seconds += seconds_since(start);
  return curl > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void download_256_mib(benchmark::State &state) {
  krel_set_notify_hook(quiet_report);
  nginx_site site;
  if (!site.ready()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  std::string ours = site.root + "/ours.bin", theirs = site.root + "/curl.bin";
  std::string url = "http://127.0.0.1:" + std::to_string(site.port()) + "/big.bin";
  double our_seconds = 0, curl_seconds = 0;
  int64_t iteration = 0;
  for (auto _ : state) {
    bool ours_first = iteration++ % 2 == 0;
    for (int turn = 0; turn < 2; turn++) {
      // Iteration 0 has ours_first true: turn 0 is ours, turn 1 curl. In iteration 1 it is false,
      // so turn 0 is curl and turn 1 ours.
      bool failed = (turn == 0) == ours_first ? !download_ours(site.port(), ours, our_seconds)
                                              : !download_with_curl(url, theirs, curl_seconds);
      if (failed) {
        state.SkipWithError("a download failed");
        break;
      }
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
  // Decimal megabytes: 4 iterations move about 1073.7 MB, so 2 summed seconds give about 537 MB/s.
  state.counters["ours_MB/s"] = n * (double)file_bytes / our_seconds / 1e6;
  state.counters["curl_MB/s"] = n * (double)file_bytes / curl_seconds / 1e6;
  // Both sides move the same bytes, so the rates' ratio reduces to inverted times; above 1 means
  // ours was faster.
  state.counters["ours/curl"] = curl_seconds / our_seconds;
  krel_set_notify_hook(nullptr);
}

BENCHMARK(download_256_mib)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
