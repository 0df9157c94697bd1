#include "client/telnet_protocol_parser.h"

#include <array>
#include <cstring>

#include "client/main_frame_services.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

constexpr uint8_t iac = 255;
constexpr uint8_t telnet_will = 251;
constexpr uint8_t telnet_dont = 254;
constexpr uint8_t telnet_do = 253;
constexpr uint8_t option_echo = 1;
constexpr uint8_t bell = 7;

struct byte_table;

// What one call works with: the parser, its byte table, the frame, the block (for the
// stray-semicolon warning) and the run of plain text collected so far, which lives on
// the call's stack.
struct parse_call {
  telnet_protocol_parser *parser;
  const byte_table *table;
  krel_main_frame_services *frame;
  const char *block;
  int32_t block_length;
  bool semicolon_warned;
  int32_t run_length;
  char run[telnet_protocol_parser::run_limit];
};

void flush_run(parse_call &call) {
  if (call.run_length > 0) call.frame->display_rx_text(call.run, call.run_length);
  call.run_length = 0;
}

void append_run(parse_call &call, uint8_t b) {
  call.run[call.run_length++] = (char)b;
  if (call.run_length == telnet_protocol_parser::run_limit) flush_run(call);
}

void append_run_span(parse_call &call, const char *bytes, int32_t count) {
  while (count > 0) {
    int32_t room = telnet_protocol_parser::run_limit - call.run_length;
    int32_t take = count < room ? count : room;
    memcpy(call.run + call.run_length, bytes, (size_t)take);
    call.run_length += take;
    bytes += take;
    count -= take;
    if (call.run_length == telnet_protocol_parser::run_limit) flush_run(call);
  }
}

// The tagged-text warnings are debug output for server authors.
bool warnings_print() {
  return krel_debug_level.load(std::memory_order_relaxed) > 1;
}

#define parser_warning(...)                             \
  do {                                                  \
    if (warnings_print()) krel_log_printf(__VA_ARGS__); \
  } while (0)

// Shows the block for context, once per block: ordinary game text ("; " in a sentence)
// takes this path on every such semicolon. The block is quoted cut to a prefix with its
// length, so a flood of such text does not copy itself into the log.
__attribute__((noinline)) void warn_stray_semicolon(parse_call &call) {
  if (call.semicolon_warned || !warnings_print()) return;
  call.semicolon_warned = true;
  krel_log_printf("Warning in telnet_protocol_parser::process_tagged_rx_text(), semicolon found?\n");
  krel_log_printf("Current string data ->%s<-\n",
                  krel_log_quote(call.block, call.block_length > 0 ? (size_t)call.block_length : 0).text);
}

// Appends b to a tag or data field of limit characters (plus its NUL) and answers
// whether the field is now full. The write position is clamped to the field whatever
// the counter says.
bool append_field(char *field, int32_t *length, int32_t limit, uint8_t b) {
  int32_t at = *length;
  if (at < 0 || at >= limit) at = limit - 1;
  field[at] = (char)b;
  field[at + 1] = 0;
  *length = at + 1;
  return *length >= limit;
}

// Ends a field at the parser's count, clamped to the field.
void end_field(char *field, int32_t length, int32_t limit) {
  field[length < 0 || length > limit ? limit : length] = 0;
}

// A handler acts on one byte and answers the next state; next is the state its rule
// names, which a handler leaves only for the state after a warning.
typedef int32_t (*byte_handler)(parse_call &call, uint8_t b, int32_t next);

int32_t ignore_byte(parse_call &call, uint8_t, int32_t) {
  return call.parser->state;
}

int32_t drop_byte(parse_call &, uint8_t, int32_t next) {
  return next;
}

int32_t append_text(parse_call &call, uint8_t b, int32_t next) {
  append_run(call, b);
  return next;
}

int32_t end_run(parse_call &call, uint8_t, int32_t next) {
  flush_run(call);
  return next;
}

int32_t ring_bell(parse_call &call, uint8_t, int32_t next) {
  call.frame->ring_bell();
  return next;
}

int32_t store_telnet_command(parse_call &call, uint8_t b, int32_t next) {
  call.parser->telnet_command = b;
  return next;
}

int32_t echo_option(parse_call &call, uint8_t, int32_t next) {
  flush_run(call);
  if (call.parser->telnet_command == telnet_dont) call.frame->set_input_hidden();
  if (call.parser->telnet_command == telnet_do) call.frame->set_input_visible();
  return next;
}

int32_t literal_semicolon(parse_call &call, uint8_t, int32_t next) {
  append_run(call, ';');
  return next;
}

