#include "runtime/main_hooks.h"

#include <atomic>

namespace {

void no_startup_arguments(int, char **) {}
void nothing() {}
int shutdown_allowed() {
  return 1;
}
void no_signal(int) {}
void no_stall(double) {}

const krel_main_hooks neutral_hooks = {
    no_startup_arguments, nothing, nothing,   nothing, nothing,  nothing,
    shutdown_allowed,     nothing, no_signal, nothing, no_stall,
};

std::atomic<const krel_main_hooks *> installed_hooks{&neutral_hooks};

static_assert(std::atomic<const krel_main_hooks *>::is_always_lock_free, "signal handlers read the table");

const krel_main_hooks &hooks() {
  return *installed_hooks.load(std::memory_order_acquire);
}

}  // namespace

const krel_main_hooks *krel_set_main_hooks(const krel_main_hooks *table) {
  return installed_hooks.exchange(table ? table : &neutral_hooks, std::memory_order_acq_rel);
}

const krel_main_hooks *krel_neutral_main_hooks() {
  return &neutral_hooks;
}

void pre_startup_hook(int argument_count, char **arguments) {
  const krel_main_hooks &table = hooks();
  if (table.pre_startup_hook) table.pre_startup_hook(argument_count, arguments);
}

void startup_hook() {
  const krel_main_hooks &table = hooks();
  if (table.startup_hook) table.startup_hook();
}

void loop_start_hook() {
  const krel_main_hooks &table = hooks();
  if (table.loop_start_hook) table.loop_start_hook();
}

void after_input_hook() {
  const krel_main_hooks &table = hooks();
  if (table.after_input_hook) table.after_input_hook();
}

void second_tick_hook() {
  const krel_main_hooks &table = hooks();
  if (table.second_tick_hook) table.second_tick_hook();
}

void stall_select_hook() {
  const krel_main_hooks &table = hooks();
  if (table.stall_select_hook) table.stall_select_hook();
}

int shutdown_hook() {
  const krel_main_hooks &table = hooks();
  return table.shutdown_hook ? table.shutdown_hook() : 1;
}

void crash_dump_hook() {
  const krel_main_hooks &table = hooks();
  if (table.crash_dump_hook) table.crash_dump_hook();
}

void signal_hook(int signal_number) {
  const krel_main_hooks &table = hooks();
  if (table.signal_hook) table.signal_hook(signal_number);
}

void save_section_hook() {
  const krel_main_hooks &table = hooks();
  if (table.save_section_hook) table.save_section_hook();
}

void stall_report(double seconds) {
  const krel_main_hooks &table = hooks();
  if (table.stall_report) table.stall_report(seconds);
}
