/*
 * Feeds server text to the shared parse_text_codes loop with a byte table and two callbacks, one
 * clearing the sequence fields and one handling a byte of a sequence. Progress is kept in state,
 * so a sequence split between two calls can continue in the second.
 */
#include "widgets/ansi_escape_parser.h"

#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

constexpr text_byte_range plain_ansi_ranges[] = {
    {0x09, 0x09, text_byte_text}, {0x0a, 0x0a, text_byte_newline}, {0x1b, 0x1b, text_byte_escape},
    {0x1c, 0x7e, text_byte_text}, {0x80, 0xff, text_byte_dot},
};
constexpr text_byte_table plain_ansi = make_text_byte_table(plain_ansi_ranges);

// The digits of "31" give 3, then 3 * 16 + 1 = 0x31. The limit keeps room for a digit of 9, and
// the saturated value lies above it, so further digits leave it unchanged.
int32_t add_parameter_digit(int32_t parameter, int digit) {
  if (parameter > (INT32_MAX - 9) / 16) return ansi_parameter_saturated;
  return parameter * 16 + digit;
}

// One byte of an escape sequence.
void parse_escape_byte(text_code_parse_state &state, text_code_sink &sink, unsigned char byte) {
  if (state.in_csi == 0) {
    if (byte == '[') {
      state.in_csi = 1;
      return;
    }
    state.parse_state = 1;
    sink.process_nonbracket_ansi_code(byte);
    return;
  }
  if (byte >= '0' && byte <= '9') {
    state.parameter = add_parameter_digit(state.parameter, byte - '0');
    return;
  }
  // ESC [ m has no digits, so its parameter is still 0, which is sgr_reset.
  state.parse_state = 1;
  if (byte == 'm') {
    sink.process_ansi_m_code(state.parameter);
  } else if (krel_debug_level > 1) {
    krel_log_printf("xdisplay_ansi_text() - ignoring unhandled ansi code %d.\n", (int)(signed char)byte);
  }
}

}  // namespace

void krel_parse_ansi_text(text_code_parse_state &state, text_code_sink &sink, const char *text, int len) {
  parse_text_codes(
      state, sink, plain_ansi, text, len,
      [&] {
        state.in_csi = 0;
        state.parameter = 0;
      },
      [&](unsigned char byte) { parse_escape_byte(state, sink, byte); });
}
