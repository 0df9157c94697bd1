#pragma once
// Watches the descriptors of the runtime loop's sockets on the toolkit's main loop
// while the frame's tick rests: the first one that becomes readable, or reports an
// error or a hang-up, ends the watch and calls the callback once. Main thread only.

#include <cstdint>

class krel_socket_watch {
 public:
  typedef void (*callback)(void *user_data);

  // The most descriptors one watch covers.
  static constexpr int32_t max_descriptors = 16;

  krel_socket_watch(callback ready, void *user_data) : ready(ready), user_data(user_data) {}
  ~krel_socket_watch() { clear(); }
  krel_socket_watch(const krel_socket_watch &) = delete;
  krel_socket_watch &operator=(const krel_socket_watch &) = delete;

  // Watches the sockets listed now, in place of an earlier watch -> false, watching
  // nothing, when there are more than max_descriptors of them.
  bool watch();
  void clear();
  bool watching() const { return count > 0; }

 private:
  static int on_ready(int fd, unsigned int condition, void *watch);

  callback ready;
  void *user_data;
  unsigned int sources[max_descriptors] = {};
  int32_t count = 0;
};
