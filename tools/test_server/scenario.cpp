#include "tools/test_server/scenario.h"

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
      int high = *at < text.size() ? hex_digit(text[*at]) : -1;
      int low = *at + 1 < text.size() ? hex_digit(text[*at + 1]) : -1;
      if (high < 0 || low < 0) {
        *error = "\\x needs two hexadecimal digits";
        return false;
      }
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

bool scenario_split_line(const std::string &line, std::vector<scenario_word> *words, std::string *error) {
  words->clear();
  size_t at = 0;
  while (at < line.size()) {
    char c = line[at];
    if (c == ' ' || c == '\t') {
      at++;
      continue;
    }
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
    if (c < '0' || c > '9') return false;
    any_digit = true;
    if (in_fraction) {
      if (++fraction_digits > 3) return false;
      fraction = fraction * 10 + (c - '0');
    } else {
      whole = whole * 10 + (c - '0');
      if (whole > scenario_max_milliseconds / 1000) return false;
    }
  }
  if (!any_digit) return false;
  for (int i = fraction_digits; i < 3; i++) fraction *= 10;
  int64_t total = whole * 1000 + fraction;
  if (total > scenario_max_milliseconds) return false;
  *milliseconds = total;
  return true;
}

bool scenario_parse(const std::string &text, scenario *out, std::string *error) {
  out->steps.clear();
  if (text.size() > scenario_max_file_bytes) {
    *error = "larger than " + std::to_string(scenario_max_file_bytes) + " bytes";
    return false;
  }
  int64_t default_timeout = scenario_default_timeout_ms;
  size_t start = 0;
  int line_number = 0;
  while (start < text.size()) {
    line_number++;
    size_t end = text.find('\n', start);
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
    if (!out->steps.empty() && std::string(out->steps.back().action->name) == "close") {
      *error = where + "nothing may follow close";
      return false;
    }
    const scenario_action *action = words[0].quoted ? nullptr : find_scenario_action(words[0].text);
    if (!action) {
      *error = where + "unknown action '" + scenario_escape(words[0].text) + "'";
      return false;
    }
    if (out->steps.size() >= scenario_max_steps) {
      *error = where + "more than " + std::to_string(scenario_max_steps) + " actions";
      return false;
    }
    scenario_step step;
    step.line = line_number;
    step.action = action;
    step.words.assign(words.begin() + 1, words.end());
    step.default_timeout_ms = default_timeout;
    if (!action->prepare(&step, &reason)) {
      *error = where + action->name + ": " + reason;
      return false;
    }
    if (std::string(action->name) == "timeout") default_timeout = step.milliseconds;
    out->steps.push_back(std::move(step));
  }
  return true;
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
    if (text.size() + n > scenario_max_file_bytes) {
      too_large = true;
      break;
    }
    text.append(chunk, n);
  }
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
          out.push_back(digits[u >> 4]);
          out.push_back(digits[u & 15]);
        }
    }
  }
  return out;
}
