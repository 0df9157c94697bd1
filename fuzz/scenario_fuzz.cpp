// The test server's scenario reader on any text: it either refuses with "line N: ..."
// (N within the text) or gives steps on increasing lines, each with its action and,
// for sends, a message; a flood's size stays within its bound. Every word of a line
// read back through the log's escaped form comes out as the same bytes.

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
    for (const scenario_step &step : script.steps) {
      fuzz_check(step.action != nullptr);
      fuzz_check(step.line > last_line && (size_t)step.line <= lines);
      last_line = step.line;
      std::string name = step.action->name;
      if (name == "send" || name == "text") fuzz_check(step.message != nullptr && step.channel != nullptr);
      if (name == "pause" || name == "expect" || name == "flood") {
        fuzz_check(step.milliseconds <= scenario_max_milliseconds);
      }
      if (name == "flood") {
        fuzz_check(step.bytes >= 1 && step.bytes <= scenario_max_flood_bytes && step.channel != nullptr);
      }
    }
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
