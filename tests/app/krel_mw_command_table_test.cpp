// The client's own command words: which line names which command (order and
// minimums), what a disconnected client does with the rest, and the port of "connect".

#include "app/krel_mw_command_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using enum krel_client_command;

// Used for both the visible and the hidden look-up, so the two tables can be read side by side.
struct command_case {
  const char *line;
  krel_client_command expected;
};

TEST(client_command_table, first_word_names_the_command) {
  // Case does not matter, a leading space does, and text after the word is ignored. Shortened
  // words need a minimum: "//disc" works and "//dis" does not, while "//quit" and "//exit" must be
  // complete. Where words share a beginning, the order decides: "//c" is commands though clear
  // starts the same way, and "//debugfil" is debugfilename until one more "l" makes it debugfill.
  const command_case cases[] = {
      {"//c", commands},
      {"//Commands", commands},
      {"//COM", commands},
      {" //commands", none},
      {"//cl", clear},
      {"//ch", chanclear},
      {"//cc", chanclear},
      {"//h", help},
      {"//hi", history},
      {"//l", linewrap},
      {"//la", latency},
      {"//ping", latency},
      {"//e", echo},
      {"//echo a  b", echo},
      {"//exit", exit},
      {"//exi", none},
      {"//s", suspend_resume},
      {"//r", suspend_resume},
      {"//quit", quit},
      {"//q", none},
      {"//qu", none},
      {"//qui", none},
      {"//quitx", none},
      {"//deb", debuglevel},
      {"//debug", debuglevel},
      {"//debuglevel 7", debuglevel},
      {"//debugf", debugfilename},
      {"//debugfile", debugfilename},
      {"//debugfilename /tmp/x", debugfilename},
      {"//debugfill", debugfill},
      {"//debugfil", debugfilename},
      {"//disc", disconnect},
      {"//dis", none},
      {"//icons a", icons},
      {"//soundtest", soundtest},
      {"//colorflash ff0000", colorflash},
      {"//b", break_line},
      {"//v", version},
      {"//unknown", none},
      {"look", none},
      {"", none},
      {"/", none},
  };
  for (const command_case &c : cases) {
    EXPECT_EQ(krel_find_client_command(c.line), c.expected) << "'" << c.line << "'";
  }
  EXPECT_EQ(krel_find_client_command(nullptr), none);
}

// A line typed at a password prompt may be the player's secret, "//" or not: it names a
// command only as that command's word alone, of a command that reads no argument, so
// nothing of a secret is ever shown, opened as a file or kept from the server.
TEST(client_command_table, a_hidden_line_names_only_a_command_that_reads_nothing_more) {
  // Shortened words and mixed case still count here, as does a trailing space. Commands that take
  // an argument are refused even when typed alone, so "//echo" and "//debuglevel" give none,
  // unlike in the visible table.
  const command_case cases[] = {
      {"//quit", quit},
      {"//exit", exit},
      {"//disc", disconnect},
      {"//cl", clear},
      {"//Help", help},
      {"//ping", latency},
      {"//quit ", quit},
      {"//quit now", none},
      {"//cl x", none},
      {"//echo", none},
      {"//e hunter2", none},
      {"//debuglevel", none},
      {"//debugfilename /tmp/x", none},
      {"//icons", none},
      {"//colorflash", none},
      {"//hunter2", none},
      {" //quit", none},
      {"hunter2", none},
      {"", none},
  };
  for (const command_case &c : cases) {
    EXPECT_EQ(krel_find_hidden_line_command(c.line), c.expected) << "'" << c.line << "'";
  }
  EXPECT_EQ(krel_find_hidden_line_command(nullptr), none);
}

// These words have minimums of their own: "con" connects but "co" is dropped, and "qui" quits
// although "//qui" names nothing. What is dropped here includes the empty line.
TEST(client_command_table, offline_words) {
  const struct {
    const char *line;
    krel_offline_action expected;
  } cases[] = {
      {"con", krel_offline_action::connect},     {"connect 4000", krel_offline_action::connect},
      {"restart", krel_offline_action::connect}, {"log", krel_offline_action::connect},
      {"rpcc", krel_offline_action::connect},    {"co", krel_offline_action::drop},
      {"ex", krel_offline_action::quit},         {"qui", krel_offline_action::quit},
      {"QUIT", krel_offline_action::quit},       {"q", krel_offline_action::drop},
      {"look", krel_offline_action::drop},       {"", krel_offline_action::drop},
  };
  for (const auto &c : cases) EXPECT_EQ(krel_find_offline_action(c.line), c.expected) << "'" << c.line << "'";
}

// Text that is no number, a negative number or a missing argument is accepted as port 0; only a
// number above 65535 is refused. 4294971399 is 2^32 + 4103, so it would pass as port 4103 if it
// were cut to 32 bits, and the last value does not fit in 64 bits either.
TEST(client_command_table, connect_port_is_range_checked) {
  const struct {
    const char *argument;
    int accepted;
    int32_t port;
  } cases[] = {
      {nullptr, 1, 0}, {"4000", 1, 4000}, {"-5", 1, 0},    {"0", 1, 0},          {"65535", 1, 65535},
      {"x", 1, 0},     {"12ab", 1, 0},    {"65536", 0, 0}, {"4294971399", 0, 0}, {"99999999999999999999", 0, 0},
  };
  for (const auto &c : cases) {
    // Starting from -1, which no row expects, shows an accepted call that forgot to write the
    // port. For refused arguments the port is not compared, so the 0 in those rows means nothing.
    int32_t port = -1;
    EXPECT_EQ(krel_connect_port(c.argument, &port), c.accepted) << (c.argument ? c.argument : "(null)");
    if (c.accepted) {
      EXPECT_EQ(port, c.port) << (c.argument ? c.argument : "(null)");
    }
  }
}

}  // namespace
