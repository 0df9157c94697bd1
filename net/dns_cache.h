#pragma once
// The process-wide DNS cache: host names to IPv4 addresses. The first look-up of a
// name resolves it on the calling thread; every later look-up answers at once from
// the cache and refreshes the name on a short-lived "dns lookup" thread, so that the
// cached address follows changes of the name without making a caller wait again. At
// most one resolution of a name runs at a time. Dotted-quad texts never enter the
// cache: they are read in decimal and answered directly.
//
// Threads: any thread may call the look-ups. krel_dns_mutex guards the list and every
// entry's flags and address; it is never held across a name resolution. Entries are
// never freed, so a pointer to one stays valid without the lock.

#include <netinet/in.h>

#include <cstdint>
#include <mutex>

class krel_string_buffer;

// Room for a name and its terminating NUL. A longer name cannot be cached and is
// refused rather than cut, since a cut name would resolve a different host.
constexpr int krel_dns_name_size = 128;

// Results of the look-ups.
enum krel_dns_result : int32_t {
  krel_dns_found = 0,        // the address was written to the caller's record
  krel_dns_in_progress = 1,  // a resolution runs and no address is known yet
  krel_dns_failed = 2,       // the name did not resolve, or no usable name was given
  krel_dns_not_cached = 3,   // nothing is known of the name yet
};

// One host name ever looked up.
struct krel_dns_cache_entry {
  char name[krel_dns_name_size];
  int32_t resolved;     // 1 once any resolution succeeded; never cleared
  int32_t failed;       // 1 when the latest resolution failed
  int32_t in_progress;  // 1 while a resolution of the name runs
  // Family AF_INET and the address; valid once resolved. A failed resolution keeps
  // the last good one.
  struct sockaddr_in address;
  krel_dns_cache_entry *next;
};

class krel_dns_cache {
 public:
  // Makes sure a resolution of name runs: on the calling thread when run_here is set,
  // else on a new "dns lookup" thread. Nothing happens for a null, empty or
  // dotted-quad name, nor while a resolution of the name already runs. A name too long
  // to cache is reported and not resolved. When the thread cannot start, the entry
  // counts as failed and is free for the next look-up to retry.
  static void start_resolve(const char *name, int run_here);
  // The entry whose name equals name byte for byte, or null. Caller holds
  // krel_dns_mutex.
  static krel_dns_cache_entry *find(const char *name);

  // Newest entry first; guarded by krel_dns_mutex.
  static krel_dns_cache_entry *head;
};

extern std::mutex krel_dns_mutex;

// The client's look-up: the cached address (and a background refresh of the name),
// or on the first look-up the name resolved on this thread. Answers a krel_dns_result;
// the address record is written whole on krel_dns_found only.
int krel_dns_lookup_blocking(const char *name, struct sockaddr_in *address);
// Answers from the cache only: never resolves, never starts a thread. An entry whose
// latest resolution failed, or is running again, still answers its last good address
// with the warning "Warning in krel_thread_create(), using cached DNS entry.".
int krel_dns_lookup(const char *name, struct sockaddr_in *address);
// krel_dns_lookup that appends the found address as dotted decimal to text; on any
// other result nothing is appended.
int krel_dns_lookup_text(const char *name, krel_string_buffer *text);
// Starts a background resolution of name.
void krel_dns_refresh(const char *name);

// The look-up of a caller that must not wait (the main thread): answers as
// krel_dns_lookup_blocking does for a dotted quad or a cached name (found, and a
// background refresh of the name), but a name with no address yet is resolved on a
// "dns lookup" thread, and the answer is then krel_dns_in_progress until that
// resolution ends: ask krel_dns_lookup_settled for its outcome. A resolution of the
// name already running (one that a caller gave up waiting for) is waited for rather
// than doubled.
int krel_dns_lookup_start(const char *name, struct sockaddr_in *address);
// The outcome of the resolution krel_dns_lookup_start waits for: krel_dns_in_progress
// while a resolution of the name runs and none has ever succeeded; krel_dns_found
// with the address once one has; else krel_dns_failed.
int krel_dns_lookup_settled(const char *name, struct sockaddr_in *address);
