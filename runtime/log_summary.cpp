#include "runtime/log_summary.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/clock.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"

namespace {

constexpr int64_t second_us = 1000000;
// Bytes of a line's head that name its kind.
constexpr size_t head_limit = 96;

struct kind_entry {
  // 0: never used.
  uint64_t key;
  int64_t window_start_us;
  int32_t written;
  int64_t left_out;
  // The first line left out in the window, quoted.
  char first_left_out[sizeof(krel_log_quote::text)];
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
    if (!reusable && entry.left_out == 0 && window_over(entry, now)) reusable = &entry;
  }
  if (!reusable) return kinds[krel_log_summary_kinds];
  reusable->key = key;
  reusable->window_start_us = now;
  reusable->written = 0;
  reusable->left_out = 0;
  return *reusable;
}

void write_count(kind_entry &entry) {
  char line[sizeof entry.first_left_out + 96];
  snprintf(line, sizeof line, "Log: %lld more lines of this kind left out in one second, the first: %s\n",
           (long long)entry.left_out, entry.first_left_out);
  krel_log_write(line);
  entry.left_out = 0;
}

// A new second for the entry, its count written first.
void restart(kind_entry &entry, int64_t now) {
  if (entry.left_out > 0) write_count(entry);
  entry.window_start_us = now;
  entry.written = 0;
}

void keep_first_left_out(kind_entry &entry, const char *line) {
  size_t length = strlen(line);
  if (length > 0 && line[length - 1] == '\n') length--;
  const krel_log_quote quote(line, length);
  memcpy(entry.first_left_out, quote.text, sizeof entry.first_left_out);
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
    } else {
      verdict = entry.left_out++ == 0 ? krel_log_summary_count_first : krel_log_summary_count;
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
    if (entry.left_out > 0) keep_first_left_out(entry, line);
  }
  inside = 0;
}

void krel_log_summary_write_line(const void *site, const char *line) {
  const krel_log_summary_verdict verdict = krel_log_summary_admit(site, line);
  if (verdict == krel_log_summary_write) krel_log_write(line);
  if (verdict == krel_log_summary_count_first) krel_log_summary_keep_first(site, line, line);
}

void krel_log_summary_tick() {
  if (inside) return;
  inside = 1;
  const int64_t now = krel_monotonic_useconds();
  {
    std::lock_guard<std::mutex> guard(kinds_lock);
    for (kind_entry &entry : kinds) {
      if (entry.left_out > 0 && window_over(entry, now)) restart(entry, now);
    }
  }
  inside = 0;
}

void krel_log_summary_reset() {
  std::lock_guard<std::mutex> guard(kinds_lock);
  memset(kinds, 0, sizeof kinds);
}
