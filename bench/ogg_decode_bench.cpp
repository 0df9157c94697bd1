// Whole-file Ogg Vorbis decoding, the engine's against oggdec's, as rates.
//
// A 300-second stereo file (q5, 44100 Hz) is decoded whole by the engine
// (krel_oggdec_buffer, the path every sound effect takes) and by oggdec writing raw
// samples to /dev/null. oggdec is a program: its start-up (process, libraries, headers)
// is taken out by timing it on a tiny file of the same kind in the same round, so its
// figure is its decoding rate. Rounds alternate which of the pair runs first; the
// engine's first decode in this process is reported apart from the warm rounds, with
// the page faults each decode took.
//
// Usage: ogg_decode_bench [rounds] [seconds of audio]; it is the one benchmark
// "ogg_decode_bench" to --benchmark_filter, and its other options (--...) are passed
// over, so scripts/bench runs it like the other benchmarks (harness_arguments.h). Its
// Ogg files are made in a directory of its own under $TMPDIR (or /tmp), removed at the
// end.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/oggdec_buffer.h"
#include "bench/harness_arguments.h"
#include "support/run_program.h"

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The run's own directory, so that two runs (or another user's) never share a file.
std::string work_directory;

void remove_work_directory() {
  if (!work_directory.empty()) run_program({"rm", "-rf", work_directory});
}

std::string make_ogg(const std::string &name, double seconds) {
  std::string wav = work_directory + "/" + name + ".wav";
  std::string ogg = work_directory + "/" + name + ".ogg";
  run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", std::to_string(seconds), "pinknoise",
               "vol", "0.5"});
  run_program({"oggenc", "-Q", "-q", "5", "-o", ogg, wav});
  std::remove(wav.c_str());
  return ogg;
}

long minor_faults(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_minflt;
}

struct timing {
  double seconds;
  long faults;
};

timing decode_ours(const std::string &path) {
  long faults = minor_faults(RUSAGE_SELF);
  double start = now_seconds();
  krel_oggdec_buffer holder;
  if (holder.decode_from_file(path.c_str(), (int64_t)1 << 31) != krel_oggdec_buffer::decoded) {
    std::fprintf(stderr, "the engine could not decode %s\n", path.c_str());
    std::exit(1);
  }
  double took = now_seconds() - start;
  return {took, minor_faults(RUSAGE_SELF) - faults};
}

timing decode_oggdec(const std::string &path) {
  long faults = minor_faults(RUSAGE_CHILDREN);
  double start = now_seconds();
  program_result result = run_program({"oggdec", "-Q", "-R", "-o", "/dev/null", path});
  double took = now_seconds() - start;
  if (result.status != 0) {
    std::fprintf(stderr, "oggdec failed on %s: %s\n", path.c_str(), result.output.c_str());
    std::exit(1);
  }
  return {took, minor_faults(RUSAGE_CHILDREN) - faults};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double load_average() {
  double load = 0;
  if (FILE *file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  return load;
}

}  // namespace

int main(int argc, char **argv) {
  harness_arguments arguments = read_harness_arguments(argc, argv, "ogg_decode_bench");
  if (!arguments.selected) return 0;
  const std::vector<std::string> &numbers = arguments.own;
  int rounds = numbers.size() > 0 ? std::max(1, std::atoi(numbers[0].c_str())) : 7;
  double seconds = numbers.size() > 1 ? std::max(1.0, std::atof(numbers[1].c_str())) : 300.0;
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ogg_decode_bench.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror(pattern.c_str());
    return 1;
  }
  work_directory = pattern;
  std::atexit(remove_work_directory);
  std::string long_file = make_ogg("long", seconds);
  std::string tiny_file = make_ogg("tiny", 0.05);
  std::printf("load average at start %.2f; %d rounds, %.0f s of stereo audio\n", load_average(), rounds, seconds);

  // The engine's first decode in this process: nothing of it is warm yet.
  timing first = decode_ours(long_file);
  timing first_oggdec = decode_oggdec(long_file);
  timing first_start = decode_oggdec(tiny_file);
  double first_ratio = (first_oggdec.seconds - first_start.seconds) / first.seconds;
  std::printf("first pass: engine %.1f ms (%ld page faults), oggdec %.1f ms less start-up %.1f ms; rate ratio %.2f\n",
              first.seconds * 1e3, first.faults, first_oggdec.seconds * 1e3, first_start.seconds * 1e3, first_ratio);

  std::vector<double> ours, theirs, starts, ratios;
  long our_faults = 0, their_faults = 0;
  for (int round = 0; round < rounds; round++) {
    timing engine{}, oggdec{};
    if (round % 2 == 0) {
      engine = decode_ours(long_file);
      oggdec = decode_oggdec(long_file);
    } else {
      oggdec = decode_oggdec(long_file);
      engine = decode_ours(long_file);
    }
    double start = decode_oggdec(tiny_file).seconds;
    ours.push_back(engine.seconds);
    theirs.push_back(oggdec.seconds);
    starts.push_back(start);
    ratios.push_back((oggdec.seconds - start) / engine.seconds);
    our_faults = engine.faults;
    their_faults = oggdec.faults;
    std::printf("round %d (%s first): engine %.1f ms, oggdec %.1f ms, its start-up %.1f ms, rate ratio %.2f\n", round,
                round % 2 == 0 ? "engine" : "oggdec", engine.seconds * 1e3, oggdec.seconds * 1e3, start * 1e3,
                ratios.back());
  }
  double audio_bytes = seconds * 44100 * 4;
  std::printf(
      "warm medians: engine %.1f ms (%.0f MB/s of samples, %ld page faults), oggdec %.1f ms less start-up "
      "%.1f ms (%ld page faults); engine rate / oggdec rate %.2f (min %.2f, max %.2f); load average %.2f\n",
      median(ours) * 1e3, audio_bytes / median(ours) / 1e6, our_faults, median(theirs) * 1e3, median(starts) * 1e3,
      their_faults, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), load_average());
  return 0;
}
