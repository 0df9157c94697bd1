/*
 * Turns the process's arguments into launcher_version in two stages: the vector is first only
 * remembered, then walked in order when the boot asks for it. A small state handed from one
 * argument to the next lets "-l" claim the argument after it.
 */
#include "app/command_line.h"

#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/utf8_ascii.h"
#include "runtime/words.h"

char launcher_version[krel_launcher_version_size] = "";

namespace {

// Zero until a vector is kept, so an earlier read walks nothing.
int kept_argument_count = 0;
const char *const *kept_arguments = nullptr;

// A quote: an argument is outside text, whose control bytes must not break the line.
void log_argument(const char *format, const char *argument) {
  if (krel_debug_level > 1) krel_log_printf(format, krel_log_quote(argument).text);
}

}  // namespace

void krel_client_command_line_argument(krel_command_line_state *state, int index, const char *argument) {
  if (index == 0) {
    log_argument("DEBUG - Command line executable name:  %s\n", argument);
  } else if (word_equal(argument, "-l")) {
    // Tested before the version, so "-l -l 1.2" still takes "1.2".
    state->launcher_flag = 1;
    log_argument("DEBUG - Command line launcher flag:    %s\n", argument);
  } else if (state->launcher_flag) {
    log_argument("DEBUG - Command line launcher version: %s\n", argument);
    // Folded whole first, so that a version too long is still cut and reported.
    char folded[krel_launcher_version_size * 4];
    utf8_to_ascii(argument, folded, sizeof folded);
    safe_strcpy(launcher_version, folded, krel_launcher_version_size);
    // One "-l" claims one argument; in "-l 1.2 x" the "x" is logged as unknown.
    state->launcher_flag = 0;
  } else if (word_equal(argument, "-n")) {
    // Reached only with no "-l" pending: "-l -n" stores "-n" itself as the version.
    log_argument("DEBUG - Command line old launcher:     %s\n", argument);
    safe_strcpy(launcher_version, "(old style launcher)", krel_launcher_version_size);
  } else {
    log_argument("DEBUG - Unknown command line arg:      %s\n", argument);
  }
}

void krel_client_read_command_line(int argument_count, const char *const *arguments) {
  // Fresh for each walk, so a trailing "-l" does not carry over into another.
  krel_command_line_state state;
  for (int i = 0; i < argument_count; i++) krel_client_command_line_argument(&state, i, arguments[i]);
}

void krel_client_keep_command_line(int argument_count, const char *const *arguments) {
  // A null vector counts as empty, which keeps the loop from indexing it.
  kept_argument_count = arguments != nullptr ? argument_count : 0;
  kept_arguments = arguments;
}

void krel_client_read_kept_command_line() {
  krel_client_read_command_line(kept_argument_count, kept_arguments);
}
