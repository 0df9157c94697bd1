#pragma once
// The client's command line. A launcher starts the client with "-l" and its own
// version, which the about screen shows; an old launcher passes "-n" instead. Any other
// argument is logged and ignored. Main thread only, during the boot.

// The launcher's version text (at most 256 characters), empty until the command line
// names one.
constexpr int krel_launcher_version_size = 257;
extern char launcher_version[krel_launcher_version_size];

// Where the reading of the arguments stands: set by "-l", cleared by the version
// that follows it.
struct krel_command_line_state {
  int launcher_flag = 0;
};

// Takes one argument (already folded to ASCII); index 0 is the program's own name.
// Each argument is logged when the debug level is above 1.
void krel_client_command_line_argument(krel_command_line_state *state, int index, const char *argument);
// The whole argument vector in order.
void krel_client_read_command_line(int argument_count, const char *const *arguments);
