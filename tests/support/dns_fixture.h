#pragma once
// Fixture of the DNS cache tests: the fake resolver answers in place of the system's,
// every thread the cache starts is counted and waited for before the test ends, and
// each test makes names of its own (cache entries live until the process ends, so no
// two tests may share a name).

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "net/dns_cache.h"
#include "net/dns_resolve.h"
#include "support/counted_threads.h"
#include "support/fake_resolver.h"

inline std::string address_text(const struct sockaddr_in &address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

// A copy of one entry, taken under the cache's lock.
struct dns_entry_state {
  bool exists = false;
  int resolved = 0;
  int failed = 0;
  int in_progress = 0;
  std::string address;
};

inline dns_entry_state dns_entry_of(const std::string &name) {
  std::lock_guard<std::mutex> guard(krel_dns_mutex);
  const krel_dns_cache_entry *entry = krel_dns_cache::find(name.c_str());
  if (entry == nullptr) return {};
  return {true, entry->resolved, entry->failed, entry->in_progress, address_text(entry->address)};
}

inline int dns_entry_count() {
  std::lock_guard<std::mutex> guard(krel_dns_mutex);
  int count = 0;
  for (const krel_dns_cache_entry *entry = krel_dns_cache::head; entry != nullptr; entry = entry->next) count++;
  return count;
}

class dns_fixture : public testing::Test {
 protected:
  void SetUp() override { previous_resolver = krel_dns_set_resolver(fake_resolver::resolve); }
  void TearDown() override {
    resolver.release_all();
    threads.wait_all_ended();
    krel_dns_set_resolver(previous_resolver);
  }

  // A host name of this test alone.
  std::string name_of(const std::string &part) const {
    return part + "." + testing::UnitTest::GetInstance()->current_test_info()->name() + ".test";
  }

  fake_resolver resolver;
  counted_threads threads;
  krel_dns_resolver_fn previous_resolver = nullptr;
};
