/*
 * Writes the help, command and version texts into the main display and opens the game's web pages.
 * Everything goes through the host interface, and the code keeps no state between calls. A screen
 * runs from begin_screen through its lines to a closing rule and one refresh at the end. A web
 * page goes from its menu id to a table entry, then to a URL, then to the host's launcher. Login
 * state and connection are asked of the host at each call, and they decide between a request to
 * the server and a local explanation.
 */
#include "app/info_screens.h"

#include <cstdio>
#include <cstdlib>

#include "client/connection_holder.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/ansi_color_state.h"

namespace {

// Foreground SGR codes packed as the display reads them ("33" as 0x33).
constexpr int32_t sgr_yellow = 0x33;
constexpr int32_t sgr_white = 0x37;

constexpr int32_t logged_in = 2;

// The game's web host: the logo's caption, the web links, the sound pack's updater.
const char default_web_host[] = "www.vellmora.com";

// Starts with a newline and ends without one, as the screen lines do, so whatever is written after
// it must bring its own newline or it lands on the same row.
const char rule[] = "\n=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=";

const char *const keyboard_lines_before_fkeys[] = {
    "\nKeyboard controls you can use with this client:",
    "\n",
    "\nPgUp/PgDn         - lock and scroll the screen (any other key to unlock)",
    "\nEscape            - erase current line",
    "\nControl C         - (break) erase current line and stop all aliases",
    "\nControl \\         - (abort) erase current line and stop all aliases",
    "\nControl K         - erase/kill current line",
    "\nControl M         - toggle automap window",
    "\nControl P         - toggle hitpoint display bar",
    "\nControl S         - freeze screen scrolling",
    "\nControl Z         - freeze screen scrolling",
    "\nControl Q         - unfreeze screen scrolling",
    "\nControl -         - decrease font size",
    "\nControl +         - increase font size",
    "\nControl [         - decrease automap size",
    "\nControl ]         - increase automap size",
    "\nControl {         - decrease input window size",
    "\nControl }         - increase input window size",
    "\nControl 1-9       - quick open/close of popup windows",
    "\nControl-Shift 1-9 - quick enable/disable of various features",
};
// Kept out of the table above because it is written only in login state 2; the history line
// follows it in either case.
const char fkey_line[] = "\nF1-F12            - trigger aliases 'f01' through 'f12'";
const char history_line[] = "\nUp/Down           - look through previous commands";

const char *const client_command_lines[] = {
    "\nWendle Control Commands -------------------------------",
    "\n//commands               - this help screen",
    "\n//help                   - show keyboard shortcuts",
    "\n//version                - show client/server versions",
    "\n//break                  - send TTY *break*",
    "\n//history                - show recent client history",
    "\n//lag                    - check recent connection lag",
    "\n//linewrap               - toggle main window linewrap",
    "\n//suspend                - toggle main window suspend/resume",
    "\n//debug                  - display/change debug level",
    "\n//debugfile              - change name of debug file",
    "\n//cclear                 - quick clear of channel windows",
    "\n//clear                  - quick clear of all backscroll",
    "\n//quit                   - quick program exit",
    "\n//disconnect             - quick disconnect",
    "\n",
    "\nCommands Used While Disconnected -----------------------",
    "\nconnect <port>           - connect on a specified port",
    "\nquit                     - quick program exit",
};

const char maker_notice[] = "\nVellmora client software (C) the Vellmora team.  All rights reserved.";

// Both tests are needed: a login state of 2 without a connection gives false, so no line is sent
// to a server that is not there.
bool logged_in_now(krel_info_screen_host *host) {
  return host->is_connected() && host->login_state() == logged_in;
}

void begin_screen(krel_info_screen_host *host) {
  host->begin_client_message();
  host->write_main_display("\n");
  krel_print_separator_line(host);
}

// The refresh comes last, after the closing rule, so one call covers the whole screen.
void end_screen(krel_info_screen_host *host) {
  krel_print_separator_line(host);
  host->write_main_display("\n");
  host->refresh_main_display();
}

// Takes the array by reference so that its length is deduced; a plain pointer does not compile
// here, and a line added to a table needs no count changed.
template <size_t n>
void write_lines(krel_info_screen_host *host, const char *const (&lines)[n]) {
  for (const char *line : lines) host->write_main_display(line);
}

}  // namespace

// The ids are the keys krel_find_web_link searches for, so they must be unique, while the order of
// the rows is free (88 stands before 87 and 86). Each path begins with a slash because the URL
// format puts nothing between the host or port and the path.
const krel_web_link krel_web_links[] = {
    {81, krel_web_server::site, "/?wendle", "Opening the main Vellmora web page in your browser..."},
    {82, krel_web_server::site, "/forum", "Opening the Vellmora Player Forums in your browser..."},
    {84, krel_web_server::help, "/help", "Opening the help page search engine in your browser..."},
    {85, krel_web_server::site, "/maps?wendle", "Opening the Vellmora Maps page in your web browser..."},
    {88, krel_web_server::site, "/quests?wendle", "Opening the Vellmora Quest Guides in your web browser..."},
    {87, krel_web_server::help, "/spells", "Opening the Vellmora Spells and Skills page in your web browser..."},
    {86, krel_web_server::help, "/shops", "Opening the Vellmora Stores and Shops page in your web browser..."},
    {90, krel_web_server::help, "/rules", "Opening the Vellmora Rules in your web browser..."},
    {91, krel_web_server::help, "/commands", "Opening the Vellmora Command list in your web browser..."},
    {92, krel_web_server::help, "/socials", "Opening the Vellmora Social list in your web browser..."},
    {93, krel_web_server::help, "/faq", "Opening the Vellmora FAQ in your web browser..."},
    {94, krel_web_server::help, "/changes", "Opening the Vellmora Changelog in your web browser..."},
};
const int krel_web_link_count = sizeof krel_web_links / sizeof krel_web_links[0];

