#include "app/player_notices.h"

#include <string>
#include <vector>

namespace {

// A few lines a run at most: each kind of notice is shown once until its cause goes.
// The bound only guards the memory should a caller repeat itself without a display.
constexpr std::size_t waiting_limit = 64;

void (*display)(const char *text) = nullptr;
std::vector<std::string> waiting;

}  // namespace

void krel_notice_player(const char *text) {
  if (!text) return;
  if (display) {
    display(text);
    return;
  }
  if (waiting.size() < waiting_limit) waiting.emplace_back(text);
}

void krel_install_player_notice_display(void (*show)(const char *text)) {
  display = show;
  if (!display) return;
  std::vector<std::string> lines;
  lines.swap(waiting);
  for (const std::string &line : lines) display(line.c_str());
}

int krel_player_notices_waiting() {
  return (int)waiting.size();
}
