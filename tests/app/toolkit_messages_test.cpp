// The messages of GLib (as GTK, GDK and Pango raise them) and of wxWidgets go into the
// program's log with their own text, and nothing reaches standard output or standard
// error through the C library's streams. GLib's rules stay: debug messages are dropped
// unless asked for, and a level made fatal (G_DEBUG=fatal-criticals, as the GUI test
// launcher runs the program) still ends the process, after its line is written. Each
// case runs in a child process of its own: GLib takes one writer per process. A part of
// the program that watches the messages sees each after its line, a fatal one's before
// the process ends.

#include "app/toolkit_messages.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/logfile.h"
#include "support/child_process.h"
#include "support/scratch_directory.h"

namespace {

struct message_case {
  const char *name;
  // The levels made fatal before the program starts (what G_DEBUG sets).
  GLogLevelFlags fatal;
  std::function<void()> raise;
  // What the log holds afterwards (empty: nothing at all).
  std::vector<std::string> logged;
  // The signal that ends the child, 0 when it goes on (GLib ends on a fatal message
  // with a breakpoint trap).
  int ends_by;
};

void log_structured(const char *domain, GLogLevelFlags level, const char *message) {
  const GLogField fields[] = {{"GLIB_DOMAIN", domain, -1}, {"MESSAGE", message, -1}};
  g_log_structured_array(level, fields, G_N_ELEMENTS(fields));
}

const GLogLevelFlags no_fatal = G_LOG_LEVEL_ERROR;
const GLogLevelFlags fatal_criticals = static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL);

const message_case cases[] = {
    {"a warning of the older call",
     no_fatal,
     [] { g_log("Gtk", G_LOG_LEVEL_WARNING, "width %d is negative", -3); },
     {"Gtk-WARNING **: ", ": width -3 is negative\n"},
     0},
    {"a structured warning",
     no_fatal,
     [] { log_structured("GLib-GIO", G_LOG_LEVEL_WARNING, "no settings schema"); },
     {"GLib-GIO-WARNING **: ", ": no settings schema\n"},
     0},
    {"a critical that is not fatal",
     no_fatal,
     [] { g_log("Gtk", G_LOG_LEVEL_CRITICAL, "assertion failed"); },
     {"Gtk-CRITICAL **: ", ": assertion failed\n"},
     0},
    {"a debug message, not asked for", no_fatal, [] { g_log("Gtk", G_LOG_LEVEL_DEBUG, "quiet details"); }, {}, 0},
    {"a fatal critical of the older call",
     fatal_criticals,
     [] { g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_set_size_request: assertion failed"); },
     {"Gtk-CRITICAL **: ", ": gtk_widget_set_size_request: assertion failed\n"},
     SIGTRAP},
    {"a fatal structured critical",
     fatal_criticals,
     [] { log_structured("GLib", G_LOG_LEVEL_CRITICAL, "g_source_remove: assertion failed"); },
     {"GLib-CRITICAL **: ", ": g_source_remove: assertion failed\n"},
     SIGTRAP},
    {"g_print and g_printerr",
     no_fatal,
     [] {
       g_print("printed %d\n", 1);
       g_printerr("printed to the error stream %d\n", 2);
     },
     {"printed 1\n", "printed to the error stream 2\n"},
     0},
    {"the toolkit's log",
     no_fatal,
     [] { wxLogWarning("cannot load image %d", 7); },
     {"Warning: cannot load image 7\n"},
     0},
    {"the toolkit's message output",
     no_fatal,
     [] { wxMessageOutput::Get()->Output("usage: vellmora"); },
     {"usage: vellmora\n"},
     0},
};

TEST(toolkit_messages, go_into_the_log_with_their_own_text_and_keep_glibs_rules) {
  for (const message_case &c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    const std::string streams = dir.file("streams");
    child_outcome outcome = run_in_child([&] {
      unsetenv("G_MESSAGES_DEBUG");
      const int fd = open(streams.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      g_log_set_always_fatal(c.fatal);
      krel_client_route_library_messages();
      c.raise();
      fflush(nullptr);
      _exit(0);
    });
    EXPECT_EQ(outcome.signal_number, c.ends_by);
    if (c.ends_by == 0) {
      EXPECT_EQ(outcome.exit_status, 0);
    }
    if (c.logged.empty()) {
      EXPECT_EQ(outcome.log, "");
    }
    size_t at = 0;
    for (const std::string &piece : c.logged) {
      const size_t found = outcome.log.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << "\n" << outcome.log;
      if (found != std::string::npos) at = found + piece.size();
    }
    // No colour codes: the log is read in files and pagers.
    EXPECT_EQ(outcome.log.find('\x1b'), std::string::npos) << outcome.log;
    EXPECT_EQ(dir.read_file("streams"), "");
  }
}

void log_watched(const char *domain, const char *message) {
  krel_log_printf("watched %s: %s\n", domain ? domain : "(none)", message ? message : "(none)");
}

struct watched_case {
  const char *name;
  std::function<void()> raise;
  // The message's line, then the watch's.
  std::vector<std::string> logged;
  int ends_by;
};

const watched_case watched_cases[] = {
    {"a warning of the older call",
     [] { g_log("Gdk", G_LOG_LEVEL_WARNING, "window %d unexpectedly destroyed", 7); },
     {"Gdk-WARNING **: ", ": window 7 unexpectedly destroyed\n", "watched Gdk: window 7 unexpectedly destroyed\n"},
     0},
    {"a structured warning",
     [] { log_structured("GLib-GIO", G_LOG_LEVEL_WARNING, "no settings schema"); },
     {"GLib-GIO-WARNING **: ", "watched GLib-GIO: no settings schema\n"},
     0},
    {"a fatal critical of the older call",
     [] { g_log("Gtk", G_LOG_LEVEL_CRITICAL, "assertion failed"); },
     {"Gtk-CRITICAL **: ", ": assertion failed\n", "watched Gtk: assertion failed\n"},
     SIGTRAP},
    {"a fatal structured critical",
     [] { log_structured("GLib", G_LOG_LEVEL_CRITICAL, "g_source_remove: assertion failed"); },
     {"GLib-CRITICAL **: ", "watched GLib: g_source_remove: assertion failed\n"},
     SIGTRAP},
};

TEST(toolkit_messages, a_watch_sees_each_message_after_its_line_and_before_a_fatal_end) {
  for (const watched_case &c : watched_cases) {
    SCOPED_TRACE(c.name);
    child_outcome outcome = run_in_child([&] {
      g_log_set_always_fatal(fatal_criticals);
      krel_client_route_library_messages();
      krel_client_watch_library_messages(log_watched);
      c.raise();
      _exit(0);
    });
    EXPECT_EQ(outcome.signal_number, c.ends_by);
    size_t at = 0;
    for (const std::string &piece : c.logged) {
      const size_t found = outcome.log.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << "\n" << outcome.log;
      if (found != std::string::npos) at = found + piece.size();
    }
  }
}

}  // namespace
