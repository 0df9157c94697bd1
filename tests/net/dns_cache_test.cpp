/*
 * Checks how host names become IPv4 addresses: through a cache with blocking and non-blocking
 * look-ups, through background refreshes, and through an uncached resolve. The tests script a
 * resolver with answers, failures and holds, then compare the returned text with resolver calls,
 * thread starts and recorded reports, so that where the work ran is tested along with what it
 * gave. A blocking look-up resolves on the calling thread while a name has no good address; later
 * ones answer from the cache and start a thread to renew it. The outcome of such a thread may be
 * read only after waiting for it.
 */
#include "net/dns_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "net/dns_resolve.h"
#include "runtime/string_buffer.h"
#include "support/dns_fixture.h"
#include "support/report_recorder.h"

namespace {

const char *const cached_warning = "Warning in krel_thread_create(), using cached DNS entry.";

// A record full of marks, so that a look-up that writes nothing shows.
struct sockaddr_in marked_record() {
  struct sockaddr_in address;
  std::memset(&address, 0xa5, sizeof address);
  return address;
}

class dns_cache_test : public dns_fixture {
 protected:
  // Blocking look-up that answers the address text, or the result when not found.
  std::string lookup_blocking(const std::string &name) {
    struct sockaddr_in address = marked_record();
    int result = krel_dns_lookup_blocking(name.c_str(), &address);
    return result == krel_dns_found ? address_text(address) : "result " + std::to_string(result);
  }
  std::string lookup(const std::string &name) {
    struct sockaddr_in address = marked_record();
    int result = krel_dns_lookup(name.c_str(), &address);
    return result == krel_dns_found ? address_text(address) : "result " + std::to_string(result);
  }

