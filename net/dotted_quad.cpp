/*
 * One left-to-right pass both checks the text and builds the address; the yes-or-no test is the
 * same parse with nowhere to store the result.
 */
#include "net/dotted_quad.h"

#include <arpa/inet.h>

#include <cstdint>

namespace {

constexpr int part_count = 4;
constexpr int part_maximum = 255;
// Four to twelve digits in all: leading zeros are allowed, but not without bound.
constexpr int digit_limit = 12;

}  // namespace

int krel_parse_dotted_quad(const char *text, struct in_addr *address) {
  if (!text) return 0;
  uint32_t value = 0;
  int digits = 0;
  for (int part = 0; part < part_count; part++) {
    if (part > 0 && *text++ != '.') return 0;
    if (*text < '0' || *text > '9') return 0;
    int number = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
      if (++digits > digit_limit) return 0;
      number = number * 10 + (*text - '0');
      if (number > part_maximum) return 0;
    }
    value = (value << 8) | (uint32_t)number;
  }
  if (*text) return 0;
  if (address) address->s_addr = htonl(value);
  return 1;
}

int krel_is_dotted_quad(const char *text) {
  return krel_parse_dotted_quad(text, nullptr);
}
