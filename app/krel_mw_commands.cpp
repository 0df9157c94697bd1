// The road of a command line through the main frame: the local echo, the client's own
// "//" commands and the line for the server. Only lines the player typed (or the
// client composed itself) run client commands: a line whose text the server chose (a
// button's or pop-up window's command) could otherwise switch the debug log to a file
// of the server's choosing, so such a line is logged and dropped when it names one.
// Lines typed while the command line hides input (passwords) are never echoed or
// logged; one that is a client command's word alone, of a command that reads no
// argument, runs that command (so "//quit" and "//disconnect" work at a password
// prompt too), and every other goes to the server as it is, "//" or not.
// Without a connection only the words that connect or quit act; any other line is not
// sent, and the player is told so when the line was one they typed or clicked.

#include <limits.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_command_table.h"
#include "app/krel_mw_dialogs.h"
#include "client/rpc_socket.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/number_parse.h"
#include "runtime/path_resolution.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"
#include "widgets/ansi_color_state.h"
#include "widgets/file_name_text.h"

namespace {

// Foreground SGR codes packed as the display reads them ("33" as 0x33).
constexpr int32_t sgr_yellow = 0x33;
constexpr int32_t sgr_white = 0x37;

const char not_sent_notice[] = "You are not connected to the server, so that line was not sent.";

// The argument of a client command that names a file, into *path. A line the player
// typed names it as the file system names the characters typed (as_file_names, which
// the command line gives): the line folded to ASCII would name another file, so it is
// never a stand-in. A line the program issues is its own ASCII text. False when the
// typed line held a path that has no such form: nothing may be opened then.
bool path_argument(const char *argument, int typed, const char *as_file_names, const char **path) {
  *path = argument;
  if (!typed) return true;
  if (as_file_names == nullptr) return false;
  *path = next_arg(as_file_names);
  return *path != nullptr || argument == nullptr;
}

// The file system's encoding of names, as the toolkit converts them.
const char *file_name_encoding() {
  const char *encoding = getenv("G_FILENAME_ENCODING");
  return encoding != nullptr && encoding[0] ? encoding : "UTF-8";
}

// A path as the main display shows it: it draws ASCII alone.
class shown_path {
 public:
  // A path longer than the buffer is shown cut, as a long line would be.
  explicit shown_path(const char *path) {
    folded.set_quiet(1);
    file_name_append_ascii(path ? path : "", &folded);
  }
  const char *text() const { return folded.text(); }

 private:
  krel_string_buffer folded;
};

const char rule_line[] = "\n-------------------------------------------------------------------------";

const char *const colorflash_syntax[] = {
    "\n", "\nSyntax",       "\n//colorflash <startcolor> <endcolor> <duration> [<color> <duration>] ...",
    "\n", "\nFor example:", "\n//colorflash ff0000 ffff00 40 00ff00 40 00ffff 40 0000ff 40 000000 40",
    "\n",
};

}  // namespace

void krel_mw::process_user_command(const char *line, int32_t echo) {
  run_command(line, echo, 0, 0, nullptr);
}

void krel_mw::process_player_command(const char *line, int32_t echo) {
  run_command(line, echo, 1, 0, nullptr);
}

void krel_mw::process_typed_line(const char *line, const char *as_file_names, int32_t echo) {
  run_command(line, echo, 1, 1, as_file_names);
}

void krel_mw::run_command(const char *line, int32_t echo, int from_player, int typed, const char *as_file_names) {
  if (!line) line = "";
  const int hidden = !command_editor().echo_allowed();
  if (echo && !hidden) echo_line(line);
  krel_client_command command = krel_client_command::none;
  if (!hidden) {
    command = krel_find_client_command(line);
  } else if (from_player) {
    command = krel_find_hidden_line_command(line);
  }
  if (command != krel_client_command::none) {
    if (from_player) {
      run_client_command(line, typed, as_file_names);
    } else if (krel_debug_level > 1) {
      krel_log_printf("Warning in krel_mw::process_user_command(), client command from the server dropped: '%s'.\n",
                      krel_log_quote(line).text);
    }
    return;
  }
  if (is_connected()) {
    send_line(line);
    if (!hidden) tell_if_cut(line);
    return;
  }
  // A hidden line is a secret: it never connects or quits.
  if (!hidden && run_offline_line(line)) return;
  // The line the player typed or clicked was shown (or typed blind) and goes nowhere:
  // without a word the player would take it as sent, as with a name typed while the
  // connection is still being made. Nothing of the line is repeated, so a secret stays
  // unshown.
  if (echo) show_client_message(not_sent_notice);
}

// The server takes a line of limited length; the rest of a longer one (a big paste) is
// lost, and the player must not believe it arrived.
void krel_mw::tell_if_cut(const char *line) {
  const size_t length = strlen(line);
  if (length <= (size_t)rpc_socket::command_text_limit) return;
  char notice[160];
  snprintf(notice, sizeof notice,
           "That line was too long for the server: only its first %d of %zu characters were sent.",
           (int)rpc_socket::command_text_limit, length);
  show_client_message(notice);
}

