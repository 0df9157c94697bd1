/*
 * Reads a scenario's text into a flat list of checked steps. Lines are split into words, the first
 * word picks an action from the table, and that action's preparer fills the step. A parse state
 * carries the current time-out, the open block and the running totals from line to line. A repeat
 * is followed in the list by the steps of its body, while a stream takes its messages into its own
 * step. The first problem ends the reading; the reason gains its line number and, for a file, the
 * path on the way out.
 */
#include "tools/test_server/scenario.h"

#include <google/protobuf/message_lite.h>

#include <cstdio>

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escape at text[*at] (just after the backslash) onto out; *at moves past it.
bool take_escape(const std::string &text, size_t *at, std::string *out, std::string *error) {
  if (*at >= text.size()) {
    *error = "a backslash ends the line";
    return false;
  }
  char c = text[(*at)++];
  switch (c) {
    case 'n':
      out->push_back('\n');
      return true;
    case 'r':
      out->push_back('\r');
      return true;
    case 't':
      out->push_back('\t');
      return true;
    case 'a':
      out->push_back('\a');
      return true;
    case 'e':
      out->push_back('\x1b');
      return true;
    // Takes no further digits: \012 gives a zero byte followed by the text 12.
    case '0':
      out->push_back('\0');
      return true;
    case '\\':
      out->push_back('\\');
      return true;
    case '"':
      out->push_back('"');
      return true;
    case 'x': {
      // Both positions are checked against the end of the line first, so a cut-off \x4 is an error
      // and not a read past the text.
      int high = *at < text.size() ? hex_digit(text[*at]) : -1;
      int low = *at + 1 < text.size() ? hex_digit(text[*at + 1]) : -1;
      if (high < 0 || low < 0) {
        *error = "\\x needs two hexadecimal digits";
        return false;
      }
      // For \x4a this is 4 * 16 + 10 = 74, the letter J.
      out->push_back((char)(high * 16 + low));
      *at += 2;
      return true;
    }
    default:
      *error = std::string("unknown escape \\") + (c >= 32 && c < 127 ? std::string(1, c) : "?");
      return false;
  }
}

}  // namespace

// Quotes may open and close in the middle of a word: a"b c"d is the single word "ab cd", marked as
// quoted. A bare "" gives an empty quoted word. After a failure, words holds those finished before
// the bad one.
bool scenario_split_line(const std::string &line, std::vector<scenario_word> *words, std::string *error) {
  words->clear();
  size_t at = 0;
  while (at < line.size()) {
    char c = line[at];
    if (c == ' ' || c == '\t') {
      at++;
      continue;
    }
    // Reached at the start of a word, so the # in a#b is an ordinary character.
    if (c == '#') break;
    scenario_word word;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
      if (line[at] != '"') {
        word.text.push_back(line[at++]);
        continue;
      }
      word.quoted = true;
      at++;
      for (;;) {
        if (at >= line.size()) {
          *error = "a quoted text is not closed";
          return false;
        }
        char q = line[at++];
        if (q == '"') break;
        if (q != '\\') {
          word.text.push_back(q);
        } else if (!take_escape(line, &at, &word.text, error)) {
          return false;
        }
      }
    }
    words->push_back(std::move(word));
  }
  return true;
}

// Works in integers, without floating-point rounding: "1.25" gives whole 1 and fraction 25, which
// is scaled to 250, so the total is 1250. The result is written on success alone.
bool scenario_parse_seconds(const std::string &text, int64_t *milliseconds) {
  int64_t whole = 0;
  int64_t fraction = 0;
  int fraction_digits = 0;
  bool in_fraction = false;
  bool any_digit = false;
  for (char c : text) {
    if (c == '.' && !in_fraction) {
      in_fraction = true;
      continue;
    }
    // A second point ends up here as well, as does a sign or a blank.
    if (c < '0' || c > '9') return false;
    any_digit = true;
    if (in_fraction) {
      // A fourth decimal is refused and not rounded away.
      if (++fraction_digits > 3) return false;
      fraction = fraction * 10 + (c - '0');
    } else {
      whole = whole * 10 + (c - '0');
      // Checked at each digit, so a long row of digits is refused before whole can overflow.
      if (whole > scenario_max_milliseconds / 1000) return false;
    }
  }
  // Refuses "" and "."; "5." and ".5" both pass.
  if (!any_digit) return false;
  for (int i = fraction_digits; i < 3; i++) fraction *= 10;
  int64_t total = whole * 1000 + fraction;
  // The check in the loop looks at whole seconds, so 3600.5 gets past it and is caught here.
  if (total > scenario_max_milliseconds) return false;
  *milliseconds = total;
  return true;
}

