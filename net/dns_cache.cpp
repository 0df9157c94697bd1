#include "net/dns_cache.h"

#include <cstring>
#include <new>

#include "net/dns_resolve.h"
#include "net/dotted_quad.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"
#include "runtime/thread.h"

krel_dns_cache_entry *krel_dns_cache::head = nullptr;
std::mutex krel_dns_mutex;

namespace {

// Null, empty and over-long names have no entry and never get one.
bool is_cacheable(const char *name) {
  return name != nullptr && name[0] != 0 && strnlen(name, krel_dns_name_size) < krel_dns_name_size;
}

void write_address(struct sockaddr_in *address, struct in_addr ipv4) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_addr = ipv4;
}

void report_null_address(const char *operation) {
  krel_string_buffer message;
  message.append("Error in ");
  message.append(operation);
  message.append("(), NULL address.");
  notify_hook(message.text(), krel_log_sanity, krel_fac_socket);
}

// The answer an entry gives; warn is set when the address may be stale (its latest
// resolution failed, or a new one runs). Caller holds krel_dns_mutex.
int answer_from(const krel_dns_cache_entry *entry, struct sockaddr_in *address, bool *warn) {
  if (entry == nullptr) return krel_dns_not_cached;
  if (!entry->resolved) return entry->in_progress && !entry->failed ? krel_dns_in_progress : krel_dns_failed;
  *address = entry->address;
  *warn = entry->in_progress || entry->failed;
  return krel_dns_found;
}

// The name was fixed when the entry was made, so it is read without the lock; the
// lock is never held across the resolution itself.
void resolve_entry(krel_dns_cache_entry *entry) {
  struct sockaddr_in answer;
  int resolved = krel_dns_resolve(entry->name, &answer);
  std::lock_guard<std::mutex> guard(krel_dns_mutex);
  entry->in_progress = 0;
  if (resolved) {
    entry->resolved = 1;
    entry->failed = 0;
    entry->address = answer;
  } else {
    entry->failed = 1;
  }
}

void *resolve_entry_thread(void *entry) {
  resolve_entry(static_cast<krel_dns_cache_entry *>(entry));
  return nullptr;
}

// A resolution whose thread never started would leave the name in progress for
// good, and no later look-up would try it again: count it as a failed resolution,
// so that the last good address is still answered (with the warning) and the next
// look-up retries.
void abandon_resolution(krel_dns_cache_entry *entry) {
  {
    std::lock_guard<std::mutex> guard(krel_dns_mutex);
    entry->in_progress = 0;
    entry->failed = 1;
  }
  krel_string_buffer message;
  message.append("Error in krel_dns_cache::start_resolve(), no lookup thread for ");
  message.append(entry->name);
  message.append(", a later lookup tries again.");
  notify_hook(message.text(), krel_log_softfail, krel_fac_threads);
}

// The entry of name marked in progress, made when the name is new; null when a
// resolution of it already runs or the name cannot be cached. A name too long for an
// entry is reported by the copy and refused.
krel_dns_cache_entry *claim_entry(const char *name) {
  krel_dns_cache_entry *fresh = new (std::nothrow) krel_dns_cache_entry{};
  if (fresh == nullptr) {
    notify_hook("Error in krel_dns_cache::start_resolve(), out of memory.", krel_log_hardfail, krel_fac_socket);
    return nullptr;
  }
  if (!safe_strcpy(fresh->name, name, krel_dns_name_size)) {
    delete fresh;
    return nullptr;
  }
  krel_dns_cache_entry *claimed = nullptr;
  {
    std::lock_guard<std::mutex> guard(krel_dns_mutex);
    krel_dns_cache_entry *entry = krel_dns_cache::find(name);
    if (entry == nullptr) {
      fresh->in_progress = 1;
      fresh->next = krel_dns_cache::head;
      krel_dns_cache::head = fresh;
      return fresh;
    }
    if (!entry->in_progress) {
      entry->in_progress = 1;
      claimed = entry;
    }
  }
  delete fresh;
  return claimed;
}

}  // namespace

krel_dns_cache_entry *krel_dns_cache::find(const char *name) {
  for (krel_dns_cache_entry *entry = head; entry != nullptr; entry = entry->next) {
    if (std::strcmp(entry->name, name) == 0) return entry;
  }
  return nullptr;
}

