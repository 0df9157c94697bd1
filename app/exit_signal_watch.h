#pragma once
// Watches, on the toolkit's main loop, the pipe through which a signal that asks for the
// program's end (SIGTERM, SIGHUP, SIGINT, SIGQUIT) wakes the loop (runtime/orderly_exit.h):
// when it becomes readable the pipe is drained and the callback runs, at once, also
// while the frame's tick rests. The watch lasts until cleared. Main thread only.

class krel_exit_signal_watch {
 public:
  typedef void (*callback)(void *user_data);

  krel_exit_signal_watch(callback requested, void *user_data) : requested(requested), user_data(user_data) {}
  ~krel_exit_signal_watch() { clear(); }
  krel_exit_signal_watch(const krel_exit_signal_watch &) = delete;
  krel_exit_signal_watch &operator=(const krel_exit_signal_watch &) = delete;

  // Starts watching -> false when the orderly end is off (no pipe to watch).
  bool watch();
  void clear();

 private:
  static int on_ready(int fd, unsigned int condition, void *watch);

  callback requested;
  void *user_data;
  unsigned int source = 0;
};
