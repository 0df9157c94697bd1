#pragma once
// Keeps the sound pack on disk in line with the game's web host. A background thread
// waits a few seconds after start-up, then runs one file-updater pass (net/file_updater.h)
// over the sound-pack directory under that directory's lock file, and repeats every six
// hours after a successful pass, every ten minutes after a failed or skipped one. The
// thread only writes files: sounds already loaded or playing are not touched, and new
// files are found the next time a sound or music file is looked up.
//
// Threads: configure and start on the main thread; the configuration is fixed once the
// thread runs. The thread's waits follow the runtime's monotonic clock (clock.h), so a
// test clock drives the intervals; request_stop (and wake, for a clock moved by a test)
// end a wait at once. Once started, the updater belongs to its thread: after
// request_stop the owner forgets the pointer, and the thread deletes the updater when
// it ends. An updater that was never started is deleted by its owner.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// What a test learns of the thread's work; called on the updater's thread.
class krel_soundpack_updater_observer {
 public:
  virtual ~krel_soundpack_updater_observer() = default;
  // After each round: result 1 for a successful pass, 0 for a failed one, -1 when no
  // pass ran (no directory, or another process holds the lock); then the seconds the
  // thread waits before the next round.
  virtual void round_done(int result, int32_t next_wait_seconds) = 0;
  // The thread is about to delete the updater and end.
  virtual void ended() = 0;
};

class krel_soundpack_updater {
 public:
  krel_soundpack_updater() = default;
  ~krel_soundpack_updater();
  krel_soundpack_updater(const krel_soundpack_updater &) = delete;
  krel_soundpack_updater &operator=(const krel_soundpack_updater &) = delete;

  // The sound-pack directory (a "/" is added when missing); 1 or 0 (reported).
  int set_local_soundpack_path(const char *path);
  // The web host, the remote directory (a leading "/" is added when missing) and the
  // remote manifest's file name; 1 or 0 (reported).
  int set_remote_host_parameters(const char *host, const char *remote_root, const char *manifest_name);
  void set_verbosity(int32_t value) { verbosity = value; }
  // Before start only.
  void set_observer(krel_soundpack_updater_observer *value) { observer = value; }

  // Starts the thread "soundpack updater"; 1, or 0 (reported) when it already runs, the
  // local directory or the remote parameters are not set, or the thread could not be
  // made.
  int start();
  // Asks the thread to end at its next check; ends a wait at once. The caller must not
  // touch the updater afterwards when it was started.
  void request_stop();
  // Makes a waiting thread read the clock again now.
  void wake();

  int is_running() const { return running.load(); }
  const char *get_local_directory() const { return local_directory; }
  const char *get_host() const { return host; }
  const char *get_remote_root() const { return remote_root; }
  const char *get_manifest_name() const { return manifest_name; }
  // The monotonic time (microseconds, clock.h) the thread waits for; 0 while it does
  // not wait.
  int64_t waiting_until() const { return wait_due.load(); }
  // The monotonic time a waiting thread read last; a test that moved the clock and
  // woke the thread knows it has seen the new time once this reaches it.
  int64_t last_clock_read() const { return clock_read.load(); }

  // Fixed intervals of the thread.
  static constexpr int32_t initial_delay_ms = 5000;
  static constexpr int32_t retry_interval_seconds = 600;
  static constexpr int32_t success_interval_seconds = 21600;

 private:
  static void *thread_main(void *data);
  void run();
  // One round: directory, lock, pass. The result as round_done has it.
  int round();
  // One file-updater pass over directory d under the lock the round holds; 1 success, 0
  // failure (refused_entries then holds the remote lines refused for their names, and
  // unresolved_host the web host whose name did not resolve, when that was the cause).
  int update_pass(const char *d, const char *lock, const char *local_manifest, const char *exclude_list,
                  const char *download_file);
  // Waits until the monotonic clock has moved on by milliseconds or a stop was asked;
  // false when stopping.
  bool wait_ms(int64_t milliseconds);
  bool stopping();

  static int on_progress(void *updater, double done, double total);
  static int on_file_progress(void *updater, int32_t done, int32_t total);
  static int on_message(void *updater, const char *text);

  std::atomic<int> running{0};
  std::atomic<int> stop_requested{0};
  // Wall-clock second of the last progress line.
  int32_t last_progress_time = 0;
  int32_t refused_entries = 0;
  // The web host whose name did not resolve in the last pass (owned), or null.
  char *unresolved_host = nullptr;
  int32_t verbosity = 0;
  char *local_directory = nullptr;
  char *host = nullptr;
  char *remote_root = nullptr;
  char *manifest_name = nullptr;

  krel_soundpack_updater_observer *observer = nullptr;
  std::mutex wait_mutex;
  std::condition_variable wait_condition;
  std::atomic<int64_t> wait_due{0};
  std::atomic<int64_t> clock_read{0};
};

// What the sound pack does to start its updater: slot holds the sound pack's updater
// (null until started). With one there already, or without a sound-pack root, only a
// report; otherwise an updater for root + "/soundpack" and the given web source is made,
// started and kept in slot. 1 when started.
int krel_soundpack_start_updater(krel_soundpack_updater **slot, const char *root, int32_t verbosity, const char *host,
                                 const char *remote_root, const char *manifest_name);
// What the sound pack does as it ends: a running updater is asked to stop (its thread
// deletes it), one never started is deleted; slot becomes null.
void krel_soundpack_stop_updater(krel_soundpack_updater **slot);
