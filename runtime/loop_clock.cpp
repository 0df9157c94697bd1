/*
 * Holds one set of clock readings for the main loop and derives the time texts and calendar fields
 * from them. The formatting and calendar functions take krel_loop_seconds as it stands and read no
 * clock, so krel_update_time must run first. The loop time text is built in the spare buffer and
 * published by switching an atomic index, while the boot text is written in place.
 */
#include "runtime/loop_clock.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>

#include "runtime/clock.h"
#include "runtime/string_buffer.h"
#include "runtime/time_text.h"

int64_t krel_loop_seconds = 0;
int64_t krel_loop_useconds = 0;
int64_t krel_loop_monotonic_seconds = 0;
int64_t krel_loop_monotonic_useconds = 0;
int64_t krel_last_second = 0;

namespace {

char loop_time_texts[2][krel_time_text_size];
std::atomic<int32_t> loop_time_current{0};
// The second the current loop time text shows. The text changes once a second while
// the loop runs fifty times a second, so the other refreshes have nothing to do.
int64_t loop_time_text_second = INT64_MIN;
char boot_time_text[krel_time_text_size];

static_assert(std::atomic<int32_t>::is_always_lock_free, "crash dumps read the index in signal context");

struct tm loop_local_time() {
  time_t seconds = (time_t)krel_loop_seconds;
  struct tm local;
  // A second that localtime_r cannot convert gives an all-zero calendar, which the getters turn
  // into year 1900, month 1, day 0.
  if (!localtime_r(&seconds, &local)) memset(&local, 0, sizeof(local));
  return local;
}

}  // namespace

void krel_update_time() {
  krel_loop_seconds = krel_gettimeofday_seconds();
  krel_loop_useconds = krel_gettimeofday_useconds();
  krel_loop_monotonic_useconds = krel_monotonic_useconds();
  // Derived from the reading above, not from a second one, so the two always agree: 12999999 gives
  // 12.
  krel_loop_monotonic_seconds = krel_loop_monotonic_useconds / 1000000;
}

void krel_format_current_time(char *out) {
  krel_string_buffer text;
  krel_append_ctime(krel_loop_seconds, text);
  // Stops at 63 bytes so that the terminator still fits.
  size_t length = strnlen(text.text(), krel_time_text_size - 1);
  memcpy(out, text.text(), length);
  out[length] = 0;
}

void krel_refresh_loop_time_text() {
  if (krel_loop_seconds == loop_time_text_second) return;
  loop_time_text_second = krel_loop_seconds;
  // With index 0 current, slot 1 is filled. The release store below pairs with the getter's
  // acquire load, so the new index is not seen before its text.
  int32_t next = 1 - loop_time_current.load(std::memory_order_relaxed);
  krel_format_current_time(loop_time_texts[next]);
  loop_time_current.store(next, std::memory_order_release);
}

void krel_set_boot_time_text() {
  krel_format_current_time(boot_time_text);
}

const char *krel_get_loop_time_string() {
  return loop_time_texts[loop_time_current.load(std::memory_order_acquire)];
}

const char *krel_get_boot_time_string() {
  return boot_time_text;
}

int krel_loop_year() {
  return loop_local_time().tm_year + 1900;
}

int krel_loop_month() {
  return loop_local_time().tm_mon + 1;
}

int krel_loop_day() {
  return loop_local_time().tm_mday;
}

int krel_loop_weekday() {
  return loop_local_time().tm_wday;
}

int krel_loop_hour() {
  return loop_local_time().tm_hour;
}
