#include "audio/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    if (fd >= 0) stop();
  }

  int start() override {
    // O_NONBLOCK: the open of a FIFO without a reader fails (ENXIO) instead of waiting
    // for one. The writes then wait on the end's thread as a sound card's would.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
      report(errno == ENXIO ? "Error in krel_audio_file_output::start(), the output is a FIFO that no program reads."
                            : "Error in krel_audio_file_output::start(), unable to open the output file.",
             krel_log_sanity);
      return 0;
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      report("Error in krel_audio_file_output::start(), unable to open the output file.", krel_log_sanity);
      close(fd);
      fd = -1;
      return 0;
    }
    stopping.store(0);
    if (!krel_thread_create("krel_audio_file_output", run, this)) {
      close(fd);
      fd = -1;
      return 0;
    }
    return 1;
  }

  void stop() override {
    if (fd < 0) return;
    stopping.store(1, std::memory_order_release);
    ended.block();
    if (close(fd) != 0 && errno != EINTR)
      report("Error in krel_audio_file_output::stop(), unable to write the output file.", krel_log_sanity);
    fd = -1;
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
        // A buffer mixed while the output was switched off is written all the same, as
        // a sound card plays it: its sound has left the mixer, and a stop that came
        // right after a piece's end would otherwise cut the piece's last 100 ms.
        const krel_audio_buffer_fill fill = krel_audio_fill_buffer(samples, krel_audio_frames_per_buffer);
        if (fill != krel_audio_buffer_none && !write_whole(samples, sizeof samples) && !write_failed) {
          write_failed = true;
          report("Error in krel_audio_file_output, unable to write the output file.", krel_log_sanity);
        }
        complete = fill != krel_audio_buffer_filled;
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

  // The whole buffer, a short write continued; false on a failed write.
  bool write_whole(const void *data, size_t size) {
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
      ssize_t written = write(fd, at, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      at += written;
      size -= (size_t)written;
    }
    return true;
  }

  std::string path;
  int16_t samples[krel_audio_frames_per_buffer * 2];
  int fd = -1;
  std::atomic<int> stopping{0};
  krel_thread_blocker ended;
};

}  // namespace

krel_audio_output_end *krel_audio_file_output_create(const char *path) {
  return new file_output_end(path);
}
