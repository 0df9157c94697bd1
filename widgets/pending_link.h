#pragma once
// A link that a click in a text view asked to open. The click only keeps it; the main
// frame's next tick opens it, so that no click handler starts a program. It opens
// through the runtime's browser launcher (runtime/browser.h): the link reaches the
// browser as one argument of its own, never through a shell, and the call never waits
// for the browser. A later click before the tick replaces the kept link. GUI thread
// only.

constexpr int pending_link_capacity = 1024;

class krel_pending_link {
 public:
  // Keeps url, cut to pending_link_capacity bytes; null is ignored.
  void keep(const char *url);
  int is_pending() const { return link[0] != 0 ? 1 : 0; }
  // Opens the kept link and forgets it: 1 when the browser was started, 0 when nothing
  // was kept, the launcher refused the link or no browser could be run.
  int open_pending();

 private:
  char link[pending_link_capacity + 1] = {};
};
