/*
 * Matches a line's first word to the client's commands by walking one constant table from the top.
 * The connected and hidden-line lookups share that walk, and the hidden one then turns down rows
 * that read an argument and lines with a second word. Offline words and the port of a connect line
 * are judged apart from the table.
 */
#include "app/krel_mw_command_table.h"

#include "runtime/number_parse.h"
#include "runtime/words.h"

using enum krel_client_command;
using enum krel_command_match;

// Order settles shared abbreviations: "//l" fits both "//linewrap" and "//lag" and gives linewrap,
// while "//la" gives latency. Minimum 6 makes "//quit" and "//exit" need their full spelling.
const krel_client_command_row krel_client_command_table[] = {
    {commands, abbreviation, "//commands", 3},
    {suspend_resume, any_in_list, "//suspend //resume", 3},
    {linewrap, abbreviation, "//linewrap", 3},
    {help, abbreviation, "//help", 3},
    {version, abbreviation, "//version", 3},
    {break_line, abbreviation, "//break", 3},
    {history, abbreviation, "//history", 3},
    {quit, abbreviation, "//quit", 6},
    {exit, abbreviation, "//exit", 6},
    {disconnect, abbreviation, "//disconnect", 6},
    {clear, abbreviation, "//clear", 4},
    {chanclear, abbreviation, "//chanclear", 4},
    {chanclear, abbreviation, "//cclear", 4},
    {latency, any_in_list, "//lag //ping", 3},
    {echo, abbreviation, "//echo", 3, true},
    {debuglevel, abbreviation, "//debuglevel", 5, true},
    {debugfilename, abbreviation, "//debugfilename", 8, true},
    {debugfill, exact, "//debugfill", 0},
    {icons, exact, "//icons", 0, true},
    {soundtest, exact, "//soundtest", 0, true},
    {colorflash, exact, "//colorflash", 0, true},
};
// Counted here because the header declares the array without a size, so sizeof cannot work on it
// elsewhere.
const int krel_client_command_count = sizeof krel_client_command_table / sizeof krel_client_command_table[0];

namespace {

bool row_matches(const krel_client_command_row &row, const char *line) {
  switch (row.match) {
    case abbreviation:
      return word_abbrev(line, row.words, row.minimum) != 0;
    case any_in_list:
      return word_abbrev_in_list(line, row.words, row.minimum) != 0;
    case exact:
      return word_equal(line, row.words) != 0;
  }
  return false;
}

const krel_client_command_row *find_row(const char *line) {
  // The tests run left to right, so an empty line stops at its terminator before line[1] is read.
  if (!line || line[0] != '/' || line[1] != '/') return nullptr;
  for (const krel_client_command_row &row : krel_client_command_table) {
    if (row_matches(row, line)) return &row;
  }
  return nullptr;
}

}  // namespace

krel_client_command krel_find_client_command(const char *line) {
  const krel_client_command_row *row = find_row(line);
  return row ? row->command : none;
}

krel_client_command krel_find_hidden_line_command(const char *line) {
  const krel_client_command_row *row = find_row(line);
  if (!row || row->reads_argument || next_arg(line)) return none;
  return row->command;
}

krel_offline_action krel_find_offline_action(const char *line) {
  if (!line) return krel_offline_action::drop;
  // Three letters suffice here, so "con" connects; "ex" is enough to quit, but "qu" is dropped.
  if (word_abbrev_in_list(line, "connect restart start login rpcconnect", 3)) return krel_offline_action::connect;
  if (word_abbrev(line, "quit", 3) || word_abbrev(line, "exit", 2)) return krel_offline_action::quit;
  return krel_offline_action::drop;
}

int krel_connect_port(const char *argument, int32_t *port) {
  int32_t value = 0;
  if (!argument || !parse_int_word(argument, &value)) value = 0;
  // Refusing before the store leaves *port untouched: 70000 returns 0, whereas -5 stores 0 and
  // returns 1.
  if (value > 65535) return 0;
  *port = value < 1 ? 0 : value;
  return 1;
}