// Leaves the display in reset white, so text after a rule is not drawn in the rule's bright
// yellow.
void krel_print_separator_line(krel_info_screen_host *host) {
  host->set_main_colors(sgr_bright, sgr_yellow);
  host->write_main_display(rule);
  host->set_main_colors(sgr_reset, sgr_white);
}

void krel_write_keyboard_shortcuts(krel_info_screen_host *host) {
  begin_screen(host);
  write_lines(host, keyboard_lines_before_fkeys);
  // The F-keys run the character's aliases, which exist only in the game.
  if (host->login_state() == logged_in) host->write_main_display(fkey_line);
  host->write_main_display(history_line);
  end_screen(host);
}

void krel_write_client_commands(krel_info_screen_host *host) {
  begin_screen(host);
  write_lines(host, client_command_lines);
  end_screen(host);
}

// Does not close with end_screen: the request for the server's version, or the note that it can't
// be had, comes after the closing rule and before the refresh. A null or empty launcher version
// drops its line, while a null directory still prints the label with nothing after it.
void krel_write_version_screen(krel_info_screen_host *host, const char *launcher_version,
                               const char *config_directory) {
  begin_screen(host);
  host->write_main_display("\nVellmora Client Version: ");
  host->write_main_display(krel_client_version);
  if (launcher_version && launcher_version[0]) {
    host->write_main_display("\nLauncher Version:          ");
    host->write_main_display(launcher_version);
  }
  host->write_main_display("\nClient config directory:   ");
  host->write_main_display(config_directory ? config_directory : "");
  host->write_main_display("\n");
  host->write_main_display(maker_notice);
  krel_print_separator_line(host);
  host->write_main_display("\n");
  // The server's version comes back as ordinary game text.
  if (logged_in_now(host)) {
    host->send_line("version -server");
  } else {
    host->write_main_display("\nUnable to retrieve server version.");
  }
  host->refresh_main_display();
}

// Logged in, the command goes out and no screen is drawn. Otherwise the connection picks the text:
// connected in login state 1 gives the "after you have logged in" line, and no connection gives
// the "must be connected" line whatever the login state.
void krel_request_ingame_help(krel_info_screen_host *host, const char *command) {
  if (logged_in_now(host)) {
    host->send_line(command);
    return;
  }
  const bool connected = host->is_connected() != 0;
  begin_screen(host);
  host->write_main_display("\n");
  host->write_main_display(connected ? "\nSorry, but in-game help isn't available until after you have logged in."
                                     : "\nYou must be connected to the server to view the in-game help.");
  host->write_main_display("\n(The on-line help is the same, you could try there instead.)");
  host->write_main_display("\n");
  end_screen(host);
}

// The environment is read at each call, not cached. The result points into the environment or at a
// constant, so the caller must not free it.
const char *krel_web_host() {
  const char *seam = getenv("VELLMORA_WEB_HOST");
  return seam && seam[0] ? seam : default_web_host;
}

// A linear search; null for an unknown id, which callers must check before using the link.
const krel_web_link *krel_find_web_link(int32_t id) {
  for (const krel_web_link &link : krel_web_links) {
    if (link.id == id) return &link;
  }
  return nullptr;
}

int krel_web_link_url(const krel_web_link &link, char *out, size_t size) {
  int written;
  if (link.server == krel_web_server::help) {
    written = snprintf(out, size, "http://%s:%d%s", krel_web_host(), (int)krel_help_server_port, link.path);
  } else {
    written = snprintf(out, size, "http://%s%s", krel_web_host(), link.path);
  }
  // snprintf returns the length the full text needs without its terminator, so a result equal to
  // size already means a cut URL: with 1024 bytes, 1023 characters fit and 1024 do not.
  return written >= 0 && static_cast<size_t>(written) < size;
}

int krel_open_web_page(krel_info_screen_host *host, int32_t id) {
  const krel_web_link *link = krel_find_web_link(id);
  if (!link) {
    if (krel_debug_level > 1) krel_log_printf("Error in krel_open_web_page(), no web page for id %d.\n", (int)id);
    return 0;
  }
  // The paths are short constants, so only an overlong host name can overflow this buffer, which
  // is why the log line blames the host. A cut URL is never launched.
  char url[1024];
  if (!krel_web_link_url(*link, url, sizeof url)) {
    if (krel_debug_level > 1) krel_log_printf("Error in krel_open_web_page(), web host name too long.\n");
    return 0;
  }
  // The message is shown only after the launcher reports success, so the player isn't told that a
  // page is opening when none is.
  if (!host->launch_url(url)) return 0;
  host->show_client_message(link->message);
  return 1;
}
