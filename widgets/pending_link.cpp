/*
 * Holds one link in a fixed buffer, where an empty string means none is kept.
 */
#include "widgets/pending_link.h"

#include <cstddef>

#include "runtime/browser.h"

void krel_pending_link::keep(const char *url) {
  if (url == nullptr) return;
  size_t n = 0;
  while (n < (size_t)pending_link_capacity && url[n] != 0) n++;
  for (size_t i = 0; i < n; i++) link[i] = url[i];
  // n is at most 1024, the last index of the 1025-byte array.
  link[n] = 0;
}

int krel_pending_link::open_pending() {
  if (link[0] == 0) return 0;
  int started = krel_http_fork(link);
  // Forgotten even when the launch failed, so it is not retried.
  link[0] = 0;
  return started;
}
