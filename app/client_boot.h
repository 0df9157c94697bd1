#pragma once
// The client's boot sequence, run once by the application's initialisation on the main
// thread: the configuration directory, the system configuration, TLS, the toolkit's
// image handlers, the built-in images, the command line, the runtime's boot, the themes
// and the main frame; the GL probe runs once the frame has painted (with the frame's
// own delayed start). A step that cannot go on ends the process with status 1 (after
// flushing standard output, without the exit-time clean-up: runtime/process_exit.h);
// the texts of the first two steps go to standard output, the rest to the log.

// The configuration directory's name under HOME (with a leading dot), in the working
// directory, and under /tmp.
inline constexpr char krel_client_base_name[] = "Vellmora";
inline constexpr char krel_client_system_config_file[] = "vellmora.cfg";
// Removed from the configuration directory at every start.
inline constexpr char krel_client_boot_name_file[] = "bootname.txt";

// The whole sequence; returns only when every step went through.
void client_boot();
// The first step alone, for the directory base_name: chooses the directory and
// changes into it, or prints the two failure lines and ends the process with status 1.
void krel_boot_enter_config_directory(const char *base_name);

// Before the toolkit opens the display: the program draws nothing with GL, so GL
// questions (the toolkit's own look at the display's GL visuals, the GL probe) go to
// the X server rather than to a rendering driver loaded into the process. Asked
// directly, the GL library loads the display's driver to answer (Mesa's software
// driver brings LLVM: about 50 MB resident for the whole run, and time at every
// start). The library reads LIBGL_ALWAYS_INDIRECT when it first meets the display, so
// the choice holds for the run; the variable is set only where the player has not set
// it, and the boot takes it away again after the probe so that programs the client
// starts (the browser) do not inherit it.
void krel_client_ask_gl_of_the_x_server();
