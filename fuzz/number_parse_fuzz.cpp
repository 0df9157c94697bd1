// Number parsing against a digit-by-digit model: the sign, the digits, saturation at
// the int32 range (or refusal, for the checked form and the length field) and what may
// follow; the floating-point forms agree with each other.

#include <climits>
#include <cmath>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/dotted_quad.h"
#include "runtime/number_parse.h"

namespace {

// The int32 value of the optional sign and digits at text (in_range: whether it fits
// without saturating); the position after the digits, or npos when there are none.
size_t model_int(const std::string &text, int64_t *value, bool *in_range) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::string::npos;
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    if (n <= (int64_t)INT32_MAX + 1) n = n * 10 + (text[i] - '0');
  }
  n = negative ? -n : n;
  *in_range = n >= INT32_MIN && n <= INT32_MAX;
  *value = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n;
  return i;
}

// A length field: blanks and tabs, decimal digits, blanks and tabs, nothing else, and
// the value within the int32 range.
bool model_length(const std::string &text, int32_t *value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  size_t begin = i;
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    if (n <= INT32_MAX) n = n * 10 + (text[i] - '0');
  }
  if (i == begin || n > INT32_MAX) return false;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  if (i != text.size()) return false;
  *value = (int32_t)n;
  return true;
}

// Four decimal parts of at most 255 joined by dots, nothing else; leading zeros are
// allowed up to twelve digits in all.
bool model_dotted_quad(const std::string &text, uint32_t *address) {
  uint32_t result = 0;
  size_t i = 0;
  size_t digits = 0;
  for (char c : text) digits += c >= '0' && c <= '9' ? 1 : 0;
  if (digits > 12) return false;
  for (int part = 0; part < 4; part++) {
    if (part > 0 && (i >= text.size() || text[i++] != '.')) return false;
    size_t begin = i;
    uint32_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n <= 255) n = n * 10 + (text[i++] - '0');
    if (i == begin || n > 255) return false;
    result = result << 8 | n;
  }
  *address = result;
  return i == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  std::string text = in.take_text(400);

  int64_t expected = 0;
  bool in_range = false;
  size_t end = model_int(text, &expected, &in_range);
  int32_t value = 12345;
  int ok = parse_int_arg(text.c_str(), &value);
  fuzz_check(ok == (end != std::string::npos));
  if (ok) fuzz_check(value == expected);
  bool word_end = end != std::string::npos && (end == text.size() || text[end] == ' ' || text[end] == '\t');
  value = 12345;
  ok = parse_int_word(text.c_str(), &value);
  fuzz_check(ok == word_end);
  fuzz_check(ok ? value == expected : value == 12345);
  value = 12345;
  ok = parse_int_arg_in_range(text.c_str(), &value);
  fuzz_check(ok == (end != std::string::npos && in_range));
  fuzz_check(ok ? value == expected : value == 12345);

  int32_t model_value = 0;
  bool length_ok = model_length(text, &model_value);
  value = 12345;
  ok = parse_length_field(text.c_str(), &value);
  fuzz_check(ok == (length_ok ? 1 : 0));
  fuzz_check(ok ? value == model_value : value == 12345);

  double prefix = 0, whole = 0;
  int prefix_ok = parse_double_prefix(text.c_str(), &prefix);
  int whole_ok = parse_double_arg(text.c_str(), &whole);
  if (whole_ok) fuzz_check(prefix_ok && (prefix == whole || (std::isnan(prefix) && std::isnan(whole))));
  if (word_end) fuzz_check(whole_ok);

  uint32_t model_address = 0;
  bool model_ok = model_dotted_quad(text, &model_address);
  struct in_addr address;
  address.s_addr = 0x5a5a5a5a;
  fuzz_check(krel_parse_dotted_quad(text.c_str(), &address) == (model_ok ? 1 : 0));
  fuzz_check(krel_is_dotted_quad(text.c_str()) == (model_ok ? 1 : 0));
  fuzz_check(model_ok ? address.s_addr == htonl(model_address) : address.s_addr == 0x5a5a5a5a);
  return 0;
}