void krel_mw::echo_line(const char *line) {
  const bool separator = DConfig::GetCmdSeparator() && line[0];
  main_view->reset_colors();
  if (DConfig::GetLocalEcho()) {
    main_view->display_text("\n");
    if (separator) main_view->display_text("\n");
    main_view->set_colors(sgr_bright, sgr_yellow);
    main_view->display_text(">");
    main_view->reset_colors();
    main_view->display_text(line);
    main_view->set_colors(sgr_bright, sgr_yellow);
    main_view->display_text("<");
  }
  if (separator) {
    main_view->set_colors(sgr_bright, sgr_white);
    main_view->display_text(rule_line);
  }
  main_view->reset_colors();
  main_view->refresh_display();
}

int krel_mw::run_offline_line(const char *line) {
  switch (krel_find_offline_action(line)) {
    case krel_offline_action::connect: {
      int32_t port = 0;
      if (!krel_connect_port(next_arg(line), &port)) {
        show_client_message("Sorry, a port is a number from 1 to 65535.");
        return 1;
      }
      connect(port);
      return 1;
    }
    case krel_offline_action::quit:
      system_shutdown_handler();
      return 1;
    case krel_offline_action::drop:
      return 0;
  }
  return 0;
}

int krel_mw::run_client_command(const char *line, int typed, const char *as_file_names) {
  const char *argument = next_arg(line);
  switch (krel_find_client_command(line)) {
    case krel_client_command::none:
      return 0;
    case krel_client_command::commands:
      krel_show_client_commands(this);
      break;
    case krel_client_command::help:
      krel_show_keyboard_help(this);
      break;
    case krel_client_command::version:
      krel_show_about(this);
      break;
    case krel_client_command::suspend_resume:
      updates_suspended = !updates_suspended;
      main_view->reset_colors();
      main_view->display_text("\n");
      if (updates_suspended) {
        main_view->display_text("\nUpdates suspended.");
        main_view->suspend_updates();
      } else {
        main_view->display_text("\nUpdates resumed.");
        main_view->resume_updates();
      }
      main_view->display_text("\n");
      main_view->refresh_display();
      break;
    case krel_client_command::linewrap:
      main_window_linewrap = !main_window_linewrap;
      main_view->set_word_wrap(main_window_linewrap);
      main_view->reset_colors();
      main_view->display_text("\n");
      main_view->display_text(main_window_linewrap ? "\nLine wrap enabled." : "\nLine wrap disabled.");
      main_view->display_text("\n");
      main_view->refresh_display();
      break;
    case krel_client_command::break_line:
      send_break();
      break;
    case krel_client_command::history:
      show_command_history();
      break;
    case krel_client_command::quit:
    case krel_client_command::exit:
      system_shutdown_handler();
      break;
    case krel_client_command::disconnect:
      disconnect("Disconnecting.");
      break;
    case krel_client_command::clear:
      main_view->clear();
      main_view->refresh_display();
      break;
    case krel_client_command::chanclear:
      clear_channel_tabs();
      main_view->refresh_display();
      break;
    case krel_client_command::latency:
      show_latency_report();
      break;
    case krel_client_command::echo:
      main_view->display_text("\n");
      if (argument) main_view->display_text(argument);
      main_view->refresh_display();
      break;
    case krel_client_command::debuglevel:
      set_debug_level(argument);
      break;
    case krel_client_command::debugfilename: {
      const char *path = nullptr;
      if (path_argument(argument, typed, as_file_names, &path)) {
        set_debug_logfile(path);
      } else {
        refuse_unnameable_log_path(argument);
      }
      break;
    }
    case krel_client_command::debugfill:
      main_view->debug_fill();
      main_view->refresh_display();
      break;
    case krel_client_command::icons:
      process_tagged_data("icons", argument ? argument : "", 1);
      main_view->refresh_display();
      break;
    case krel_client_command::soundtest:
      process_tagged_data("sound", argument ? argument : "", 1);
      main_view->refresh_display();
      break;
    case krel_client_command::colorflash:
      if (argument) {
        main_view->parse_colorflash(argument);
      } else {
        main_view->reset_colors();
        for (const char *piece : colorflash_syntax) main_view->display_text(piece);
      }
      main_view->refresh_display();
      break;
  }
  return 1;
}

void krel_mw::show_debug_status() {
  char line[1024];
  snprintf(line, sizeof line, "The current debug level is:     %d\n", (int)krel_debug_level);
  write_main_display(line);
  write_main_display("The current debug filename is:  ");
  write_main_display(shown_path(krel_logfile_get_path()).text());
  write_main_display("\n");
}

