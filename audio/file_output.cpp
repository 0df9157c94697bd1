#include "audio/file_output.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <atomic>
#include <string>

#include "audio/audio_driver.h"
#include "audio/audio_object.h"
#include "audio/audio_output.h"
#include "runtime/report.h"
#include "runtime/thread.h"

namespace {

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_client_audio_playout);
}

class file_output_end final : public krel_audio_output_end {
 public:
  explicit file_output_end(const char *path) : path(path) {}
  ~file_output_end() override {
    if (file) stop();
  }

  int start() override {
    file = fopen(path.c_str(), "wb");
    if (!file) {
      report("Error in krel_audio_file_output::start(), unable to open the output file.", krel_log_sanity);
      return 0;
    }
    stopping.store(0);
    if (!krel_thread_create("krel_audio_file_output", run, this)) {
      fclose(file);
      file = nullptr;
      return 0;
    }
    return 1;
  }

  void stop() override {
    if (!file) return;
    stopping.store(1, std::memory_order_release);
    ended.block();
    if (fclose(file) != 0)
      report("Error in krel_audio_file_output::stop(), unable to write the output file.", krel_log_sanity);
    file = nullptr;
  }

 private:
  static void *run(void *data) {
    static_cast<file_output_end *>(data)->pace();
    return nullptr;
  }

  // One buffer per 100 ms of the monotonic clock; a late buffer is followed at once by
  // the next, so the long-run rate stays 44100 frames per second.
  void pace() {
    bool complete = false;
    bool write_failed = false;
    timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    while (!stopping.load(std::memory_order_acquire)) {
      if (!complete) {
        int result = krel_audio_mixer_callback(nullptr, samples, krel_audio_frames_per_buffer, nullptr, 0, nullptr);
        if (result == paContinue) {
          if (fwrite(samples, sizeof samples, 1, file) != 1 && !write_failed) {
            write_failed = true;
            report("Error in krel_audio_file_output, unable to write the output file.", krel_log_sanity);
          }
          fflush(file);
        } else {
          complete = true;
        }
      }
      due.tv_nsec += 100 * 1000 * 1000;
      if (due.tv_nsec >= 1000 * 1000 * 1000) {
        due.tv_nsec -= 1000 * 1000 * 1000;
        due.tv_sec += 1;
      }
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
      }
    }
    ended.unblock();
  }

  std::string path;
  int16_t samples[krel_audio_frames_per_buffer * 2];
  FILE *file = nullptr;
  std::atomic<int> stopping{0};
  krel_thread_blocker ended;
};

}  // namespace

krel_audio_output_end *krel_audio_file_output_create(const char *path) {
  return new file_output_end(path);
}
