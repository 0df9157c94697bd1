/*
 * Collects the reports given to the notify hook in a list guarded by a mutex. The constructor
 * makes the recorder current and sets the hook, whose static function finds it through a shared
 * pointer. Recorders nest: each remembers the one outside it and the hook before it, so they must
 * end in the reverse order of their making.
 */
#include "report_recorder.h"

#include <atomic>

namespace {

// The innermost live recorder; the hook is a plain function, so it finds its
// recorder here.
std::atomic<report_recorder *> current_recorder{nullptr};

}  // namespace

report_recorder::report_recorder() : outer(current_recorder.load()) {
  // Set before the hook, so a report that arrives at once finds this recorder.
  current_recorder.store(this);
  previous_hook = krel_set_notify_hook(&report_recorder::record);
}

report_recorder::~report_recorder() {
  krel_set_notify_hook(previous_hook);
  current_recorder.store(outer);
}

int report_recorder::record(const char *text, uint32_t level, int32_t facility) {
  report_recorder *recorder = current_recorder.load();
  if (recorder == nullptr) return 0;
  std::lock_guard<std::mutex> guard(recorder->lock);
  recorder->list.push_back({text != nullptr ? text : "(null)", level, facility});
  return 0;
}

std::vector<recorded_report> report_recorder::reports() const {
  // The copy is made under the lock, so the caller can walk it while other threads still report.
  std::lock_guard<std::mutex> guard(lock);
  return list;
}

size_t report_recorder::count() const {
  std::lock_guard<std::mutex> guard(lock);
  return list.size();
}

size_t report_recorder::count_text(const std::string &text) const {
  std::lock_guard<std::mutex> guard(lock);
  size_t n = 0;
  for (const recorded_report &r : list) n += r.text == text ? 1 : 0;
  return n;
}

size_t report_recorder::count_containing(const std::string &part) const {
  std::lock_guard<std::mutex> guard(lock);
  size_t n = 0;
  // A report counts once however often part occurs in it: "aa" adds 1 for the text "aaaa".
  for (const recorded_report &r : list) n += r.text.find(part) != std::string::npos ? 1 : 0;
  return n;
}

void report_recorder::clear() {
  std::lock_guard<std::mutex> guard(lock);
  list.clear();
}
