// The look-up the main loop waits for: the name resolves on a "dns lookup" thread while
// the loop's passes go on, the waiter is called back once from a pass (with the address,
// a failure, or a failure when its bound ran out on the loop's monotonic clock), a
// cancelled wait is never called back, and a resolution left running is waited for
// again rather than started twice.

#include "net/dns_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/dns_cache.h"
#include "net/main_loop.h"
#include "runtime/test_clock.h"
#include "support/dns_fixture.h"
#include "support/main_loop_steps.h"

namespace {

constexpr int64_t start_useconds = 1700000000LL * 1000000;

struct answer {
  int result = -1;
  std::string address;
  std::string name;
};

class dns_wait_test : public dns_fixture {
 public:
  void SetUp() override {
    dns_fixture::SetUp();
    start_test_clock(start_useconds);
  }
  void TearDown() override {
    for (krel_dns_wait *wait : left) krel_dns_wait_cancel(wait);
    ASSERT_FALSE(krel_dns_waits_pending());
    dns_fixture::TearDown();
    krel_test_clock_uninstall();
  }

  static void record(void *user, const char *name, int result, const struct sockaddr_in *address) {
    auto *answers = static_cast<std::vector<answer> *>(user);
    answers->push_back({result, address ? address_text(*address) : "", name ? name : "(null)"});
  }

  // Starts a wait of name recorded into answers -> the start's result; the address it
  // answered at once goes to at_once.
  int start(const std::string &name, std::vector<answer> *answers, std::string *at_once = nullptr,
            int32_t bound = krel_dns_wait_seconds) {
    struct sockaddr_in address = {};
    krel_dns_wait *wait = nullptr;
    int result = krel_dns_wait_start(name.c_str(), bound, record, answers, &address, &wait);
    if (result == krel_dns_in_progress) {
      EXPECT_NE(wait, nullptr);
      left.push_back(wait);
    } else {
      EXPECT_EQ(wait, nullptr);
    }
    if (at_once && result == krel_dns_found) *at_once = address_text(address);
    return result;
  }
  void forget(krel_dns_wait *wait) { std::erase(left, wait); }

 protected:
  // Loop passes, a millisecond apart, until the waits are called back or limit passed.
  bool passes_until_answered(const std::vector<answer> &answers, size_t count) {
    return run_until([&] { return answers.size() >= count; }, std::chrono::seconds(10));
  }

  std::vector<krel_dns_wait *> left;
};

// Every way a look-up is answered without a wait, and the one that waits.
TEST_F(dns_wait_test, a_known_answer_comes_at_once_and_an_unknown_name_is_waited_for) {
  const std::string cached = name_of("cached");
  resolver.answer(cached, "192.0.2.20");
  struct sockaddr_in address = {};
  ASSERT_EQ(krel_dns_lookup_blocking(cached.c_str(), &address), krel_dns_found);

  std::vector<answer> answers;
  std::string at_once;
  EXPECT_EQ(start("198.51.100.7", &answers, &at_once), krel_dns_found);
  EXPECT_EQ(at_once, "198.51.100.7");
  EXPECT_EQ(start(cached, &answers, &at_once), krel_dns_found);
  EXPECT_EQ(at_once, "192.0.2.20");
  EXPECT_EQ(start("", &answers), krel_dns_failed);
  EXPECT_EQ(start(std::string(krel_dns_name_size, 'x'), &answers), krel_dns_failed);
  EXPECT_FALSE(krel_dns_waits_pending());
  EXPECT_TRUE(answers.empty()) << "an answer given at once is never called back";

  const std::string fresh = name_of("fresh");
  resolver.hold(fresh);
  resolver.answer(fresh, "192.0.2.21");
  ASSERT_EQ(start(fresh, &answers), krel_dns_in_progress);
  resolver.wait_until_held(fresh);
  EXPECT_NE(resolver.last_caller(fresh), std::this_thread::get_id()) << "resolved off the calling thread";
  EXPECT_TRUE(krel_dns_waits_pending());
  EXPECT_FALSE(krel_main_loop_at_rest()) << "the loop keeps its pace while it waits";
  for (int i = 0; i < 5; i++) krel_main_loop_iteration();
  EXPECT_TRUE(answers.empty());

  resolver.release(fresh);
  ASSERT_TRUE(passes_until_answered(answers, 1));
  forget(left.back());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result, krel_dns_found);
  EXPECT_EQ(answers[0].address, "192.0.2.21");
  EXPECT_EQ(answers[0].name, fresh);
  EXPECT_FALSE(krel_dns_waits_pending());
  EXPECT_EQ(resolver.calls(fresh), 1);
}

