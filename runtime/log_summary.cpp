#include "runtime/log_summary.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "runtime/clock.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"

namespace {

constexpr int64_t second_us = 1000000;
// Bytes of a line's head that name its kind.
constexpr size_t head_limit = 96;
constexpr size_t quote_size = sizeof(krel_log_quote::text);
// Attempts of the flush in a signal handler to read a quote that another thread is
// writing at that moment.
constexpr int quote_read_attempts = 4;
// In place of the quote of a first line left out that is still being formatted.
constexpr char not_kept[] = "(not yet kept)";

// A process that ends in a signal handler writes the counts without the lock, which the
// interrupted thread may hold: so what that flush reads is atomic. The rest is read and
// written under the lock only.
struct kind_entry {
  // 0: never used.
  uint64_t key;
  int64_t window_start_us;
  int32_t written;
  std::atomic<int64_t> left_out;
  // Even while first_left_out holds the first line left out in this window, whole; odd
  // from the moment that line is left out until it is kept, and while it is copied.
  std::atomic<uint32_t> quote_version;
  // The first line left out in the window, quoted.
  std::atomic<char> first_left_out[quote_size];
};

// One more entry for the kinds beyond the table's.
kind_entry kinds[krel_log_summary_kinds + 1];
std::mutex kinds_lock;
thread_local int32_t inside = 0;

uint64_t mix(uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * 0x100000001b3ULL;
}

bool ends_head(char c) {
  return c == 0 || c == '\n' || c == '\'' || c == '"' || c == '%' || (c >= '0' && c <= '9');
}

uint64_t hash_kind(const void *site, const char *line) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  const uintptr_t address = reinterpret_cast<uintptr_t>(site);
  for (size_t i = 0; i < sizeof address; i++) hash = mix(hash, (unsigned char)(address >> (8 * i)));
  for (size_t i = 0; i < head_limit && !ends_head(line[i]); i++) hash = mix(hash, (unsigned char)line[i]);
  return hash ? hash : 1;
}

// A printf line's head is its format, a constant text: a flood asks about one format
// over and over, and its kind is not worked out again each time.
thread_local const void *last_format = nullptr;
thread_local uint64_t last_format_key = 0;

uint64_t kind_key(const void *site, const char *head) {
  if (site != head) return hash_kind(site, head);
  if (site != last_format) {
    last_format_key = hash_kind(site, head);
    last_format = site;
  }
  return last_format_key;
}

bool window_over(const kind_entry &entry, int64_t now) {
  return now - entry.window_start_us >= second_us || now < entry.window_start_us;
}

// The entry of key: its own, else the first one free or at rest met on its probe,
// else the shared one.
kind_entry &find_kind(uint64_t key, int64_t now) {
  kind_entry *reusable = nullptr;
  for (int32_t probe = 0; probe < krel_log_summary_kinds; probe++) {
    kind_entry &entry = kinds[(key + (uint64_t)probe) % krel_log_summary_kinds];
    if (entry.key == key) return entry;
    if (entry.key == 0) {
      if (!reusable) reusable = &entry;
      break;
    }
    if (!reusable && entry.left_out.load() == 0 && window_over(entry, now)) reusable = &entry;
  }
  if (!reusable) return kinds[krel_log_summary_kinds];
  reusable->key = key;
  reusable->window_start_us = now;
  reusable->written = 0;
  reusable->left_out.store(0);
  return *reusable;
}