  report_recorder reports;
};

TEST_F(dns_cache_test, the_first_lookup_resolves_on_the_calling_thread_and_caches) {
  std::string name = name_of("game");
  resolver.answer(name, "192.0.2.1");

  // Called directly and not through the helper, because the family and port are checked too and
  // the helper returns only the address text.
  struct sockaddr_in address = marked_record();
  ASSERT_EQ(krel_dns_lookup_blocking(name.c_str(), &address), krel_dns_found);
  EXPECT_EQ(address_text(address), "192.0.2.1");
  EXPECT_EQ(address.sin_family, AF_INET);
  EXPECT_EQ(address.sin_port, 0) << "the record is written whole";
  EXPECT_EQ(resolver.calls(name), 1);
  EXPECT_EQ(resolver.last_caller(name), std::this_thread::get_id());
  EXPECT_EQ(threads.started(), 0);

  EXPECT_EQ(lookup(name), "192.0.2.1") << "answered from the cache";
  EXPECT_EQ(resolver.calls(name), 1);
  EXPECT_EQ(threads.started(), 0) << "the non-blocking lookup never refreshes";
  EXPECT_EQ(reports.count(), 0u);
}

TEST_F(dns_cache_test, a_cached_name_is_refreshed_by_one_thread_at_a_time) {
  std::string name = name_of("game");
  resolver.answer(name, "192.0.2.1");
  ASSERT_EQ(lookup_blocking(name), "192.0.2.1");

  // The refresh is held inside the resolver: the look-up must not wait for it.
  resolver.hold(name);
  // Changed once .1 is cached: from here .1 can come only from the cache, and .2 shows that the
  // refresh has finished.
  resolver.answer(name, "192.0.2.2");
  EXPECT_EQ(lookup_blocking(name), "192.0.2.1");
  EXPECT_EQ(threads.started(), 1);
  // The thread may have started without having reached the resolver yet; until it has, the last
  // caller would still be this thread, from the first look-up.
  resolver.wait_until_held(name);
  EXPECT_NE(resolver.last_caller(name), std::this_thread::get_id());
  // The look-up that starts the refresh is silent, since the last resolution succeeded. The
  // warning comes with the next one, which finds the refresh unfinished.
  EXPECT_EQ(reports.count_text(cached_warning), 0u);

  EXPECT_EQ(lookup_blocking(name), "192.0.2.1");
  EXPECT_EQ(threads.started(), 1) << "a refresh of the name is still running";
  EXPECT_EQ(reports.count_text(cached_warning), 1u);
  recorded_report warning = reports.reports().back();
  EXPECT_EQ(warning.level, krel_log_pwarn);
  EXPECT_EQ(warning.facility, krel_fac_threads);

  // The release has to come before the wait, as the held thread cannot end without it.
  resolver.release(name);
  threads.wait_all_ended();
  EXPECT_EQ(lookup(name), "192.0.2.2");
  // One call for the first look-up and one for the refresh; the look-up made while the refresh was
  // held added none.
  EXPECT_EQ(resolver.calls(name), 2);
  EXPECT_EQ(reports.count(), 1u);
}

TEST_F(dns_cache_test, a_failed_first_resolution_is_retried_on_the_calling_thread) {
  std::string name = name_of("down");
  resolver.fail(name);
  EXPECT_EQ(lookup_blocking(name), "result 2");
  // The non-blocking look-up answers from the recorded failure and does not ask the resolver, so
  // the two blocking look-ups around it account for both calls.
  EXPECT_EQ(lookup(name), "result 2");
  EXPECT_EQ(lookup_blocking(name), "result 2");
  EXPECT_EQ(resolver.calls(name), 2);
  EXPECT_EQ(resolver.last_caller(name), std::this_thread::get_id());

  resolver.answer(name, "192.0.2.3");
  EXPECT_EQ(lookup_blocking(name), "192.0.2.3");
  EXPECT_EQ(resolver.calls(name), 3);
  EXPECT_EQ(resolver.last_caller(name), std::this_thread::get_id());
  // With no good address to hand out in the meantime, a background refresh would not help the
  // caller, so the retry runs here and no thread is started.
  EXPECT_EQ(threads.started(), 0);
  EXPECT_EQ(reports.count(), 0u) << "a failed resolution is silent";
}

TEST_F(dns_cache_test, a_failed_refresh_keeps_the_last_good_address_with_the_warning) {
  std::string name = name_of("flaky");
  resolver.answer(name, "192.0.2.4");
  ASSERT_EQ(lookup_blocking(name), "192.0.2.4");

  resolver.fail(name);
  EXPECT_EQ(lookup_blocking(name), "192.0.2.4");
  // Each refresh must end before the next look-up. One still running would keep that look-up from
  // starting another, and the totals at the end would come out lower.
  threads.wait_all_ended();
  // The look-up above was made while the last resolution was still a good one, and the failing
  // refresh itself reports nothing. The warning starts with the next look-up.
  EXPECT_EQ(reports.count_text(cached_warning), 0u);
  for (int i = 1; i <= 2; i++) {
    EXPECT_EQ(lookup_blocking(name), "192.0.2.4");
    threads.wait_all_ended();
    EXPECT_EQ(reports.count_text(cached_warning), static_cast<size_t>(i));
  }

  resolver.answer(name, "192.0.2.5");
  EXPECT_EQ(lookup_blocking(name), "192.0.2.4") << "still the old address, with the warning";
  threads.wait_all_ended();
  EXPECT_EQ(lookup(name), "192.0.2.5");
  EXPECT_EQ(reports.count_text(cached_warning), 3u);
  // One first resolution plus four refreshes: one before the loop, two in it, and the one that
  // brings .5. The last three were started by look-ups that warned, which gives the three
  // warnings.
  EXPECT_EQ(resolver.calls(name), 5);
  EXPECT_EQ(threads.started(), 4);
}

// A resolver's answer of 0.0.0.0 (what DNS-level blockers give for a name they block;
// as a destination it is this machine) is no address, wherever the name is looked up:
// the uncached resolution fails and writes nothing, a first look-up fails as a name
// that does not resolve, and a background refresh that gets it keeps the last good
// address, with the warning, as after any failed refresh.
TEST_F(dns_cache_test, an_answer_of_the_unspecified_address_is_no_address) {
  const std::string blocked = name_of("blocked");
  resolver.answer(blocked, "0.0.0.0");
  struct sockaddr_in address = marked_record();
  EXPECT_EQ(krel_dns_resolve(blocked.c_str(), &address), 0);
  EXPECT_EQ(address_text(address), address_text(marked_record())) << "a failure writes nothing";
  EXPECT_EQ(lookup_blocking(blocked), "result 2");
  EXPECT_EQ(lookup(blocked), "result 2");
  EXPECT_EQ(dns_entry_of(blocked).resolved, 0);
  address = marked_record();
  // May answer before its thread is done, so the test only demands that no address is found; the
  // settled result is read after the wait.
  EXPECT_NE(krel_dns_lookup_start(blocked.c_str(), &address), krel_dns_found);
  threads.wait_all_ended();
  EXPECT_EQ(krel_dns_lookup_settled(blocked.c_str(), &address), krel_dns_failed);
  // One call each from the uncached resolve, the blocking look-up and the started one. The
  // non-blocking look-up made none.
  EXPECT_EQ(resolver.calls(blocked), 3);

  const std::string later = name_of("blocked-later");
  resolver.answer(later, "192.0.2.6");
  ASSERT_EQ(lookup_blocking(later), "192.0.2.6");
  resolver.answer(later, "0.0.0.0");
  EXPECT_EQ(lookup_blocking(later), "192.0.2.6");
  threads.wait_all_ended();
  const dns_entry_state entry = dns_entry_of(later);
  EXPECT_EQ(entry.failed, 1);
  EXPECT_EQ(entry.address, "192.0.2.6");
  // This non-blocking look-up gives the one warning counted below: the blocking one before it
  // still saw a good last resolution.
  EXPECT_EQ(lookup(later), "192.0.2.6");
  EXPECT_EQ(reports.count_text(cached_warning), 1u);
}

TEST_F(dns_cache_test, a_background_refresh_resolves_a_new_name_off_the_calling_thread) {
  std::string name = name_of("later");
  resolver.answer(name, "192.0.2.6");
  // 3 and not 2: the name has never been tried, so there is no failure to answer with.
  EXPECT_EQ(lookup(name), "result 3");
  krel_dns_refresh(name.c_str());
  threads.wait_all_ended();
  EXPECT_EQ(threads.started(), 1);
  EXPECT_NE(resolver.last_caller(name), std::this_thread::get_id());
  EXPECT_EQ(lookup(name), "192.0.2.6");
}

// A refresh whose thread cannot start must not leave the name "in progress": that
// would stop every later resolution of it (a cached address would never follow the
// name again, and a name never resolved would answer 1 for good).
TEST_F(dns_cache_test, a_refresh_thread_that_cannot_start_leaves_the_name_free_to_retry) {
  std::string cached = name_of("cached");
  resolver.answer(cached, "192.0.2.7");
  ASSERT_EQ(lookup_blocking(cached), "192.0.2.7");
  std::string fresh = name_of("fresh");
  resolver.answer(fresh, "192.0.2.8");

  threads.refuse_starts(true);
  // Still answered from the cache and without the cached-entry warning, since the last resolution
  // had succeeded; the refused start is what marks the refresh as failed.
  EXPECT_EQ(lookup_blocking(cached), "192.0.2.7");
  krel_dns_refresh(fresh.c_str());
  threads.refuse_starts(false);
  EXPECT_EQ(threads.refused(), 2);
  EXPECT_EQ(reports.count_text("Error in krel_thread_create(), thread create failed?"), 2u);
  EXPECT_EQ(reports.count_text("Error in krel_dns_cache::start_resolve(), no lookup thread for " + cached +
                               ", a later lookup tries again."),
            1u);
  EXPECT_EQ(reports.count_text("Error in krel_dns_cache::start_resolve(), no lookup thread for " + fresh +
                               ", a later lookup tries again."),
            1u);
  EXPECT_EQ(dns_entry_of(cached).in_progress, 0);
  EXPECT_EQ(dns_entry_of(fresh).in_progress, 0);

  // The cached name counts as a failed refresh: last good address, warning, retry.
  resolver.answer(cached, "192.0.2.9");
  EXPECT_EQ(lookup_blocking(cached), "192.0.2.7");
  EXPECT_EQ(reports.count_text(cached_warning), 1u);
  threads.wait_all_ended();
  EXPECT_EQ(threads.started(), 1);
  EXPECT_EQ(lookup(cached), "192.0.2.9");

  // The new name counts as a failed first resolution: 2, then resolved here.
  EXPECT_EQ(lookup(fresh), "result 2");
  EXPECT_EQ(lookup_blocking(fresh), "192.0.2.8");
  EXPECT_EQ(resolver.last_caller(fresh), std::this_thread::get_id());
}

// Dotted quads are read in decimal (a leading zero is not octal) and answered
// without the cache, the resolver or a thread.
TEST_F(dns_cache_test, dotted_quads_are_answered_without_the_cache) {
  struct quad_case {
    const char *text;
    const char *address;
  };
  // Read as octal, 010 would be 8 and 011 would be 9; the expected 10 and 11 tell the two readings
  // apart.
  const quad_case cases[] = {
      {"192.0.2.10", "192.0.2.10"},
      {"010.0.0.1", "10.0.0.1"},
      {"127.000.000.011", "127.0.0.11"},
      // Given by the player, not looked up: it stands as written.
      {"0.0.0.0", "0.0.0.0"},
  };
  // Compared with the count at the start and not with zero, so entries that are already there do
  // not matter.
  int entries = dns_entry_count();
  for (const quad_case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lookup_blocking(c.text), c.address);
    EXPECT_EQ(lookup(c.text), c.address);
    krel_dns_refresh(c.text);
    // The start function is also called directly, past the look-ups, to show that it turns a quad
    // away itself; the entry and thread checks below cover it.
    krel_dns_cache::start_resolve(c.text, 1);

    krel_string_buffer text;
    text.append("at ");
    EXPECT_EQ(krel_dns_lookup_text(c.text, &text), krel_dns_found);
    EXPECT_STREQ(text.text(), (std::string("at ") + c.address).c_str());

    struct sockaddr_in address = marked_record();
    // The uncached resolve answers 1 for success and 0 for failure, unlike the look-ups, where 1
    // means a resolution in progress.
    EXPECT_EQ(krel_dns_resolve(c.text, &address), 1);
    EXPECT_EQ(address_text(address), c.address);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(address.sin_port, 0);

    EXPECT_EQ(resolver.calls(c.text), 0);
    EXPECT_FALSE(dns_entry_of(c.text).exists);
  }
  EXPECT_EQ(dns_entry_count(), entries);
  EXPECT_EQ(threads.started(), 0);
}