void krel_mw::show_debug_disabled() {
  write_main_display("\n");
  if (krel_logfile_is_open()) {
    show_debug_status();
    return;
  }
  write_main_display("\n");
  write_main_display("Debug logging is currently DISABLED - unable to open debug file.\n");
  write_main_display("The failed filename is:  ");
  write_main_display(shown_path(krel_logfile_get_path()).text());
  write_main_display("\n");
  write_main_display("\n");
}

void krel_mw::show_debug_level_range() {
  write_main_display("\n");
  write_main_display("To change the debug level, you must give a number between 0 and 3.\n");
  write_main_display("\n");
}

void krel_mw::set_debug_level(const char *argument) {
  if (!argument) {
    show_debug_disabled();
    show_debug_level_range();
    return;
  }
  const int old_level = krel_debug_level;
  int32_t level = 0;
  if (!parse_int_arg(argument, &level)) level = 0;
  // Levels above 3 mean nothing to the log, and a huge one would only read as a clamped number.
  if (level < 0 || level > 3) {
    show_debug_level_range();
    return;
  }
  krel_debug_level = level;
  char line[1024];
  snprintf(line, sizeof line, "Debug level changed from %d to %d.\n", old_level, (int)level);
  write_main_display("\n");
  write_main_display(line);
  write_main_display("\n");
}

// The writer notes the failure (it may run in a signal handler or a worker); the
// window hears of it here, on the main thread.
void krel_mw::tell_if_log_failed() {
  const int error = krel_logfile_take_write_failure();
  if (!error) return;
  const char *path = krel_logfile_get_path();
  const krel_log_quote quoted(shown_path(path).text());
  char notice[sizeof quoted.text + 200];
  snprintf(notice, sizeof notice,
           "Unable to write to the debug log%s%s%s (%s); its lines are lost until it can be written again.",
           path ? " '" : " on standard output", path ? quoted.text : "", path ? "'" : "", strerror(error));
  show_client_message(notice);
}

void krel_mw::refuse_unnameable_log_path(const char *folded) {
  const char *recorded = krel_logfile_get_path();
  const bool had_path = recorded && recorded[0];
  const krel_log_quote asked(folded ? folded : "");
  const krel_log_quote kept(shown_path(had_path ? recorded : "").text());
  const krel_log_quote encoding(file_name_encoding());
  char notice[3 * sizeof asked.text + 400];
  snprintf(notice, sizeof notice,
           "Debug logfile not changed: the path '%s' cannot be named in the file system's encoding (%s), so no file "
           "was opened.\n"
           "The debug log still writes to %s%s%s.\n",
           asked.text, encoding.text, had_path ? "'" : "standard output", had_path ? kept.text : "",
           had_path ? "'" : "");
  write_main_display("\n");
  write_main_display(notice);
  write_main_display("\n");
}

void krel_mw::set_debug_logfile(const char *argument) {
  if (!argument) {
    show_debug_disabled();
    write_main_display("\n");
    write_main_display("You must give a filename to change the debug file.\n");
    write_main_display("\n");
    return;
  }
  const char *recorded = krel_logfile_get_path();
  const bool had_path = recorded && recorded[0];
  // A link that another user planted in a shared directory would choose the file the
  // log appends to: the log is not touched at all, so it goes on where it was.
  char resolved[PATH_MAX];
  krel_refused_link refused;
  if (krel_resolve_path(argument, resolved, &refused) == EACCES && refused.name[0]) {
    const krel_log_quote asked(shown_path(argument).text());
    const krel_log_quote link(shown_path(refused.name).text());
    const krel_log_quote kept(shown_path(had_path ? recorded : "").text());
    char notice[3 * sizeof asked.text + 400];
    snprintf(notice, sizeof notice,
             "Debug logfile refused: on the way to '%s' stands the link '%s', which another user made in a "
             "directory that anyone may write to, and which could lead the log onto a file of yours.\n"
             "The debug log still writes to %s%s%s.\n",
             asked.text, link.text, had_path ? "'" : "standard output", had_path ? kept.text : "", had_path ? "'" : "");
    write_main_display("\n");
    write_main_display(notice);
    write_main_display("\n");
    return;
  }
  krel_string_buffer old_path;
  if (had_path) old_path.append(recorded);
  if (krel_logfile_is_open()) krel_logfile_close();
  const char *message;
  if (krel_logfile_open(argument)) {
    message = "Debug logfile changed.\n";
  } else if (!had_path) {
    message = "Unable to open logfile.  Please try again with a different name/path.\n";
  } else if (krel_logfile_open(old_path.text())) {
    message = "Unable to open new logfile, old logfile not changed.\n";
  } else {
    message = "Unable to open new logfile, and could not re-open old logfile.  No logfile currently set.\n";
  }
  write_main_display("\n");
  write_main_display(message);
  write_main_display("\n");
}