// The decimal digits of n into out (at least 21 bytes), terminated.
void format_count(char *out, int64_t n) {
  char reversed[20];
  int length = 0;
  uint64_t rest = n > 0 ? (uint64_t)n : 0;
  do {
    reversed[length++] = (char)('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  for (int i = 0; i < length; i++) out[i] = reversed[length - 1 - i];
  out[length] = 0;
}

// The count line, with one system call so that it is never torn.
void write_count_line(int64_t count, const char *first) {
  char number[21];
  format_count(number, count);
  const char *parts[] = {"Log: ", number, " more lines of this kind left out in one second, the first: ", first, "\n"};
  krel_global_logfile().write_parts(parts, 5);
}

// The quote as it stands. Its bytes are written with release and read with acquire: a
// reader that sees a byte of a copy in progress then sees the odd version before it.
void read_quote(const kind_entry &entry, char *out) {
  for (size_t i = 0; i < quote_size; i++) out[i] = entry.first_left_out[i].load(std::memory_order_acquire);
  out[quote_size - 1] = 0;
}

// The quote without the lock: false when it is not whole (the first line left out is
// not kept yet, or another thread copies it and did not finish in time).
bool read_quote_unlocked(const kind_entry &entry, char *out) {
  for (int attempt = 0; attempt < quote_read_attempts; attempt++) {
    const uint32_t before = entry.quote_version.load(std::memory_order_acquire);
    if (before % 2 != 0) continue;
    read_quote(entry, out);
    if (entry.quote_version.load(std::memory_order_relaxed) == before) return true;
  }
  return false;
}

// One more line left out -> the count. Under the lock, so a plain increment.
int64_t count_left_out(kind_entry &entry) {
  const int64_t count = entry.left_out.load(std::memory_order_relaxed) + 1;
  entry.left_out.store(count, std::memory_order_relaxed);
  return count;
}

// From here until the quote is kept, the quote is not the window's.
void await_quote(kind_entry &entry) {
  if (entry.quote_version.load() % 2 == 0) entry.quote_version.fetch_add(1);
}

// Under the lock; another thread may be formatting the first line left out.
void write_count(kind_entry &entry) {
  char quote[quote_size];
  read_quote(entry, quote);
  write_count_line(entry.left_out.load(), entry.quote_version.load() % 2 == 0 ? quote : not_kept);
  entry.left_out.store(0);
}

// A new second for the entry, its count written first.
void restart(kind_entry &entry, int64_t now) {
  if (entry.left_out.load() > 0) write_count(entry);
  entry.window_start_us = now;
  entry.written = 0;
}

void keep_first_left_out(kind_entry &entry, const char *line) {
  size_t length = strlen(line);
  if (length > 0 && line[length - 1] == '\n') length--;
  const krel_log_quote quote(line, length);
  await_quote(entry);
  for (size_t i = 0; i < quote_size; i++) entry.first_left_out[i].store(quote.text[i], std::memory_order_release);
  entry.quote_version.fetch_add(1, std::memory_order_release);
}

void flush_locked() {
  for (kind_entry &entry : kinds) {
    if (entry.left_out.load() > 0) write_count(entry);
  }
}

// Each count is taken back once written, so that a later flush (a second fault during
// the exit) does not repeat it; one that changed meanwhile stays.
void flush_unlocked() {
  for (kind_entry &entry : kinds) {
    int64_t count = entry.left_out.load();
    if (count <= 0) continue;
    char quote[quote_size];
    write_count_line(count, read_quote_unlocked(entry, quote) ? quote : not_kept);
    entry.left_out.compare_exchange_strong(count, 0);
  }
}

}  // namespace

krel_log_summary_verdict krel_log_summary_admit(const void *site, const char *head) {
  if (inside || !head) return krel_log_summary_write;
  inside = 1;
  const int64_t now = krel_monotonic_useconds();
  krel_log_summary_verdict verdict = krel_log_summary_write;
  {
    std::lock_guard<std::mutex> guard(kinds_lock);
    kind_entry &entry = find_kind(kind_key(site, head), now);
    if (window_over(entry, now)) restart(entry, now);
    if (entry.written < krel_log_summary_shown) {
      entry.written++;
    } else if (count_left_out(entry) == 1) {
      await_quote(entry);
      verdict = krel_log_summary_count_first;
    } else {
      verdict = krel_log_summary_count;
    }
  }
  inside = 0;
  return verdict;
}

void krel_log_summary_keep_first(const void *site, const char *head, const char *line) {
  if (inside || !head || !line) return;
  inside = 1;
  {
    std::lock_guard<std::mutex> guard(kinds_lock);
    kind_entry &entry = find_kind(kind_key(site, head), krel_monotonic_useconds());
    if (entry.left_out.load() > 0) keep_first_left_out(entry, line);
  }
  inside = 0;
}

void krel_log_summary_write_line(const void *site, const char *line) {
  krel_log_summary_write_kind(site, line, line);
}

void krel_log_summary_write_kind(const void *site, const char *head, const char *line) {
  const krel_log_summary_verdict verdict = krel_log_summary_admit(site, head);
  if (verdict == krel_log_summary_write) krel_log_write(line);
  if (verdict == krel_log_summary_count_first) krel_log_summary_keep_first(site, head, line);
}

void krel_log_summary_tick() {
  if (inside) return;
  inside = 1;
  const int64_t now = krel_monotonic_useconds();
  {
    std::lock_guard<std::mutex> guard(kinds_lock);
    for (kind_entry &entry : kinds) {
      if (entry.left_out.load() > 0 && window_over(entry, now)) restart(entry, now);
    }
  }
  inside = 0;
}

void krel_log_summary_flush() {
  if (inside) {
    flush_unlocked();
    return;
  }
  inside = 1;
  {
    std::lock_guard<std::mutex> guard(kinds_lock);
    flush_locked();
  }
  inside = 0;
}

void krel_log_summary_flush_in_signal() {
  const int32_t was_inside = inside;
  inside = 1;
  flush_unlocked();
  inside = was_inside;
}

void krel_log_summary_call_locked(void (*fn)()) {
  const int32_t was_inside = inside;
  inside = 1;
  {
    std::lock_guard<std::mutex> guard(kinds_lock);
    fn();
  }
  inside = was_inside;
}

void krel_log_summary_reset() {
  std::lock_guard<std::mutex> guard(kinds_lock);
  for (kind_entry &entry : kinds) {
    entry.key = 0;
    entry.window_start_us = 0;
    entry.written = 0;
    entry.left_out.store(0);
    entry.quote_version.store(0);
    for (std::atomic<char> &c : entry.first_left_out) c.store(0, std::memory_order_relaxed);
  }
}
