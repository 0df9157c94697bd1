/*
 * Sends each hook call to the body in the installed table, or to a neutral one. The forwarding
 * functions go through body_of, which loads the table pointer afresh on every call, so a table
 * installed while the loop runs takes effect from the next hook.
 */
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

// Filled by position in the member order of krel_main_hooks; many members share one type, so the
// compiler would not notice a swap. No entry may be null, because body_of falls back on this table
// without a further check.
const krel_main_hooks neutral_hooks = {
    no_startup_arguments, nothing, nothing,   nothing, nothing,  nothing,
    shutdown_allowed,     nothing, no_signal, nothing, no_stall,
};

std::atomic<const krel_main_hooks *> installed_hooks{&neutral_hooks};

static_assert(std::atomic<const krel_main_hooks *>::is_always_lock_free, "signal handlers read the table");

// The installed body of one hook; the neutral one where the member was left null.
template <auto member>
auto body_of() {
  auto body = installed_hooks.load(std::memory_order_acquire)->*member;
  return body ? body : neutral_hooks.*member;
}

}  // namespace

const krel_main_hooks *krel_set_main_hooks(const krel_main_hooks *table) {
  // The release half makes the new table's contents visible to the acquire load in body_of.
  // Callers can keep the returned pointer to put the earlier table back.
  return installed_hooks.exchange(table ? table : &neutral_hooks, std::memory_order_acq_rel);
}

const krel_main_hooks *krel_neutral_main_hooks() {
  return &neutral_hooks;
}

void pre_startup_hook(int argument_count, char **arguments) {
  body_of<&krel_main_hooks::pre_startup_hook>()(argument_count, arguments);
}

void startup_hook() {
  body_of<&krel_main_hooks::startup_hook>()();
}

void loop_start_hook() {
  body_of<&krel_main_hooks::loop_start_hook>()();
}

void after_input_hook() {
  body_of<&krel_main_hooks::after_input_hook>()();
}

void second_tick_hook() {
  body_of<&krel_main_hooks::second_tick_hook>()();
}

void stall_select_hook() {
  body_of<&krel_main_hooks::stall_select_hook>()();
}

int shutdown_hook() {
  return body_of<&krel_main_hooks::shutdown_hook>()();
}

void crash_dump_hook() {
  body_of<&krel_main_hooks::crash_dump_hook>()();
}

void signal_hook(int signal_number) {
  body_of<&krel_main_hooks::signal_hook>()(signal_number);
}

void save_section_hook() {
  body_of<&krel_main_hooks::save_section_hook>()();
}

void stall_report(double seconds) {
  body_of<&krel_main_hooks::stall_report>()(seconds);
}