TEST_F(dns_cache_test, names_are_compared_byte_for_byte) {
  const std::string name = name_of("host");
  struct name_case {
    std::string name;
    const char *address;
  };
  // The names differ in the case of one letter or in a trailing dot. DNS would treat the first two
  // as one host, but here each has its own entry and its own resolver call. The second case relies
  // on name_of() putting the four letters of "host" first.
  const name_case cases[] = {
      {name, "192.0.2.11"},
      {"Host" + name.substr(4), "192.0.2.12"},
      {name + ".", "192.0.2.13"},
  };
  for (const name_case &c : cases) resolver.answer(c.name, c.address);
  // All three are cached before any is read back, so a name that shared an entry with another
  // would show the wrong address in the next loop.
  for (const name_case &c : cases) EXPECT_EQ(lookup_blocking(c.name), c.address) << c.name;
  for (const name_case &c : cases) {
    EXPECT_EQ(lookup(c.name), c.address) << c.name;
    EXPECT_EQ(resolver.calls(c.name), 1) << c.name;
    EXPECT_TRUE(dns_entry_of(c.name).exists) << c.name;
  }
}

// An entry holds 127 characters. A longer name cut to fit would resolve, and cache,
// a different host, so it is refused; the copy reports the overflow.
TEST_F(dns_cache_test, a_name_too_long_to_cache_is_refused_not_cut) {
  // 127 characters and the terminating null fill the 128 bytes that the overflow report names as
  // the size.
  const std::string fits(127, 'a');
  resolver.answer(fits, "192.0.2.14");
  EXPECT_EQ(lookup_blocking(fits), "192.0.2.14");
  EXPECT_TRUE(dns_entry_of(fits).exists);
  EXPECT_EQ(reports.count(), 0u);

  struct long_case {
    std::string name;
    std::string cut;
  };
  const std::string tail = name_of("long");
  // The first name is exactly 128 characters, one too many: padding of 128 minus the tail length,
  // then the tail. Its cut form loses the last character and would fit with 127. The second is far
  // beyond the limit.
  const long_case cases[] = {
      {std::string(128 - tail.size(), 'b') + tail,
       std::string(128 - tail.size(), 'b') + tail.substr(0, tail.size() - 1)},
      {std::string(20000, 'c'), std::string(127, 'c')},
  };
  for (const long_case &c : cases) {
    SCOPED_TRACE(c.name.size());
    reports.clear();
    resolver.answer(c.name, "192.0.2.15");
    // The cut name gets an answer too, so that resolving it by mistake would succeed and be seen
    // in the call count and the cache.
    resolver.answer(c.cut, "192.0.2.16");
    EXPECT_EQ(lookup_blocking(c.name), "result 2");
    EXPECT_EQ(lookup(c.name), "result 2");
    krel_dns_refresh(c.name.c_str());
    EXPECT_EQ(resolver.calls(c.name), 0);
    EXPECT_EQ(resolver.calls(c.cut), 0);
    EXPECT_FALSE(dns_entry_of(c.cut).exists);
    size_t overflows = 0;
    for (const recorded_report &r : reports.reports()) {
      // The prefix compared holds the whole 128-character name, but only the first 200 characters
      // of the 20000.
      overflows += r.text.starts_with("Error in safe_strcpy(), overflow of dest, size 128. String was: ->" +
                                      c.name.substr(0, 200));
    }
    EXPECT_EQ(overflows, 2u) << "one for the blocking lookup, one for the refresh";
  }
  EXPECT_EQ(threads.started(), 0);
}

