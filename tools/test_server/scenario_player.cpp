/*
 * Drives the script as a state machine that is called again and again. A step that is waiting or
 * busy keeps its progress for the next call; one that is done hands over to advance, which moves
 * on or back to a loop's start. Passed and failed are final.
 */
#include "tools/test_server/scenario_player.h"

play_state scenario_player::play(scenario_context *context) {
  is_busy = false;
  for (int32_t runs = 0; current == play_state::running; runs++) {
    if (runs >= steps_per_play) {
      is_busy = true;
      break;
    }
    if (next >= script->steps.size()) {
      bool closed_by_script = next > 0 && std::string(script->steps[next - 1].action->name) == "close";
      if (!closed_by_script && !context->client_closed()) context->close("end of scenario");
      context->log("DONE");
      current = play_state::passed;
      break;
    }
    const scenario_step &step = script->steps[next];
    if (!step_started) {
      step_started = true;
      progress = step_progress();
      progress.since_ms = context->now_ms();
      progress.began_ms = progress.since_ms;
      // Of three rounds, the one with rounds_left at 3 logs; those at 2 and 1 are quiet.
      progress.quiet = rounds_left > 0 && rounds_left < loop_rounds;
    }
    std::string reason;
    step_result result = step.action->run(context, step, &progress, &reason);
    if (result == step_result::waiting) break;
    if (result == step_result::busy) {
      is_busy = true;
      break;
    }
    if (result == step_result::failed) {
      failure_text = "line " + std::to_string(step.line) + ": " + reason;
      context->log("FAIL " + failure_text);
      current = play_state::failed;
      break;
    }
    advance();
  }
  return current;
}

void scenario_player::advance() {
  const scenario_step &step = script->steps[next++];
  step_started = false;
  if (step.repeat_count > 0) {
    loop_first = next;
    loop_end = next + step.repeat_body;
    loop_rounds = step.repeat_count;
    rounds_left = step.repeat_count;
    return;
  }
  // The count drops only at the loop's end: 3 to 2 and 2 to 1 jump back, 1 to 0 goes on.
  if (rounds_left > 0 && next == loop_end && --rounds_left > 0) next = loop_first;
}
