// The test server's scenario reader on any text: it either refuses with "line N: ..."
// (N within the text) or gives steps on rising lines (the action of a one-line repeat
// shares its repeat's line), each with its action and, for sends, a message; a flood's
// size stays within its bound. Repeats stay within theirs: a count from 1 to the
// limit over steps that follow, none inside another, no close or silent repeated, and
// the whole file plays at most the limit of actions with its messages within their
// bytes. Every word of a line read back through the log's escaped form comes out as
// the same bytes.

#include <google/protobuf/message_lite.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/test_server/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  std::string text((const char *)data, size);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';

  scenario script;
  std::string error;
  if (scenario_parse(text, &script, &error)) {
    fuzz_check(script.steps.size() <= scenario_max_steps);
    int last_line = 0;
    size_t repeat_end = 0;  // past the last step of the repeat in force
    int64_t rounds = 1;
    int64_t played = 0;
    size_t built = 0;
    for (size_t i = 0; i < script.steps.size(); i++) {
      const scenario_step &step = script.steps[i];
      fuzz_check(step.action != nullptr);
      bool repeated = i < repeat_end;
      bool after_repeat = i > 0 && script.steps[i - 1].repeat_count > 0;
      fuzz_check((after_repeat ? step.line >= last_line : step.line > last_line) && (size_t)step.line <= lines);
      last_line = step.line;
      std::string name = step.action->name;
      if (!repeated) rounds = 1;
      if (name == "repeat") {
        fuzz_check(!repeated);
        fuzz_check(step.repeat_count >= 1 && step.repeat_count <= scenario_max_repeat_count);
        fuzz_check(step.repeat_body >= 1 && i + step.repeat_body < script.steps.size());
        repeat_end = i + 1 + step.repeat_body;
        rounds = step.repeat_count;
        continue;
      }
      fuzz_check(step.repeat_count == 0 && step.repeat_body == 0);
      played += rounds;
      if (repeated) fuzz_check(name != "close" && name != "silent");
      if (name == "silent") fuzz_check(i == 0);
      if (step.message) {
        fuzz_check(step.message->ByteSizeLong() <= scenario_max_message_bytes);
        built += step.message->ByteSizeLong();
      }
      if (name == "send" || name == "text") fuzz_check(step.message != nullptr && step.channel != nullptr);
      if (name == "pause" || name == "expect" || name == "flood") {
        fuzz_check(step.milliseconds <= scenario_max_milliseconds);
      }
      if (name == "flood") {
        fuzz_check(step.bytes >= 1 && step.bytes <= scenario_max_flood_bytes && step.channel != nullptr);
      }
    }
    fuzz_check(played <= scenario_max_played_actions);
    fuzz_check(built <= scenario_max_built_bytes);
  } else if (size <= scenario_max_file_bytes) {
    fuzz_check(error.compare(0, 5, "line ") == 0);
    fuzz_check((size_t)atol(error.c_str() + 5) <= lines);
  }

  std::string first_line = text.substr(0, text.find('\n'));
  std::vector<scenario_word> words;
  if (first_line.size() <= scenario_max_line_bytes && scenario_split_line(first_line, &words, &error)) {
    for (const scenario_word &word : words) {
      std::vector<scenario_word> again;
      fuzz_check(scenario_split_line("\"" + scenario_escape(word.text) + "\"", &again, &error));
      fuzz_check(again.size() == 1 && again[0].text == word.text);
    }
  }
  return 0;
}
