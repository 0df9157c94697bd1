/*
 * Feeds chat text through the shared text-code parser with a byte table in which the tilde is the
 * escape, and handles the byte that follows it.
 */
#include "widgets/tilde_code_parser.h"

namespace {

constexpr text_byte_range plain_tilde_ranges[] = {
    {0x09, 0x09, text_byte_text},   {0x0a, 0x0a, text_byte_newline}, {0x1c, 0x7d, text_byte_text},
    {0x7e, 0x7e, text_byte_escape}, {0x80, 0xff, text_byte_dot},
};
constexpr text_byte_table plain_tilde = make_text_byte_table(plain_tilde_ranges);

// The byte after a tilde.
void parse_code_byte(text_code_sink &sink, unsigned char byte) {
  // Answered before the sink is asked, so a display cannot take the second tilde for a code.
  if (byte == '~') {
    sink.display_text("~");
    return;
  }
  if (sink.process_tilde_code(byte)) return;
  char shown[3] = {'~', (char)byte, 0};
  sink.display_text(shown);
}

}  // namespace

void krel_parse_tilde_text(text_code_parse_state &state, text_code_sink &sink, const char *text, int len) {
  parse_text_codes(
      state, sink, plain_tilde, text, len, [] {},
      [&](unsigned char byte) {
        state.parse_state = 1;
        parse_code_byte(sink, byte);
      });
}