namespace {

// What reading a file keeps besides its steps.
struct parse_state {
  int64_t default_timeout = scenario_default_timeout_ms;
  // The "repeat N" or "stream N ..." whose lines wait for their "end" (an index into
  // the steps), if any.
  bool block_open = false;
  // Meaningful while block_open is true. An index stays valid when the steps vector grows, where a
  // pointer might not.
  size_t block_at = 0;
  int block_line = 0;
  // Actions the file plays, every round counted, and bytes its messages hold.
  int64_t played = 0;
  size_t built = 0;
};

bool is_action(const scenario_step &step, const char *name) {
  return std::string(step.action->name) == name;
}

// Counts actions into those the file plays.
bool count_played(int64_t actions, parse_state *state, std::string *error) {
  state->played += actions;
  if (state->played > scenario_max_played_actions) {
    *error = "the scenario would play more than " + std::to_string(scenario_max_played_actions) +
             " actions, repeats counted";
    return false;
  }
  return true;
}

// The stream the action on this line goes into: a one-line stream's (its step is the
// last one) or that of the open block; null when the action is a step of its own.
scenario_step *stream_to_fill(bool inside, parse_state *state, scenario *out) {
  // The pointer returned here goes into the steps vector and holds until a step is added. add_step
  // hands the message over and returns without adding one.
  if (inside && is_action(out->steps.back(), "stream")) return &out->steps.back();
  if (!inside && state->block_open && is_action(out->steps[state->block_at], "stream")) {
    return &out->steps[state->block_at];
  }
  return nullptr;
}

// The message of a prepared send, text or sendraw onto the stream.
bool add_to_stream(scenario_step *step, scenario_step *stream, std::string *error) {
  std::string name = step->action->name;
  // This also keeps a repeat or another stream from being nested in a stream.
  if (name != "send" && name != "text" && name != "sendraw") {
    *error = name + " may not be streamed (only send, text and sendraw)";
    return false;
  }
  stream_message message;
  message.service = step->channel ? step->channel->service : step->service;
  message.message = step->message;
  message.bytes =
      (int64_t)(step->message->ByteSizeLong() + message.service.size() + step->message->GetTypeName().size());
  stream->stream.push_back(std::move(message));
  return true;
}

// One action with its words (the action name first) onto the steps, or into the
// stream it belongs to. inside: it is the action of a one-line repeat or stream.
bool add_step(const std::vector<scenario_word> &words, int line, bool inside, parse_state *state, scenario *out,
              std::string *error) {
  // A quoted first word is never looked up, so it is reported as an unknown action.
  const scenario_action *action = words[0].quoted ? nullptr : find_scenario_action(words[0].text);
  if (!action) {
    *error = "unknown action '" + scenario_escape(words[0].text) + "'";
    return false;
  }
  if (out->steps.size() >= scenario_max_steps) {
    *error = "more than " + std::to_string(scenario_max_steps) + " actions";
    return false;
  }
  std::string name = action->name;
  scenario_step *stream = stream_to_fill(inside, state, out);
  // True for the body of a repeat, in one line or in a block; actions in a stream are checked by
  // add_to_stream instead.
  bool repeated = (inside || state->block_open) && !stream;
  if (repeated && (name == "repeat" || name == "close" || name == "silent" || name == "stream")) {
    *error = name + " may not be repeated";
    return false;
  }
  if (name == "silent" && !out->steps.empty()) {
    *error = "silent must be the first action";
    return false;
  }
  scenario_step step;
  step.line = line;
  step.action = action;
  step.words.assign(words.begin() + 1, words.end());
  // Set before prepare runs, so the preparer can already read the time-out in force.
  step.default_timeout_ms = state->default_timeout;
  if (!action->prepare(&step, error)) {
    *error = name + ": " + *error;
    return false;
  }
  // Counted once for each prepared message. The rounds of a repeat share it and add nothing.
  if (step.message) {
    state->built += step.message->ByteSizeLong();
    if (state->built > scenario_max_built_bytes) {
      *error = "the messages of the scenario hold more than " + std::to_string(scenario_max_built_bytes) + " bytes";
      return false;
    }
  }
  if (stream) return add_to_stream(&step, stream, error);
  // Takes effect while reading, not while playing: steps higher up in the same repeat keep the
  // older time-out in later rounds too, and steps after the block get the new one.
  if (name == "timeout") state->default_timeout = step.milliseconds;
  bool opens = name == "repeat" || name == "stream";
  // A stream counts as one action however many messages it sends. The body of a repeat is counted
  // when its length is known, and the repeat itself is not counted.
  if (!repeated && name != "repeat" && !count_played(1, state, error)) return false;
  // For a repeat or stream, the words the preparer left over are the inner action. The stored step
  // keeps no words, so its runner has to work from the fields that prepare filled.
  std::vector<scenario_word> inner = std::move(step.words);
  out->steps.push_back(std::move(step));
  if (!opens) return true;
  // Nothing left over means the block form. One slot for the open block is enough, since neither
  // kind of block accepts another opener inside it.
  if (inner.empty()) {
    state->block_open = true;
    state->block_at = out->steps.size() - 1;
    state->block_line = line;
    return true;
  }
  // Kept as an index because the call below may add a step and move the vector's storage.
  size_t at = out->steps.size() - 1;
  // Goes one level deep: with inside set, another repeat or stream is refused.
  if (!add_step(inner, line, true, state, out, error)) return false;
  if (name == "stream") return true;
  out->steps[at].repeat_body = 1;
  return count_played(out->steps[at].repeat_count, state, error);
}

bool end_block(parse_state *state, scenario *out, std::string *error) {
  if (!state->block_open) {
    *error = "end without repeat";
    return false;
  }
  state->block_open = false;
  scenario_step &block = out->steps[state->block_at];
  if (is_action(block, "stream")) {
    if (!block.stream.empty()) return true;
    *error = "the stream holds no action";
    return false;
  }
  // The steps added since the opener: with the block at index 2 and 6 steps in all, the body is 6
  // - 2 - 1 = 3. At 100 rounds that counts as 300 actions.
  block.repeat_body = out->steps.size() - state->block_at - 1;
  if (block.repeat_body == 0) {
    *error = "the repeat holds no action";
    return false;
  }
  return count_played(block.repeat_count * (int64_t)block.repeat_body, state, error);
}

}  // namespace

