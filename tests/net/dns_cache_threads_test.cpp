/*
 * Calls the name cache from several threads at once, with a scripted resolver behind it, and
 * checks that they share one entry and one running resolution per name. The first test stops a
 * resolution halfway to see what other look-ups are answered meanwhile. The second lets workers
 * mix the cache's calls; each answer goes from step() to acceptable(), and the cache itself is
 * inspected only after the workers are joined and the refresh threads have ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/dns_cache.h"
#include "runtime/string_buffer.h"
#include "support/dns_fixture.h"
#include "support/report_recorder.h"

namespace {

// The list is walked under the cache's own mutex, since other threads may link entries while it is
// read. Each match adds 1, so a result of 2 would mean that two threads had each inserted the
// name.
int entries_named(const std::string &name) {
  std::lock_guard<std::mutex> guard(krel_dns_mutex);
  int count = 0;
  for (const krel_dns_cache_entry *entry = krel_dns_cache::head; entry != nullptr; entry = entry->next) {
    count += std::strcmp(entry->name, name.c_str()) == 0;
  }
  return count;
}

class dns_cache_threads_test : public dns_fixture {
 protected:
  report_recorder reports;
};

TEST_F(dns_cache_threads_test, a_lookup_during_the_first_resolution_elsewhere_answers_1_at_once) {
  std::string name = name_of("game");
  resolver.answer(name, "192.0.2.30");
  resolver.hold(name);
  int first_result = -1;
  struct sockaddr_in first_address = {};
  std::thread first([&] { first_result = krel_dns_lookup_blocking(name.c_str(), &first_address); });
  // This thread may look the name up only once the other one is inside the resolver. If it came
  // first, it would be held there itself and never reach the release() below.
  resolver.wait_until_held(name);

  struct sockaddr_in address = {};
  EXPECT_EQ(krel_dns_lookup_blocking(name.c_str(), &address), krel_dns_in_progress);
  EXPECT_EQ(krel_dns_lookup(name.c_str(), &address), krel_dns_in_progress);
  EXPECT_EQ(resolver.calls(name), 1);
  EXPECT_EQ(threads.started(), 0);

  resolver.release(name);
  first.join();
  EXPECT_EQ(first_result, krel_dns_found);
  EXPECT_EQ(address_text(first_address), "192.0.2.30");
}

// What one look-up answered, judged against the name's script: a resolvable name
// answers its address, or "in progress" / "not cached" before its first resolution
// is done; the failing name never answers an address.
struct name_script {
  std::string name;
  const char *address;  // null: never resolves
};

bool acceptable(const name_script &script, int result, const std::string &found) {
  if (result == krel_dns_found) return script.address != nullptr && found == script.address;
  if (result == krel_dns_failed) return script.address == nullptr;
  return result == krel_dns_in_progress || result == krel_dns_not_cached;
}

// Each worker does one of these per step, so that blocking look-ups, cache reads,
// refreshes and printed look-ups of the same names overlap with the refresh threads.
int step(int kind, const name_script &script, std::string *found) {
  const char *name = script.name.c_str();
  struct sockaddr_in address = {};
  int result = krel_dns_not_cached;
  switch (kind) {
    case 0:
      result = krel_dns_lookup_blocking(name, &address);
      break;
    case 1:
      result = krel_dns_lookup(name, &address);
      break;
    case 2:
      krel_dns_refresh(name);
      // A refresh gives no answer to judge, and this value passes acceptable() for every script.
      return krel_dns_not_cached;
    default: {
      krel_string_buffer text;
      result = krel_dns_lookup_text(name, &text);
      *found = text.text();
      return result;
    }
  }
  if (result == krel_dns_found) *found = address_text(address);
  return result;
}

TEST_F(dns_cache_threads_test, concurrent_lookups_share_the_cache_and_resolve_each_name_once_at_a_time) {
  std::vector<name_script> scripts = {
      {name_of("a"), "192.0.2.31"}, {name_of("b"), "192.0.2.32"}, {name_of("c"), "192.0.2.33"},
      {name_of("d"), "192.0.2.34"}, {name_of("down"), nullptr},
  };
  for (const name_script &s : scripts) {
    if (s.address != nullptr) resolver.answer(s.name, s.address);
  }

  constexpr int workers = 6;
  constexpr int rounds = 40;
  constexpr int step_kinds = 4;
  std::atomic<int> wrong{0};
  std::mutex first_wrong_lock;
  std::string first_wrong;
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; w++) {
    pool.emplace_back([&, w] {
      for (int round = 0; round < rounds; round++) {
        for (size_t i = 0; i < scripts.size(); i++) {
          // Worker w starts at name w, so worker 2 goes c, d, down, a, b. The kind shifts in the
          // same way: in round 3 worker 2 does (3 + 2) % 4 = 1, a cache read, and worker 3 does
          // kind 2, a refresh.
          const name_script &script = scripts[(i + w) % scripts.size()];
          std::string found;
          int result = step((round + w) % step_kinds, script, &found);
          if (acceptable(script, result, found)) continue;
          // fetch_add() returns the count before the addition, so just one worker sees 0 and
          // writes first_wrong.
          if (wrong.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> guard(first_wrong_lock);
            first_wrong = script.name + " answered " + std::to_string(result) + " " + found;
          }
        }
      }
    });
  }
  for (std::thread &t : pool) t.join();
  // After the joins no worker can start another refresh, so the checks below see a cache at rest.
  threads.wait_all_ended();

  std::lock_guard<std::mutex> guard(first_wrong_lock);
  EXPECT_EQ(wrong.load(), 0) << first_wrong;
  EXPECT_GT(threads.started(), 0);
  for (const name_script &s : scripts) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(entries_named(s.name), 1);
    EXPECT_EQ(resolver.most_at_once(s.name), 1);
    struct sockaddr_in address = {};
    if (s.address == nullptr) {
      // The failure must have been kept in the name's entry: "not cached" would not do here.
      EXPECT_EQ(krel_dns_lookup(s.name.c_str(), &address), krel_dns_failed);
    } else {
      ASSERT_EQ(krel_dns_lookup(s.name.c_str(), &address), krel_dns_found);
      EXPECT_EQ(address_text(address), s.address);
    }
  }
}

}  // namespace
