// The demonstration world on any lines a client could send (the input split at its
// line feeds): the first two log in, the rest are played. The world stays in a state
// it can show (a room, the bars within their maxima, a fight's enemy between 0 and 100
// per cent, only its own pop-up windows open), closes only after a line that quits,
// and its answer to one line stays within a bound.

#include <google/protobuf/message_lite.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/words.h"
#include "tools/test_server/demo_popups.h"
#include "tools/test_server/demo_world.h"

namespace {

// An answer to one line is a few screens of text at most.
constexpr size_t answer_limit = 64 * 1024;

class counting_link : public client_link {
 public:
  int send(const char *, const google::protobuf::MessageLite &message) override {
    bytes += message.ByteSizeLong();
    return 1;
  }
  void close(const char *) override { closed = true; }
  int64_t unsent_bytes() override { return 0; }
  void answer_pings(bool) override {}

  size_t bytes = 0;
  bool closed = false;
};

void check_state(const demo_world_session &world) {
  fuzz_check(world.hp >= 0 && world.hp <= world.hp_max);
  fuzz_check(world.mana >= 0 && world.mana <= world.mana_max);
  fuzz_check(world.moves >= 0 && world.moves <= world.moves_max);
  fuzz_check(world.enemy_health >= 0 && world.enemy_health <= 100);
  fuzz_check(world.minutes >= 0 && world.minutes < 1440);
  for (const std::string &window : world.open_windows) fuzz_check(demo_find_popup(window) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  const std::string input((const char *)data, size);
  counting_link link;
  demo_world_session world;
  world.authenticated(&link);
  size_t start = 0;
  while (start <= input.size() && !link.closed) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    const size_t before = link.bytes;
    world.line_received(line);
    fuzz_check(link.bytes - before <= answer_limit);
    if (world.phase != demo_world_session::login_phase::playing) continue;
    fuzz_check(world.room != nullptr);
    check_state(world);
    // The world reads a command after the blanks before it, and its words in any case.
    if (link.closed) {
      const size_t first = line.find_first_not_of(" \t");
      fuzz_check(first != std::string::npos && word_abbrev(line.c_str() + first, "quit", 4));
    }
  }
  return 0;
}
