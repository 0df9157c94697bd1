#include "runtime/client_key_wait.h"

#include <atomic>
#include <memory>
#include <new>

#include "runtime/clock.h"
#include "runtime/key_directory.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/thread.h"
#include "runtime/verification_key.h"

class krel_client_key_wait {
 public:
  int64_t deadline_us = 0;
  uint64_t serial = 0;
  krel_client_key_wait_fn callback = nullptr;
  void *user = nullptr;
  krel_client_key_wait *next = nullptr;
};

namespace {

// One load, shared by the main thread and the load's thread. The thread writes key and
// reason, then sets done; the main thread reads them only after it saw done, and takes
// the key out. Whichever side lets go last frees the record and any key left in it.
struct load_record {
  krel_client_key_import_fn import = nullptr;
  std::atomic<bool> done{false};
  krk *key = nullptr;
  krel_string_buffer reason;
  ~load_record() { delete key; }
};

// The rest of these belong to the main thread.
krel_client_key_import_fn import_source = krel_client_key_import;
krk *held_key = nullptr;
std::shared_ptr<load_record> loading;
// Load threads started and not yet ended.
std::atomic<int32_t> loads_running{0};
// Oldest first, so that waits are called back in the order they were started.
krel_client_key_wait *waits = nullptr;
// The serial of the last wait started.
uint64_t last_serial = 0;

void *run_load(void *data) {
  std::unique_ptr<std::shared_ptr<load_record>> record(static_cast<std::shared_ptr<load_record> *>(data));
  load_record &load = **record;
  load.key = load.import(&load.reason);
  if (!load.key && !*load.reason.text()) load.reason.append("the key could not be loaded");
  load.done.store(true, std::memory_order_release);
  record.reset();
  loads_running--;
  return nullptr;
}

void start_load() {
  if (held_key || loading) return;
  loading = std::make_shared<load_record>();
  loading->import = import_source;
  auto *handed = new std::shared_ptr<load_record>(loading);
  loads_running++;
  if (krel_thread_create("client key load", run_load, handed)) return;
  loads_running--;
  delete handed;
  loading->reason.append("no thread could be started to read it");
  loading->done.store(true, std::memory_order_release);
}

// A load that has ended: its key is kept; its failure goes to reason (when given) and
// the load is forgotten, so that the next wait reads the key set again -> 1 when a
// load ended.
int take_ended_load(krel_string_buffer *reason) {
  if (!loading || !loading->done.load(std::memory_order_acquire)) return 0;
  std::shared_ptr<load_record> ended = std::move(loading);
  if (ended->key) {
    held_key = ended->key;
    ended->key = nullptr;
  } else if (reason) {
    reason->append(ended->reason.text());
  }
  return 1;
}

// -> whether wait was under way.
bool unlink_wait(krel_client_key_wait *wait) {
  for (krel_client_key_wait **link = &waits; *link != nullptr; link = &(*link)->next) {
    if (*link != wait) continue;
    *link = wait->next;
    wait->next = nullptr;
    return true;
  }
  return false;
}

void append_wait(krel_client_key_wait *wait) {
  krel_client_key_wait **link = &waits;
  while (*link != nullptr) link = &(*link)->next;
  *link = wait;
}

// The first wait that is due: once the key is held, any; after a failed load, one
// started up to serial failed_up_to (the failure's reason then in failure); else one
// whose bound ran out (then *ran_out is set).
krel_client_key_wait *first_due(uint64_t failed_up_to, krel_string_buffer *failure, bool *ran_out) {
  *ran_out = false;
  for (krel_client_key_wait *wait = waits; wait != nullptr; wait = wait->next) {
    if (held_key || wait->serial <= failed_up_to) return wait;
    if (krel_loop_monotonic_useconds < wait->deadline_us) continue;
    *ran_out = true;
    failure->clear();
    failure->append("reading and checking the key took longer than ");
    failure->append_int(krel_client_key_wait_seconds);
    failure->append(" s");
    return wait;
  }
  return nullptr;
}

}  // namespace

krk *krel_client_key_import(krel_string_buffer *reason) {
  krk *key = krel_client_key_load(reason);
  // The handshake tests the server's key against the verification key, whose first use
  // builds it, key check and all (about 20 ms at 4096 bits): built here, that work
  // stays out of the handshake's loop pass.
  if (key) krel_builtin_verification_key();
  return key;
}

krel_client_key_import_fn krel_client_key_set_import(krel_client_key_import_fn fn) {
  krel_client_key_import_fn previous = import_source;
  import_source = fn ? fn : krel_client_key_import;
  return previous;
}

void krel_client_key_load_start() {
  take_ended_load(nullptr);
  start_load();
}

krk *krel_client_key_held() {
  take_ended_load(nullptr);
  return held_key;
}

void krel_client_key_forget() {
  delete held_key;
  held_key = nullptr;
  loading.reset();
}

int32_t krel_client_key_loads_running() {
  return loads_running.load();
}

krk *krel_client_key_wait_start(krel_client_key_wait_fn fn, void *user, krel_client_key_wait **wait) {
  if (wait != nullptr) *wait = nullptr;
  if (fn == nullptr || wait == nullptr) {
    notify_hook("Error in krel_client_key_wait_start(), NULL argument.", krel_log_sanity, krel_fac_rsalib);
    return nullptr;
  }
  // A failure that nobody waited for is not this wait's answer: the load starts again.
  krel_client_key_load_start();
  if (held_key) return held_key;
  krel_client_key_wait *made = new krel_client_key_wait;
  // From now, not from the pass's start: what the pass did before does not count
  // against the load.
  made->deadline_us = krel_monotonic_useconds() + (int64_t)krel_client_key_wait_seconds * 1000000;
  made->serial = ++last_serial;
  made->callback = fn;
  made->user = user;
  append_wait(made);
  *wait = made;
  return nullptr;
}

void krel_client_key_wait_cancel(krel_client_key_wait *wait) {
  if (wait != nullptr && unlink_wait(wait)) delete wait;
}

int32_t krel_client_key_waits_run() {
  if (waits == nullptr) return 0;
  krel_string_buffer failure;
  // A failed load answers the waits started before it ended; a wait that a call back
  // starts waits for the load that it starts.
  const uint64_t failed_up_to = take_ended_load(&failure) && !held_key ? last_serial : 0;
  // A forgotten load leaves waits without one.
  if (!failed_up_to) start_load();
  int32_t called = 0;
  // A call back may start or cancel waits: each round takes the first wait that is due
  // from the list as it stands, and unlinks it before calling.
  for (;;) {
    bool ran_out = false;
    krel_client_key_wait *due = first_due(failed_up_to, &failure, &ran_out);
    if (due == nullptr) return called;
    unlink_wait(due);
    std::unique_ptr<krel_client_key_wait> ended(due);
    if (held_key) {
      ended->callback(ended->user, held_key, nullptr, 0);
    } else {
      ended->callback(ended->user, nullptr, failure.text(), ran_out ? 1 : 0);
    }
    called++;
  }
}

int krel_client_key_waits_pending() {
  return waits != nullptr;
}