TEST_F(dns_cache_test, no_name_gives_2_and_nothing_is_resolved) {
  int entries = dns_entry_count();
  // The cast gives both elements the type const char *; a bare nullptr beside "" would leave the
  // list without a common type to deduce.
  for (const char *name : {static_cast<const char *>(nullptr), ""}) {
    struct sockaddr_in address = marked_record();
    EXPECT_EQ(krel_dns_lookup_blocking(name, &address), krel_dns_failed);
    EXPECT_EQ(krel_dns_lookup(name, &address), krel_dns_failed);
    krel_dns_refresh(name);
    EXPECT_EQ(address_text(address), address_text(marked_record()));
  }
  EXPECT_EQ(resolver.calls(""), 0);
  EXPECT_EQ(dns_entry_count(), entries);
  EXPECT_EQ(threads.started(), 0);
}

TEST_F(dns_cache_test, lookup_text_appends_only_a_found_address) {
  std::string known = name_of("known");
  resolver.answer(known, "198.51.100.200");
  ASSERT_EQ(lookup_blocking(known), "198.51.100.200");
  // No answer was set for this name, and the scripted resolver fails such a name. The look-up
  // leaves a failed entry, which sets it apart from the name never tried below.
  std::string down = name_of("down");
  ASSERT_EQ(lookup_blocking(down), "result 2");

  struct text_case {
    std::string name;
    int result;
    const char *text;
  };
  const text_case cases[] = {
      {known, krel_dns_found, "host 198.51.100.200"},
      {down, krel_dns_failed, "host "},
      {name_of("unknown"), krel_dns_not_cached, "host "},
  };
  for (const text_case &c : cases) {
    krel_string_buffer text;
    // Text put in beforehand shows that a found address is appended and that a failure leaves the
    // buffer as it was.
    text.append("host ");
    EXPECT_EQ(krel_dns_lookup_text(c.name.c_str(), &text), c.result) << c.name;
    EXPECT_STREQ(text.text(), c.text);
  }
  EXPECT_EQ(resolver.calls(name_of("unknown")), 0);
  EXPECT_EQ(threads.started(), 0);
}