bool scenario_parse(const std::string &text, scenario *out, std::string *error) {
  // On failure, out keeps the steps read before the bad line, so callers must look at the result
  // before using it.
  out->steps.clear();
  if (text.size() > scenario_max_file_bytes) {
    *error = "larger than " + std::to_string(scenario_max_file_bytes) + " bytes";
    return false;
  }
  parse_state state;
  size_t start = 0;
  int line_number = 0;
  while (start < text.size()) {
    line_number++;
    size_t end = text.find('\n', start);
    // The last line may lack its line end.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::string where = "line " + std::to_string(line_number) + ": ";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > scenario_max_line_bytes) {
      *error = where + "longer than " + std::to_string(scenario_max_line_bytes) + " characters";
      return false;
    }
    for (char c : line) {
      // The cast keeps bytes above 127 from looking negative on platforms with a signed char, so
      // UTF-8 text passes.
      if ((unsigned char)c < 32 && c != '\t') {
        *error = where + "a control character (write it as an escape inside quotes)";
        return false;
      }
    }
    std::vector<scenario_word> words;
    std::string reason;
    if (!scenario_split_line(line, &words, &reason)) {
      *error = where + reason;
      return false;
    }
    if (words.empty()) continue;
    // Stands after the test for empty lines, so blank lines and comments may still follow close.
    if (!out->steps.empty() && is_action(out->steps.back(), "close")) {
      *error = where + "nothing may follow close";
      return false;
    }
    bool ok = false;
    if (words[0].quoted || words[0].text != "end") {
      ok = add_step(words, line_number, false, &state, out, &reason);
    } else if (words.size() > 1) {
      reason = "end takes no arguments";
    } else {
      ok = end_block(&state, out, &reason);
    }
    if (!ok) {
      *error = where + reason;
      return false;
    }
  }
  // Reported with the line that opened the block, since the end of the file would not show which
  // one it was.
  if (state.block_open) {
    *error = "line " + std::to_string(state.block_line) + ": the " + out->steps[state.block_at].action->name +
             " is not closed by end";
    return false;
  }
  return true;
}

bool scenario_is_silent(const scenario &script) {
  // Looking at the first step is enough, because add_step refuses silent anywhere else.
  return !script.steps.empty() && is_action(script.steps.front(), "silent");
}

bool scenario_load_file(const char *path, scenario *out, std::string *error) {
  FILE *file = fopen(path, "rb");
  if (!file) {
    *error = std::string(path) + ": cannot be opened";
    return false;
  }
  std::string text;
  char chunk[65536];
  size_t n = 0;
  bool too_large = false;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Checked before appending, so the text never grows past the limit, whatever the size of the
    // file.
    if (text.size() + n > scenario_max_file_bytes) {
      too_large = true;
      break;
    }
    text.append(chunk, n);
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and has
  // to be asked before fclose.
  bool read_failed = ferror(file) != 0;
  fclose(file);
  if (too_large || read_failed) {
    *error = std::string(path) +
             (too_large ? ": larger than " + std::to_string(scenario_max_file_bytes) + " bytes" : ": cannot be read");
    return false;
  }
  std::string reason;
  if (!scenario_parse(text, out, &reason)) {
    *error = std::string(path) + ": " + reason;
    return false;
  }
  return true;
}

// Bell and zero bytes have no case of their own and come out as \x07 and \x00, which
// scenario_split_line reads back inside quotes as the same bytes.
std::string scenario_escape(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    unsigned char u = (unsigned char)c;
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\x1b':
        out += "\\e";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (u >= 32 && u < 127) {
          out.push_back(c);
        } else {
          out += "\\x";
          // The high half comes first: byte 0xc3 gives digits 12 and 3, written \xc3. The index
          // must come from the unsigned value, as a negative char would point outside the table.
          out.push_back(digits[u >> 4]);
          out.push_back(digits[u & 15]);
        }
    }
  }
  return out;
}
