/*
 * A constant table of plain functions stands in for the main loop's hooks and reaches the current
 * recorder through one file-level pointer. Main-thread hooks go through note, while the crash and
 * signal hooks skip the recorder and write to the log. The constructor installs the table and the
 * destructor puts the earlier one back, so two recorders must not overlap.
 */
#include "support/hook_recorder.h"

#include "runtime/logfile.h"
#include "runtime/main_loop_control.h"

namespace {

hook_recorder *active = nullptr;

void recorded_pre_startup(int argument_count, char **) {
  hook_recorder::note("pre_startup_hook");
  if (active) active->startup_argument_counts.push_back(argument_count);
}

void recorded_startup() {
  hook_recorder::note("startup_hook");
}

void recorded_loop_start() {
  hook_recorder::note("loop_start_hook");
}

void recorded_after_input() {
  hook_recorder::note("after_input_hook");
}

void recorded_second_tick() {
  hook_recorder::note("second_tick_hook");
}

void recorded_stall_select() {
  hook_recorder::note("stall_select_hook");
}

int recorded_shutdown() {
  hook_recorder::note("shutdown_hook");
  return active ? active->shutdown_result : 1;
}

void recorded_crash_dump() {
  krel_log_write("[crash_dump_hook]\n");
  krel_log_backtrace();
}

void recorded_signal(int signal_number) {
  // Room for the longest int, "-2147483648": 11 characters and the terminator.
  char number[16];
  krel_format_int(number, signal_number);
  const char *parts[] = {"[signal_hook ", number, "]\n"};
  krel_global_logfile().write_parts(parts, 3);
}

void recorded_save_section() {
  if (active) active->section_saves.fetch_add(1);
}

void recorded_stall(double seconds) {
  hook_recorder::note("stall_report");
  if (active) active->stalls.push_back(seconds);
}

}  // namespace

// Filled by position: the entries must keep the field order of krel_main_hooks.
const krel_main_hooks hook_recorder::table = {
    recorded_pre_startup, recorded_startup,      recorded_loop_start, recorded_after_input,
    recorded_second_tick, recorded_stall_select, recorded_shutdown,   recorded_crash_dump,
    recorded_signal,      recorded_save_section, recorded_stall,
};

hook_recorder::hook_recorder() : previous(krel_set_main_hooks(&table)) {
  active = this;
}

hook_recorder::~hook_recorder() {
  // Cleared before the table is swapped back, so a hook called in between finds null and records
  // nothing.
  active = nullptr;
  krel_set_main_hooks(previous);
}

void hook_recorder::note(const std::string &entry) {
  if (!active) return;
  active->calls.push_back(entry);
  // A null label is stored as "(null)", since a std::string cannot be made from null; both vectors
  // grow together and share indexes.
  const char *section = krel_current_section.load();
  active->sections.push_back(section ? section : "(null)");
}
