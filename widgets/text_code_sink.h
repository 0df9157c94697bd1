#pragma once
// What the two game-text parsers (ansi_escape_parser.h, tilde_code_parser.h) drive, and
// the parse state they share. The parsers only cut a byte stream into text runs and
// colour codes; the display behind the sink decides what a code does. The state lives
// as long as the display and carries over from one call to the next, so a sequence
// split across the server's text blocks continues where it stopped. Both parsers use
// the one state: a display that gets ANSI text and then tilde text mid-sequence goes on
// with the sequence in the other parser's rules. GUI thread only.

#include <cstddef>
#include <cstdint>

struct text_code_parse_state {
  // 1 in plain text; 2 right after ESC (ANSI) or '~' (tilde).
  int32_t parse_state = 1;
  // Within state 2 of the ANSI parser: 0 right after ESC, 1 once '[' has been read.
  int32_t in_csi = 0;
  // The SGR parameter being read: its decimal digits packed one per 4 bits, so "31"
  // reads as 0x31, the character '1'.
  int32_t parameter = 0;
};

class text_code_sink {
 public:
  virtual ~text_code_sink() = default;

  // One run of displayable text, NUL-terminated, at most text_code_run_capacity bytes;
  // possibly empty (every parse call ends by handing on its run, even an empty one).
  virtual void display_text(const char *text) = 0;
  // ESC [ digits m: the packed parameter.
  virtual void process_ansi_m_code(int32_t value) = 0;
  // ESC followed by a byte other than '['.
  virtual void process_nonbracket_ansi_code(int byte) = 0;
  // '~' followed by byte: 1 when the byte is a colour code (and was applied), else 0.
  virtual int process_tilde_code(int byte) = 0;
  // A newline ended a line: the colour in force is applied again (a no-op unless it
  // differs from the one last applied).
  virtual void apply_color_state() = 0;
};

// The longest run the parsers hand on in one piece.
constexpr int text_code_run_capacity = 1024;

// The run being gathered by one parse call. Text is handed on in runs of up to
// text_code_run_capacity bytes, so the view sees few large additions.
class text_code_run {
 public:
  explicit text_code_run(text_code_sink &sink) : sink(sink) {}

  void add(char byte) {
    bytes[length++] = byte;
    if (length == text_code_run_capacity) flush();
  }
  void flush() {
    bytes[length] = 0;
    sink.display_text(bytes);
    length = 0;
  }
  void flush_if_not_empty() {
    if (length > 0) flush();
  }

 private:
  text_code_sink &sink;
  int length = 0;
  char bytes[text_code_run_capacity + 1];
};

// What a byte means to a parser in plain text. Each parser keeps its meanings as a
// list of byte ranges, spread into a 256-entry table when the program is built.
enum text_byte_kind : uint8_t {
  text_byte_drop,     // control bytes that a terminal line cannot show
  text_byte_text,     // shown as it is
  text_byte_dot,      // 0x80..0xFF: no glyph; shown as '.'
  text_byte_newline,  // ends the line: added, the run handed on, the colour applied again
  text_byte_escape,   // starts a code: ESC in ANSI text, '~' in tilde text
};

struct text_byte_range {
  uint8_t first;
  uint8_t last;
  text_byte_kind kind;
};

struct text_byte_table {
  text_byte_kind kind[256];
};

// Bytes that no range names are dropped; a later range overrides an earlier one.
template <size_t n>
constexpr text_byte_table make_text_byte_table(const text_byte_range (&ranges)[n]) {
  text_byte_table table{};
  for (auto &k : table.kind) k = text_byte_drop;
  for (const text_byte_range &range : ranges)
    for (int byte = range.first; byte <= range.last; byte++) table.kind[byte] = range.kind;
  return table;
}

// The loop both parsers share: plain bytes go by the parser's table; an escape byte
// hands on the run and calls start_code(); while a code is open (parse_state 2) each
// byte goes to code_byte(byte) instead, which closes the code when it ends.
template <typename StartCode, typename CodeByte>
void parse_text_codes(text_code_parse_state &state, text_code_sink &sink, const text_byte_table &table,
                      const char *text, int len, StartCode start_code, CodeByte code_byte) {
  text_code_run run(sink);
  for (int i = 0; i < len; i++) {
    unsigned char byte = (unsigned char)text[i];
    if (state.parse_state == 2) {
      code_byte(byte);
      continue;
    }
    switch (table.kind[byte]) {
      case text_byte_text:
        run.add((char)byte);
        break;
      case text_byte_dot:
        run.add('.');
        break;
      case text_byte_newline:
        run.add('\n');
        run.flush_if_not_empty();
        sink.apply_color_state();
        break;
      case text_byte_escape:
        run.flush_if_not_empty();
        state.parse_state = 2;
        start_code();
        break;
      case text_byte_drop:
        break;
    }
  }
  run.flush();
}
