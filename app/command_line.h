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

// Takes one argument as the system handed it (bytes); index 0 is the program's own
// name. Each argument is logged when the debug level is above 1, with its bytes as they
// are: a path is the file system's bytes, UTF-8 on the desktops the client meets, and a
// log reader's terminal shows them as the name. (The toolkit's copy of the arguments
// has passed through the locale, which in the "C" locale reads each byte as a Latin-1
// letter: "/home/bj\xc3\xb8rn" came out "/home/bjA,rn".) The launcher's version is kept
// folded to ASCII, which the game's views draw.
void krel_client_command_line_argument(krel_command_line_state *state, int index, const char *argument);
// The whole argument vector in order.
void krel_client_read_command_line(int argument_count, const char *const *arguments);

// The argument vector main received, kept (not copied: it lives as long as the process)
// for the boot, which reads it with krel_client_read_kept_command_line once the log is
// set up. Main thread only.
void krel_client_keep_command_line(int argument_count, const char *const *arguments);
void krel_client_read_kept_command_line();