void krel_dns_cache::start_resolve(const char *name, int run_here) {
  if (name == nullptr || name[0] == 0 || krel_is_dotted_quad(name)) return;
  krel_dns_cache_entry *entry = claim_entry(name);
  if (entry == nullptr) return;
  if (run_here) {
    resolve_entry(entry);
    return;
  }
  if (!krel_thread_create("dns lookup", resolve_entry_thread, entry)) abandon_resolution(entry);
}

namespace {

// What every look-up answers without the cache: a null record or a name that cannot
// be cached (failed), a dotted quad (found) -> true with *result set.
bool answered_without_cache(const char *operation, const char *name, struct sockaddr_in *address, int *result) {
  if (address == nullptr) {
    report_null_address(operation);
    *result = krel_dns_failed;
    return true;
  }
  if (!is_cacheable(name)) {
    *result = krel_dns_failed;
    return true;
  }
  struct in_addr ipv4;
  if (!krel_parse_dotted_quad(name, &ipv4)) return false;
  write_address(address, ipv4);
  *result = krel_dns_found;
  return true;
}

}  // namespace

int krel_dns_lookup(const char *name, struct sockaddr_in *address) {
  int result;
  if (answered_without_cache("krel_dns_lookup", name, address, &result)) return result;
  bool warn = false;
  {
    std::lock_guard<std::mutex> guard(krel_dns_mutex);
    result = answer_from(krel_dns_cache::find(name), address, &warn);
  }
  if (warn) notify_hook("Warning in krel_thread_create(), using cached DNS entry.", krel_log_pwarn, krel_fac_threads);
  return result;
}

namespace {

// The client's look-ups: the cached address (and a background refresh of the name), or
// a resolution of the name started, on this thread when run_here is set -> whether the
// cache answered (*result krel_dns_found) or, when not, a resolution was asked for.
bool answered_from_cache(const char *operation, const char *name, struct sockaddr_in *address, int run_here,
                         int *result) {
  if (address == nullptr) {
    report_null_address(operation);
    *result = krel_dns_failed;
    return true;
  }
  if (krel_dns_lookup(name, address) == krel_dns_found) {
    krel_dns_cache::start_resolve(name, 0);
    *result = krel_dns_found;
    return true;
  }
  krel_dns_cache::start_resolve(name, run_here);
  return false;
}

}  // namespace

int krel_dns_lookup_blocking(const char *name, struct sockaddr_in *address) {
  int result;
  if (answered_from_cache("krel_dns_lookup_blocking", name, address, 1, &result)) return result;
  return krel_dns_lookup(name, address);
}

int krel_dns_lookup_start(const char *name, struct sockaddr_in *address) {
  int result;
  if (answered_from_cache("krel_dns_lookup_start", name, address, 0, &result)) return result;
  return krel_dns_lookup_settled(name, address);
}

int krel_dns_lookup_settled(const char *name, struct sockaddr_in *address) {
  int result;
  if (answered_without_cache("krel_dns_lookup_settled", name, address, &result)) return result;
  std::lock_guard<std::mutex> guard(krel_dns_mutex);
  const krel_dns_cache_entry *entry = krel_dns_cache::find(name);
  if (entry == nullptr) return krel_dns_failed;
  if (entry->resolved) {
    *address = entry->address;
    return krel_dns_found;
  }
  return entry->in_progress ? krel_dns_in_progress : krel_dns_failed;
}

int krel_dns_lookup_text(const char *name, krel_string_buffer *text) {
  if (text == nullptr) {
    notify_hook("Error in krel_dns_lookup_text(), NULL string buffer.", krel_log_sanity, krel_fac_socket);
    return krel_dns_failed;
  }
  struct sockaddr_in address;
  int result = krel_dns_lookup(name, &address);
  if (result != krel_dns_found) return result;
  const unsigned char *octets = reinterpret_cast<const unsigned char *>(&address.sin_addr.s_addr);
  for (int i = 0; i < 4; i++) {
    if (i > 0) text->append_char('.');
    text->append_int(octets[i]);
  }
  return result;
}

void krel_dns_refresh(const char *name) {
  krel_dns_cache::start_resolve(name, 0);
}
