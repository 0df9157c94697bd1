#pragma once
// Repeated log lines, summarised. Server input can raise one warning for every few bytes
// it sends (a stray escape, an unknown tag, a key/value event the client ignores);
// written each time, the log would grow faster than the input. So lines are grouped by
// kind: the call site together with the head of the line's text, up to its first
// variable part (a quote, a digit, a printf conversion). A printf line's head is its
// format, so its kind is known before it is formatted; a report's head is its text,
// which tells apart the reports that share one format. Of each kind at most
// krel_log_summary_shown lines a second are written whole; the rest are counted, and
// once their second is over one line says how many of that kind were left out and
// quotes the first of them. That count line comes at the loop's per-second tick, or
// before the next line of the kind, whichever is first, and every count still due when
// the process ends.
//
// Seconds are the monotonic clock's (the test clock's in tests). Any thread; a line that
// this thread writes while it is already inside (a signal handler, a report the log
// raised itself) is written whole.

#include <cstdint>

constexpr int32_t krel_log_summary_shown = 20;
// Kinds tracked at once; lines of further kinds share one more entry.
constexpr int32_t krel_log_summary_kinds = 256;

enum krel_log_summary_verdict : int32_t {
  // Write the line.
  krel_log_summary_write,
  // Leave it out: it is counted.
  krel_log_summary_count,
  // Leave it out, and hand it to krel_log_summary_keep_first: the count line quotes it.
  krel_log_summary_count_first,
};

// What to do with a line of the call site whose text begins as head; a due count line
// of its kind is written first. A head that is the site itself (a printf format) must
// be a constant text.
krel_log_summary_verdict krel_log_summary_admit(const void *site, const char *head);
// The whole line (as it would be written) of a krel_log_summary_count_first verdict.
void krel_log_summary_keep_first(const void *site, const char *head, const char *line);
// Writes the line (a report or any line that is its own head) unless its kind has had
// its lines this second.
void krel_log_summary_write_line(const void *site, const char *line);
// Writes the line unless its kind, told by head (a text of the line's own that says
// what kind of line it is, such as a library's message before its prefix), has had its
// lines this second.
void krel_log_summary_write_kind(const void *site, const char *head, const char *line);
// Writes the count lines whose second is over; the loop's per-second tick calls it.
void krel_log_summary_tick();
// Writes the count line of every kind with lines left out, its second over or not: the
// process is about to end (krel_exit_process).
void krel_log_summary_flush();
// The same where the process ends in a signal handler (a fatal signal, the watchdog's
// end): no lock, no allocation, async-signal-safe calls only, whatever the interrupted
// thread was doing with the summary. Each count line is written with one system call,
// so it is never torn; a first line left out that is not kept yet is named as such; a
// count that the interrupted thread was writing may come twice.
void krel_log_summary_flush_in_signal();
// Calls fn while holding the summary's lock, as a thread that is writing a count does
// (tests of the flush in a signal handler).
void krel_log_summary_call_locked(void (*fn)());
// Forgets every kind and what was counted (a test's fresh start).
void krel_log_summary_reset();
