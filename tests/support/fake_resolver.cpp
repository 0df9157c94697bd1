/*
 * Answers name lookups from a table that the test fills in. The static resolve() finds the live
 * object and calls answer_call(), which records the call, waits while the name is held and then
 * answers. One mutex guards the table, and one condition variable serves both directions: a lookup
 * reaching its gate and a gate being opened.
 */
#include "fake_resolver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

std::atomic<fake_resolver *> current{nullptr};

}  // namespace

fake_resolver::fake_resolver() {
  current.store(this);
}

fake_resolver::~fake_resolver() {
  current.store(nullptr);
}

int fake_resolver::resolve(const char *name, struct in_addr *address) {
  fake_resolver *resolver = current.load();
  if (resolver == nullptr) std::abort();  // a resolution outlived its test
  return resolver->answer_call(name, address);
}

int fake_resolver::answer_call(const std::string &name, struct in_addr *address) {
  std::unique_lock<std::mutex> guard(lock);
  // Creates a failing entry for a new name. The reference stays good while the wait lets go of the
  // lock, since map nodes do not move and none are erased.
  name_state &state = names[name];
  state.calls++;
  state.last_caller = std::this_thread::get_id();
  state.running++;
  // Held lookups still count as running: two waiting at one gate give 2, while two in turn give 1.
  state.most_at_once = std::max(state.most_at_once, state.running);
  if (state.held) {
    state.waiting++;
    changed.notify_all();
    changed.wait(guard, [&state] { return !state.held; });
    state.waiting--;
  }
  state.running--;
  // Read after the gate, so an answer changed during the hold takes effect. On failure *address is
  // left untouched.
  if (state.resolves) *address = state.address;
  return state.resolves ? 1 : 0;
}

void fake_resolver::answer(const std::string &name, const char *dotted) {
  std::lock_guard<std::mutex> guard(lock);
  name_state &state = names[name];
  // Text that is not a dotted IPv4 address makes the name fail.
  state.resolves = inet_pton(AF_INET, dotted, &state.address) == 1;
}

void fake_resolver::fail(const std::string &name) {
  std::lock_guard<std::mutex> guard(lock);
  names[name].resolves = false;
}

void fake_resolver::hold(const std::string &name) {
  std::lock_guard<std::mutex> guard(lock);
  names[name].held = true;
}

void fake_resolver::release(const std::string &name) {
  std::lock_guard<std::mutex> guard(lock);
  names[name].held = false;
  changed.notify_all();
}

void fake_resolver::release_all() {
  std::lock_guard<std::mutex> guard(lock);
  for (auto &entry : names) entry.second.held = false;
  changed.notify_all();
}

void fake_resolver::wait_until_held(const std::string &name) {
  std::unique_lock<std::mutex> guard(lock);
  name_state &state = names[name];
  // Returns at once if a lookup is already waiting; otherwise it blocks until one arrives, so the
  // name must be held first.
  changed.wait(guard, [&state] { return state.waiting > 0; });
}

// The caller must hold the lock. Unlike names[name], a query here adds no entry.
const fake_resolver::name_state *fake_resolver::known(const std::string &name) const {
  auto found = names.find(name);
  return found != names.end() ? &found->second : nullptr;
}

int fake_resolver::calls(const std::string &name) const {
  std::lock_guard<std::mutex> guard(lock);
  const name_state *state = known(name);
  return state != nullptr ? state->calls : 0;
}

std::thread::id fake_resolver::last_caller(const std::string &name) const {
  std::lock_guard<std::mutex> guard(lock);
  const name_state *state = known(name);
  // A name never looked up gives the default id, which matches no running thread.
  return state != nullptr ? state->last_caller : std::thread::id();
}

int fake_resolver::most_at_once(const std::string &name) const {
  std::lock_guard<std::mutex> guard(lock);
  const name_state *state = known(name);
  return state != nullptr ? state->most_at_once : 0;
}
