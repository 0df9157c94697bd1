#include "support/hook_recorder.h"

#include "runtime/logfile.h"
#include "runtime/main_loop_control.h"

namespace {

hook_recorder *active = nullptr;

void record_with_section(const char *name) {
  if (!active) return;
  active->calls.push_back(name);
  const char *section = krel_current_section.load();
  active->sections.push_back(section ? section : "(null)");
}

void recorded_pre_startup(int argument_count, char **) {
  record_with_section("pre_startup_hook");
  if (active) active->startup_argument_counts.push_back(argument_count);
}

void recorded_startup() {
  record_with_section("startup_hook");
}

void recorded_loop_start() {
  record_with_section("loop_start_hook");
}

void recorded_after_input() {
  record_with_section("after_input_hook");
}

void recorded_second_tick() {
  record_with_section("second_tick_hook");
}

void recorded_stall_select() {
  record_with_section("stall_select_hook");
}

int recorded_shutdown() {
  record_with_section("shutdown_hook");
  return active ? active->shutdown_result : 1;
}

void recorded_crash_dump() {
  krel_log_write("[crash_dump_hook]\n");
  krel_log_backtrace();
}

void recorded_signal(int signal_number) {
  char number[16];
  krel_format_int(number, signal_number);
  const char *parts[] = {"[signal_hook ", number, "]\n"};
  krel_global_logfile().write_parts(parts, 3);
}

void recorded_save_section() {
  if (active) active->section_saves.fetch_add(1);
}

void recorded_stall(double seconds) {
  record_with_section("stall_report");
  if (active) active->stalls.push_back(seconds);
}

}  // namespace

const krel_main_hooks hook_recorder::table = {
    recorded_pre_startup, recorded_startup,      recorded_loop_start, recorded_after_input,
    recorded_second_tick, recorded_stall_select, recorded_shutdown,   recorded_crash_dump,
    recorded_signal,      recorded_save_section, recorded_stall,
};

hook_recorder::hook_recorder() : previous(krel_set_main_hooks(&table)) {
  active = this;
}

hook_recorder::~hook_recorder() {
  active = nullptr;
  krel_set_main_hooks(previous);
}

void hook_recorder::note(const std::string &entry) {
  if (!active) return;
  active->calls.push_back(entry);
  const char *section = krel_current_section.load();
  active->sections.push_back(section ? section : "(null)");
}