TEST_F(dns_wait_test, a_name_that_fails_is_called_back_as_failed_and_the_next_wait_resolves_it_again) {
  const std::string name = name_of("down");
  resolver.hold(name);
  resolver.fail(name);
  std::vector<answer> answers;
  ASSERT_EQ(start(name, &answers), krel_dns_in_progress);
  resolver.release(name);
  ASSERT_TRUE(passes_until_answered(answers, 1));
  forget(left.back());
  EXPECT_EQ(answers[0].result, krel_dns_failed);
  EXPECT_EQ(answers[0].address, "");

  // The earlier failure does not answer for the new resolution.
  resolver.hold(name);
  resolver.answer(name, "192.0.2.22");
  ASSERT_EQ(start(name, &answers), krel_dns_in_progress);
  resolver.release(name);
  ASSERT_TRUE(passes_until_answered(answers, 2));
  forget(left.back());
  EXPECT_EQ(answers[1].result, krel_dns_found);
  EXPECT_EQ(answers[1].address, "192.0.2.22");
  EXPECT_EQ(resolver.calls(name), 2);
}

// A name server that never answers: the loop's passes stay short, the wait ends as
// failed once its bound has run out on the loop's clock (and not before), and the next
// wait of the name waits for the resolution still running instead of starting another.
TEST_F(dns_wait_test, a_resolution_that_never_ends_fails_the_wait_at_its_bound_and_is_not_doubled) {
  const std::string name = name_of("silent");
  resolver.hold(name);
  std::vector<answer> answers;
  ASSERT_EQ(start(name, &answers, nullptr, 20), krel_dns_in_progress);
  resolver.wait_until_held(name);
  for (int second = 0; second < 19; second++) {
    const auto before = std::chrono::steady_clock::now();
    one_second();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "a pass waited";
  }
  EXPECT_TRUE(answers.empty()) << "19 s of a 20 s bound";
  krel_test_clock_advance(1000000);
  krel_main_loop_iteration();
  forget(left.back());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result, krel_dns_failed);
  EXPECT_FALSE(krel_dns_waits_pending());

  ASSERT_EQ(start(name, &answers, nullptr, 20), krel_dns_in_progress);
  EXPECT_EQ(threads.started(), 1) << "the resolution still running is waited for again";
  krel_test_clock_advance(20 * 1000000);
  krel_main_loop_iteration();
  forget(left.back());
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].result, krel_dns_failed);

  // Once the name server answers, the cache has the name, and the next start answers
  // at once (and refreshes the name in the background, as every cached answer does).
  resolver.answer(name, "192.0.2.23");
  resolver.release(name);
  threads.wait_all_ended();
  EXPECT_EQ(resolver.calls(name), 1) << "one resolution for the three waits";
  std::string at_once;
  EXPECT_EQ(start(name, &answers, &at_once), krel_dns_found);
  EXPECT_EQ(at_once, "192.0.2.23");
  threads.wait_all_ended();
  EXPECT_EQ(resolver.calls(name), 2) << "the cached answer's refresh";
}

// Cancelled waits are never called back; a call back may start a new wait, which the
// same pass does not call back before its resolution ends.
TEST_F(dns_wait_test, a_cancelled_wait_is_never_called_back_and_a_call_back_may_start_another) {
  const std::string first = name_of("first");
  const std::string second = name_of("second");
  resolver.hold(first);
  resolver.answer(first, "192.0.2.24");
  resolver.hold(second);
  resolver.answer(second, "192.0.2.25");
  std::vector<answer> cancelled;
  ASSERT_EQ(start(first, &cancelled), krel_dns_in_progress);
  krel_dns_wait *gone = left.back();
  forget(gone);
  krel_dns_wait_cancel(gone);
  EXPECT_FALSE(krel_dns_waits_pending());
  resolver.release(first);
  threads.wait_all_ended();
  for (int i = 0; i < 5; i++) krel_main_loop_iteration();
  EXPECT_TRUE(cancelled.empty());

  struct chain {
    dns_wait_test *test;
    std::string next;
    std::vector<answer> answers;
  } state{this, second, {}};
  krel_dns_wait_fn then_start = [](void *user, const char *name, int result, const struct sockaddr_in *address) {
    chain *c = static_cast<chain *>(user);
    record(&c->answers, name, result, address);
    if (c->next.empty()) return;
    EXPECT_EQ(c->test->start(c->next, &c->answers), krel_dns_in_progress);
    c->next.clear();
  };
  const std::string third = name_of("third");
  resolver.hold(third);
  resolver.answer(third, "192.0.2.26");
  struct sockaddr_in address = {};
  krel_dns_wait *wait = nullptr;
  ASSERT_EQ(krel_dns_wait_start(third.c_str(), 20, then_start, &state, &address, &wait), krel_dns_in_progress);
  resolver.release(third);
  ASSERT_TRUE(passes_until_answered(state.answers, 1));
  EXPECT_EQ(state.answers.size(), 1u) << "the wait started in the call back waits for its own answer";
  EXPECT_TRUE(krel_dns_waits_pending());
  resolver.release(second);
  ASSERT_TRUE(passes_until_answered(state.answers, 2));
  forget(left.back());
  EXPECT_EQ(state.answers[1].address, "192.0.2.25");
}

}  // namespace