TEST_F(dns_cache_test, a_null_address_record_is_refused_and_reported) {
  std::string name = name_of("nowhere");
  resolver.answer(name, "192.0.2.17");
  EXPECT_EQ(krel_dns_lookup_blocking(name.c_str(), nullptr), krel_dns_failed);
  EXPECT_EQ(krel_dns_lookup(name.c_str(), nullptr), krel_dns_failed);
  EXPECT_EQ(krel_dns_lookup_text(name.c_str(), nullptr), krel_dns_failed);
  EXPECT_EQ(krel_dns_resolve(name.c_str(), nullptr), 0);
  EXPECT_EQ(krel_dns_resolve(nullptr, nullptr), 0);
  // Five calls, five reports: the last call passes null for both the name and the record, and
  // still adds just one.
  ASSERT_EQ(reports.count(), 5u);
  for (const recorded_report &r : reports.reports()) EXPECT_EQ(r.level, krel_log_sanity) << r.text;
  EXPECT_EQ(resolver.calls(name), 0);
  EXPECT_FALSE(dns_entry_of(name).exists);
}

TEST_F(dns_cache_test, the_uncached_resolver_leaves_the_cache_alone) {
  std::string name = name_of("download");
  resolver.answer(name, "203.0.113.1");
  struct sockaddr_in address = marked_record();
  EXPECT_EQ(krel_dns_resolve(name.c_str(), &address), 1);
  EXPECT_EQ(address_text(address), "203.0.113.1");
  EXPECT_EQ(address.sin_family, AF_INET);
  EXPECT_EQ(address.sin_port, 0);
  EXPECT_FALSE(dns_entry_of(name).exists);

  std::string down = name_of("down");
  address = marked_record();
  EXPECT_EQ(krel_dns_resolve(down.c_str(), &address), 0);
  EXPECT_EQ(address_text(address), address_text(marked_record())) << "a failure writes nothing";
  // Both resolves reached the resolver, one call each, the failed one included.
  EXPECT_EQ(resolver.calls(name) + resolver.calls(down), 2);
  EXPECT_EQ(threads.started(), 0);
}

// The system resolver, through the hosts file: "localhost" resolves without a network.
TEST(dns_resolve, the_default_resolver_asks_the_system) {
  krel_dns_resolver_fn previous = krel_dns_set_resolver(nullptr);
  struct sockaddr_in address = marked_record();
  int resolved = krel_dns_resolve("localhost", &address);
  // Put back before the first ASSERT, because a failed ASSERT leaves the test at once and later
  // tests would then run with the default resolver.
  krel_dns_set_resolver(previous);
  ASSERT_EQ(resolved, 1);
  EXPECT_EQ(address.sin_family, AF_INET);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr) >> 24, 127u);
}

}  // namespace
