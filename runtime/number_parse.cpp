#include "runtime/number_parse.h"

#include <climits>
#include <cstdlib>

#include "runtime/c_locale.h"

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool ends_number_word(char c) {
  return c == 0 || c == ' ' || c == '\t';
}

// Reads the integer at text when it starts with a digit or a sign and a digit,
// saturating at the int32 range (in_range, when not null, says whether the value fit);
// returns the end of the digits or null.
const char *read_int(const char *text, int32_t *value, bool *in_range = nullptr) {
  if (!text) return nullptr;
  const char *digits = text[0] == '+' || text[0] == '-' ? text + 1 : text;
  if (!is_digit(*digits)) return nullptr;
  char *end;
  // strtoll itself saturates at the long long range, which lies outside int32's.
  long long n = strtoll(text, &end, 10);
  if (in_range) *in_range = n >= INT32_MIN && n <= INT32_MAX;
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  *value = (int32_t)n;
  return end;
}

// Reads the floating-point number at text; returns its end or null when strtod
// consumed nothing.
const char *read_double(const char *text, double *value) {
  if (!text) return nullptr;
  char *end;
  *value = strtod_l(text, &end, krel_c_locale());
  return end == text ? nullptr : end;
}

}  // namespace

int parse_int_arg(const char *text, int32_t *out) {
  int32_t value;
  if (!read_int(text, &value)) return 0;
  if (out) *out = value;
  return 1;
}

int parse_int_word(const char *text, int32_t *out) {
  int32_t value;
  const char *end = read_int(text, &value);
  if (!end || !ends_number_word(*end)) return 0;
  if (out) *out = value;
  return 1;
}

int parse_int_arg_in_range(const char *text, int32_t *out) {
  int32_t value;
  bool in_range = false;
  if (!read_int(text, &value, &in_range) || !in_range) return 0;
  if (out) *out = value;
  return 1;
}

int parse_length_field(const char *text, int32_t *out) {
  if (!text) return 0;
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  if (!is_digit(*p)) return 0;
  int64_t value = 0;
  for (; is_digit(*p); p++) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return 0;
  }
  while (*p == ' ' || *p == '\t') p++;
  if (*p != 0) return 0;
  if (out) *out = (int32_t)value;
  return 1;
}

int parse_double_arg(const char *text, double *out) {
  double value;
  const char *end = read_double(text, &value);
  if (!end || !ends_number_word(*end)) return 0;
  if (out) *out = value;
  return 1;
}

int parse_double_prefix(const char *text, double *out) {
  double value;
  if (!read_double(text, &value)) return 0;
  if (out) *out = value;
  return 1;
}