int32_t stray_semicolon(parse_call &call, uint8_t b, int32_t next) {
  warn_stray_semicolon(call);
  append_run(call, ';');
  append_run(call, b);
  return next;
}

int32_t dispatch(parse_call &call, uint8_t b);

// A telnet code, the bell or NUL right after a stray ';' is still what it is
// everywhere else: the semicolon becomes text and the byte is read as plain text
// reads it (so IAC DONT ECHO after "Password;" still hides the input).
int32_t semicolon_before_code(parse_call &call, uint8_t b, int32_t next) {
  warn_stray_semicolon(call);
  append_run(call, ';');
  call.parser->state = next;
  return dispatch(call, b);
}

int32_t open_start_tag(parse_call &call, uint8_t, int32_t next) {
  telnet_protocol_parser &p = *call.parser;
  if (p.start_tag[0])
    parser_warning(
        "Warning in telnet_protocol_parser::process_tagged_rx_text(), double start tags?  Previous was '%s'.\n",
        krel_log_quote(p.start_tag).text);
  p.start_tag[0] = 0;
  p.end_tag[0] = 0;
  p.tag_length = 0;
  return next;
}

int32_t open_end_tag(parse_call &call, uint8_t, int32_t next) {
  telnet_protocol_parser &p = *call.parser;
  if (p.end_tag[0])
    parser_warning(
        "Warning in telnet_protocol_parser::process_tagged_rx_text(), double end tags?  Previous was '%s'.\n",
        krel_log_quote(p.end_tag).text);
  if (!p.start_tag[0])
    parser_warning("Warning in telnet_protocol_parser::process_tagged_rx_text(), end tag '%s' without start tag.\n",
                   krel_log_quote(p.end_tag).text);
  p.end_tag[0] = 0;
  p.tag_length = 0;
  return next;
}

// Appends b to the tag name in tag. A name that fills the field is too long: it is
// dropped with the warning too_long (a format taking the name) and the parser falls
// back to text.
int32_t read_tag_name(parse_call &call, char *tag, uint8_t b, int32_t next, const char *too_long) {
  telnet_protocol_parser &p = *call.parser;
  if (!append_field(tag, &p.tag_length, telnet_protocol_parser::tag_limit, b)) return next;
  parser_warning(too_long, krel_log_quote(tag).text);
  tag[0] = 0;
  p.tag_length = 0;
  return telnet_protocol_parser::state_text;
}

int32_t read_start_tag(parse_call &call, uint8_t b, int32_t next) {
  return read_tag_name(call, call.parser->start_tag, b, next,
                       "Warning in telnet_protocol_parser::process_tagged_rx_text(), wendles tag '%s' too long?\n");
}

int32_t end_start_tag(parse_call &call, uint8_t, int32_t next) {
  telnet_protocol_parser &p = *call.parser;
  end_field(p.start_tag, p.tag_length, telnet_protocol_parser::tag_limit);
  p.tag_data[0] = 0;
  p.tag_length = 0;
  return next;
}

int32_t read_end_tag(parse_call &call, uint8_t b, int32_t next) {
  return read_tag_name(call, call.parser->end_tag, b, next,
                       "Warning in telnet_protocol_parser::process_tagged_rx_text(), wendlee tag '%s' too long?\n");
}

// The block was passed on when its data ended; the end tag only checks the match.
int32_t end_end_tag(parse_call &call, uint8_t, int32_t next) {
  telnet_protocol_parser &p = *call.parser;
  end_field(p.end_tag, p.tag_length, telnet_protocol_parser::tag_limit);
  if (strcmp(p.end_tag, p.start_tag) != 0)
    parser_warning(
        "Warning telnet_protocol_parser::process_tagged_rx_text(), wendlee tag '%s' does not match wendles tag '%s'.\n",
        krel_log_quote(p.end_tag).text, krel_log_quote(p.start_tag).text);
  p.start_tag[0] = 0;
  p.end_tag[0] = 0;
  p.tag_length = 0;
  return next;
}

int32_t read_tag_data(parse_call &call, uint8_t b, int32_t next) {
  telnet_protocol_parser &p = *call.parser;
  if (!append_field(p.tag_data, &p.tag_length, telnet_protocol_parser::data_limit, b)) return next;
  parser_warning(
      "Warning in telnet_protocol_parser::process_tagged_rx_text(), tagged data was too long, discarding.\n");
  p.end_tag[0] = 0;
  p.tag_data[0] = 0;
  p.tag_length = 0;
  return telnet_protocol_parser::state_text;
}

