#pragma once
// Scripted name answers for the DNS tests, in place of the system resolver, so that
// they run without a network: each name answers an address or fails (names never
// scripted fail), a held name's resolutions wait at a gate until the test releases
// it, and every call is counted with its thread and with how many resolutions of the
// name ran at once. The test installs fake_resolver::resolve as the resolver while
// the object lives; one at a time.

#include <netinet/in.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class fake_resolver {
 public:
  fake_resolver();
  ~fake_resolver();
  fake_resolver(const fake_resolver &) = delete;
  fake_resolver &operator=(const fake_resolver &) = delete;

  // The resolver function: answers from the live fake_resolver.
  static int resolve(const char *name, struct in_addr *address);

  void answer(const std::string &name, const char *dotted);
  void fail(const std::string &name);
  // Resolutions of a held name wait until it is released.
  void hold(const std::string &name);
  void release(const std::string &name);
  // Opens every gate, so that no resolution is left waiting when a test ends early.
  void release_all();
  // Waits until a resolution of name is waiting at its gate.
  void wait_until_held(const std::string &name);

  int calls(const std::string &name) const;
  // The thread of the latest call for name.
  std::thread::id last_caller(const std::string &name) const;
  // The most resolutions of name that ran at the same time.
  int most_at_once(const std::string &name) const;

 private:
  struct name_state {
    bool resolves = false;
    struct in_addr address = {};
    bool held = false;
    int waiting = 0;
    int calls = 0;
    int running = 0;
    int most_at_once = 0;
    std::thread::id last_caller;
  };

  int answer_call(const std::string &name, struct in_addr *address);
  const name_state *known(const std::string &name) const;

  mutable std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, name_state> names;
};
