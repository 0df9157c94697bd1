#pragma once
// Plays a scenario over one connection: each call runs the steps that can run now and
// stops at the first that waits (a pause, an expectation not met yet). A failed step
// ends the play with "line N: reason"; after the last step the connection is closed
// (unless the scenario closed it itself). A repeat plays the steps after it again
// for each of its rounds; only the first round's steps write their log lines. Main
// thread only.

#include <cstdint>
#include <string>

#include "tools/test_server/scenario.h"

enum class play_state { running, passed, failed };

class scenario_player {
 public:
  // Steps one play runs at most: a long repeat of steps that finish at once leaves the
  // server's loop free in between, and the player answers busy meanwhile.
  static constexpr int32_t steps_per_play = 4096;

  // The scenario must outlive the player.
  explicit scenario_player(const scenario *script) : script(script) {}

  play_state play(scenario_context *context);
  play_state state() const { return current; }
  // True while the step in progress has more to send at once (a flood).
  bool busy() const { return is_busy; }
  // "line N: reason" once failed.
  const std::string &failure() const { return failure_text; }

 private:
  // The step after next's, with a repeat's rounds.
  void advance();

  const scenario *script;
  size_t next = 0;
  // The repeat in progress: its first and past-its-last step, its rounds and how many
  // are left (the current one included); none while rounds_left is 0.
  size_t loop_first = 0;
  size_t loop_end = 0;
  int64_t loop_rounds = 0;
  int64_t rounds_left = 0;
  bool step_started = false;
  step_progress progress;
  bool is_busy = false;
  play_state current = play_state::running;
  std::string failure_text;
};