// The ';' after the data also opens the end tag.
int32_t pass_tagged_block(parse_call &call, uint8_t, int32_t next) {
  telnet_protocol_parser &p = *call.parser;
  if (p.tag_length < 0 || p.tag_length > telnet_protocol_parser::data_limit - 1) p.tag_length = 0;
  p.tag_data[p.tag_length] = 0;
  call.frame->process_tagged_data(p.start_tag, p.tag_data, p.tag_length);
  return next;
}

int32_t read_single_tag(parse_call &call, uint8_t b, int32_t next) {
  return read_tag_name(call, call.parser->start_tag, b, next,
                       "Warning in telnet_protocol_parser::process_tagged_rx_text(), wendlet tag '%s' too long?\n");
}

int32_t pass_single_tag(parse_call &call, uint8_t, int32_t next) {
  telnet_protocol_parser &p = *call.parser;
  end_field(p.start_tag, p.tag_length, telnet_protocol_parser::tag_limit);
  call.frame->process_tagged_data(p.start_tag, "", 0);
  p.start_tag[0] = 0;
  p.tag_length = 0;
  return next;
}

// One rule: in state, a byte from first to last goes to handler, and then to next
// (unless the handler warns and falls back to text). The first matching rule of a
// state wins; a byte that no rule of its state matches is ignored.
struct byte_rule {
  int32_t state;
  uint8_t first;
  uint8_t last;
  byte_handler handler;
  int32_t next;
};

using P = telnet_protocol_parser;

constexpr byte_rule ignore_rule = {0, 0, 255, ignore_byte, 0};

constexpr byte_rule tagged_rules[] = {
    ignore_rule,
    {P::state_text, iac, iac, end_run, P::state_after_iac},
    {P::state_text, bell, bell, ring_bell, P::state_text},
    {P::state_text, ';', ';', end_run, P::state_after_semicolon},
    {P::state_text, 0, 0, drop_byte, P::state_text},
    {P::state_text, 0, 255, append_text, P::state_text},
    {P::state_after_iac, telnet_will, telnet_dont, store_telnet_command, P::state_option},
    {P::state_after_iac, 0, 255, store_telnet_command, P::state_text},
    {P::state_option, option_echo, option_echo, echo_option, P::state_text},
    {P::state_option, 0, 255, drop_byte, P::state_text},
    {P::state_after_semicolon, ';', ';', literal_semicolon, P::state_text},
    {P::state_after_semicolon, 's', 's', open_start_tag, P::state_start_tag},
    {P::state_after_semicolon, 't', 't', open_start_tag, P::state_single_tag},
    {P::state_after_semicolon, 'e', 'e', open_end_tag, P::state_end_tag},
    {P::state_after_semicolon, iac, iac, semicolon_before_code, P::state_text},
    {P::state_after_semicolon, bell, bell, semicolon_before_code, P::state_text},
    {P::state_after_semicolon, 0, 0, semicolon_before_code, P::state_text},
    {P::state_after_semicolon, 0, 255, stray_semicolon, P::state_text},
    {P::state_start_tag, ';', ';', end_start_tag, P::state_tagged_data},
    {P::state_start_tag, 0, 255, read_start_tag, P::state_start_tag},
    {P::state_end_tag, ';', ';', end_end_tag, P::state_text},
    {P::state_end_tag, 0, 255, read_end_tag, P::state_end_tag},
    {P::state_tagged_data, ';', ';', pass_tagged_block, P::state_after_semicolon},
    {P::state_tagged_data, '\r', '\r', drop_byte, P::state_tagged_data},
    {P::state_tagged_data, 0, 255, read_tag_data, P::state_tagged_data},
    {P::state_single_tag, ';', ';', pass_single_tag, P::state_text},
    {P::state_single_tag, 0, 255, read_single_tag, P::state_single_tag},
};

// Without tags the telnet layer alone: ';' is text like any other byte.
constexpr byte_rule untagged_rules[] = {
    ignore_rule,
    {P::state_text, iac, iac, end_run, P::state_after_iac},
    {P::state_text, bell, bell, ring_bell, P::state_text},
    {P::state_text, 0, 0, drop_byte, P::state_text},
    {P::state_text, 0, 255, append_text, P::state_text},
    {P::state_after_iac, telnet_will, telnet_dont, store_telnet_command, P::state_option},
    {P::state_after_iac, 0, 255, store_telnet_command, P::state_text},
    {P::state_option, option_echo, option_echo, echo_option, P::state_text},
    {P::state_option, 0, 255, drop_byte, P::state_text},
};

