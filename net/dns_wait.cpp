#include "net/dns_wait.h"

#include <memory>
#include <new>

#include "net/dns_cache.h"
#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"

class krel_dns_wait {
 public:
  char name[krel_dns_name_size];
  int32_t bound_seconds = 0;
  int64_t deadline_us = 0;
  krel_dns_wait_fn callback = nullptr;
  void *user = nullptr;
  krel_dns_wait *next = nullptr;
};

namespace {

// Oldest first, so that waits are called back in the order they were started.
krel_dns_wait *waits = nullptr;

// -> whether wait was under way.
bool unlink_wait(krel_dns_wait *wait) {
  for (krel_dns_wait **link = &waits; *link != nullptr; link = &(*link)->next) {
    if (*link != wait) continue;
    *link = wait->next;
    wait->next = nullptr;
    return true;
  }
  return false;
}

void append_wait(krel_dns_wait *wait) {
  krel_dns_wait **link = &waits;
  while (*link != nullptr) link = &(*link)->next;
  *link = wait;
}

}  // namespace

int krel_dns_wait_start(const char *name, int32_t bound_seconds, krel_dns_wait_fn fn, void *user,
                        struct sockaddr_in *address, krel_dns_wait **wait) {
  if (wait != nullptr) *wait = nullptr;
  if (fn == nullptr || address == nullptr || wait == nullptr) {
    notify_hook("Error in krel_dns_wait_start(), NULL argument.", krel_log_sanity, krel_fac_socket);
    return krel_dns_failed;
  }
  int result = krel_dns_lookup_start(name, address);
  if (result != krel_dns_in_progress) return result;
  krel_dns_wait *made = new (std::nothrow) krel_dns_wait;
  if (made == nullptr) {
    notify_hook("Error in krel_dns_wait_start(), out of memory.", krel_log_hardfail, krel_fac_socket);
    return krel_dns_failed;
  }
  // The cache took the name, so it fits.
  safe_strcpy(made->name, name, sizeof made->name);
  made->bound_seconds = bound_seconds;
  // From now, not from the pass's start: what the pass did before (a key loaded, say)
  // does not count against the name server.
  made->deadline_us = krel_monotonic_useconds() + (int64_t)bound_seconds * 1000000;
  made->callback = fn;
  made->user = user;
  append_wait(made);
  *wait = made;
  return krel_dns_in_progress;
}

void krel_dns_wait_cancel(krel_dns_wait *wait) {
  if (wait != nullptr && unlink_wait(wait)) delete wait;
}

int32_t krel_dns_waits_run() {
  int32_t called = 0;
  // A call back may start or cancel waits: each round takes the first wait that is
  // due from the list as it stands, and unlinks it before calling.
  for (;;) {
    krel_dns_wait *due = nullptr;
    int result = krel_dns_failed;
    struct sockaddr_in address = {};
    for (krel_dns_wait *wait = waits; wait != nullptr; wait = wait->next) {
      result = krel_dns_lookup_settled(wait->name, &address);
      if (result != krel_dns_in_progress) {
        due = wait;
        break;
      }
      if (krel_loop_monotonic_useconds >= wait->deadline_us) {
        if (krel_debug_level > 1) {
          krel_log_printf("The look-up of %s gave no answer within %d s.\n", wait->name, (int)wait->bound_seconds);
        }
        result = krel_dns_failed;
        due = wait;
        break;
      }
    }
    if (due == nullptr) return called;
    unlink_wait(due);
    // The call back may start or cancel waits, so the wait goes first.
    std::unique_ptr<krel_dns_wait> ended(due);
    ended->callback(ended->user, ended->name, result, result == krel_dns_found ? &address : nullptr);
    called++;
  }
}

int krel_dns_waits_pending() {
  return waits != nullptr;
}
