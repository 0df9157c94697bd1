#pragma once
// The vocabulary of the client's own commands: lines whose first word begins with "//"
// and the few words a disconnected client acts on. The table is data, tested in order
// (the first match wins), and the matching is pure, so it is checked without a frame.
// The "//" counts towards each minimum; a line that begins with a blank matches no
// client command.

#include <cstdint>

enum class krel_client_command {
  none,
  commands,
  suspend_resume,
  linewrap,
  help,
  version,
  break_line,
  history,
  quit,
  exit,
  disconnect,
  clear,
  chanclear,
  latency,
  echo,
  debuglevel,
  debugfilename,
  debugfill,
  icons,
  soundtest,
  colorflash,
};

enum class krel_command_match { abbreviation, any_in_list, exact };

struct krel_client_command_row {
  krel_client_command command;
  krel_command_match match;
  // A word, or for any_in_list a blank-separated list.
  const char *words;
  int minimum;
  // The command acts on the rest of the line (shows it, opens it as a file).
  bool reads_argument = false;
};

extern const krel_client_command_row krel_client_command_table[];
extern const int krel_client_command_count;

// The command the line's first word names; none when it names no client command.
krel_client_command krel_find_client_command(const char *line);
// The same for a line typed while the command line hides what is typed: that line is
// the player's secret (a password, which may begin with "//"), so it names a command
// only when it is that command's word alone and the command reads no argument. Nothing
// of such a line is then shown, logged or sent; any other goes to the server as typed.
krel_client_command krel_find_hidden_line_command(const char *line);

// What a disconnected client does with a line that is no client command.
enum class krel_offline_action { drop, connect, quit };
krel_offline_action krel_find_offline_action(const char *line);

// The port of "connect [port]": 1 with *port set (0 for none: the default port) when
// the argument is absent, not a number, or a number up to 65535 (numbers below 1 mean
// the default port, as a missing one does); 0 for a number beyond 65535, which names
// no port.
int krel_connect_port(const char *argument, int32_t *port);