// The states in table-row order; row 0 stands for any other value.
constexpr int32_t row_states[] = {0,
                                  P::state_text,
                                  P::state_after_iac,
                                  P::state_option,
                                  P::state_after_semicolon,
                                  P::state_start_tag,
                                  P::state_end_tag,
                                  P::state_tagged_data,
                                  P::state_single_tag};
constexpr int row_count = sizeof row_states / sizeof row_states[0];

constexpr int find_row(int32_t state) {
  for (int row = 1; row < row_count; row++)
    if (row_states[row] == state) return row;
  return 0;
}

// Row by state value, for the values up to the largest state.
constexpr int32_t largest_state = P::state_single_tag;
constexpr std::array<uint8_t, largest_state + 1> rows_by_state = [] {
  std::array<uint8_t, largest_state + 1> rows{};
  for (int32_t state = 0; state <= largest_state; state++) rows[state] = (uint8_t)find_row(state);
  return rows;
}();

int row_of(int32_t state) {
  return state >= 0 && state <= largest_state ? rows_by_state[state] : 0;
}

// The rules expanded to one rule index per state row and byte value, and for the text
// state the bytes that only join the run, which the parser copies in spans.
struct byte_table {
  const byte_rule *rules;
  std::array<std::array<uint8_t, 256>, row_count> rule;
  std::array<bool, 256> plain_text;
};

template <size_t n>
constexpr byte_table build_table(const byte_rule (&rules)[n]) {
  static_assert(n < 256, "rule indexes are bytes");
  byte_table table{rules, {}, {}};
  for (int row = 0; row < row_count; row++)
    for (int b = 0; b < 256; b++) {
      table.rule[row][b] = 0;
      for (size_t i = 1; i < n; i++)
        if (rules[i].state == row_states[row] && rules[i].first <= b && b <= rules[i].last) {
          table.rule[row][b] = (uint8_t)i;
          break;
        }
    }
  for (int b = 0; b < 256; b++)
    table.plain_text[b] = rules[table.rule[find_row(P::state_text)][b]].handler == append_text;
  return table;
}

constexpr byte_table tagged_table = build_table(tagged_rules);
constexpr byte_table untagged_table = build_table(untagged_rules);

int32_t dispatch_in(parse_call &call, const byte_table &table, uint8_t b) {
  const byte_rule &rule = table.rules[table.rule[row_of(call.parser->state)][b]];
  return rule.handler(call, b, rule.next);
}

int32_t dispatch(parse_call &call, uint8_t b) {
  return dispatch_in(call, *call.table, b);
}

void parse_block(telnet_protocol_parser *parser, const byte_table &table, const char *bytes, int32_t length) {
  parse_call call;
  call.parser = parser;
  call.frame = parser->frame ? parser->frame : krel_main_frame();
  call.block = bytes;
  call.block_length = bytes && length > 0 ? length : 0;
  call.semicolon_warned = false;
  call.run_length = 0;
  call.table = &table;

  call.frame->begin_rx_text_batch();
  const unsigned char *in = (const unsigned char *)bytes;
  int32_t i = 0;
  while (i < call.block_length) {
    if (parser->state == P::state_text) {
      int32_t start = i;
      while (i < call.block_length && table.plain_text[in[i]]) i++;
      append_run_span(call, bytes + start, i - start);
      if (i == call.block_length) break;
    }
    parser->state = dispatch_in(call, table, in[i]);
    i++;
  }
  flush_run(call);
  call.frame->end_rx_text_batch();
}

}  // namespace

void telnet_protocol_parser::init(krel_main_frame_services *output_frame) {
  frame = output_frame;
  reset();
}

void telnet_protocol_parser::reset() {
  state = state_text;
  telnet_command = 0;
  start_tag[0] = 0;
  end_tag[0] = 0;
  tag_data[0] = 0;
  tag_length = 0;
}

void telnet_protocol_parser::process_tagged_rx_text(const char *bytes, int32_t length) {
  if (!bytes && length > 0)
    notify_hook("Error in telnet_protocol_parser::process_tagged_rx_text(), NULL bytes.", krel_log_sanity,
                krel_fac_core);
  parse_block(this, tagged_table, bytes, length);
}

void telnet_protocol_parser::process_untagged_rx_text(const char *bytes, int32_t length) {
  if (!bytes && length > 0)
    notify_hook("Error in telnet_protocol_parser::process_untagged_rx_text(), NULL bytes.", krel_log_sanity,
                krel_fac_core);
  parse_block(this, untagged_table, bytes, length);
}
