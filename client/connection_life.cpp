/*
 * Shows the player each stage of a game connection and puts the main window back when it ends. A
 * connect request goes to the holder's start function; a failure, at once or after a wait, comes
 * back through krel_mw_connect_failed to krel_mw_disconnect. That function either closes a live
 * socket and leaves the window to the close, or drops the attempt and resets the window itself.
 * The connection's state stays in the holder, and the main frame is asked for anew in each
 * function.
 */
#include "client/connection_life.h"

#include <cstdio>

#include "client/audio_services.h"
#include "client/connection_holder.h"
#include "client/main_frame_services.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

// Colour steps of the main display (see krel_ansi_display_services::set_colors).
constexpr int32_t colour_reset = 0;
constexpr int32_t colour_bright = 1;
constexpr int32_t colour_normal = 34;
// These two are digit characters, not the numbers 3 and 7; set_colors receives the character's
// code.
constexpr int32_t colour_yellow = '3';
constexpr int32_t colour_white = '7';

// The printing loop stops at the null entry, so a row has room for two lines of text at most.
struct status_row {
  int32_t status;
  const char *log_line;
  // The player's lines, null-terminated; none for most statuses.
  const char *lines[3];
};

const status_row status_rows[] = {
    {krel_status_failed,
     "connect status failed\n",
     {"Unable to connect to remote server.\n", "Please check your network connection.\n", nullptr}},
    {krel_status_connected, "connect status success\n", {nullptr}},
    {krel_status_auth_failed,
     "connect status auth failed\n",
     {"Sorry, remote server appears to be broken.\n", "Please try again later.\n", nullptr}},
    {krel_status_authenticated, "connect status auth success\n", {nullptr}},
};

}  // namespace

// The text parser is reset for every status, also for one that has no row; such a status then
// shows nothing.
void krel_mw_socket_update_start_connection_status(connection_holder *holder, int32_t status) {
  if (krel_debug_level > 1) {
    krel_log_printf("krel_mw::socket_update_start_connection_status() got status %d.\n", (int)status);
  }
  krel_main_frame_services *frame = krel_main_frame();
  frame->reset_text_parser();
  for (const status_row &row : status_rows) {
    if (row.status != status) continue;
    if (krel_debug_level > 1) krel_log_printf("%s", row.log_line);
    for (const char *const *line = row.lines; *line; line++) frame->write_main_display(*line);
    // Only status 4 sends the version report and switches the command history. Status 2 means
    // connected but not yet authenticated, and merely logs.
    if (status == krel_status_authenticated) {
      send_version_info(holder);
      frame->main_display()->refresh_display();
      frame->command_line()->switch_history("connected");
    }
    return;
  }
}

int krel_mw_is_connected(connection_holder *holder) {
  return socket_is_connected(holder);
}

// Also true while the holder waits for the key or the look-up and has no socket yet.
int krel_mw_is_connecting(connection_holder *holder) {
  return connection_attempt_exists(holder) && !socket_is_connected(holder);
}

void krel_mw_send_line(connection_holder *holder, const char *text) {
  send_command(holder, text);
}

void krel_mw_write_raw_data(connection_holder *holder, const char *bytes, int32_t length) {
  write_raw_data(holder, bytes, length);
}

void krel_mw_connect(connection_holder *holder, int32_t port) {
  // Zero or a negative port means that none was given.
  if (port <= 0) port = krel_game_server_port();
  krel_main_frame_services *frame = krel_main_frame();
  // An attempt under way keeps its socket and goes on to log in: a second start would
  // fail and reset the window to disconnected while the first one still runs.
  if (connection_attempt_exists(holder)) {
    frame->show_client_message("A connection to the server is already being made; please wait.");
    return;
  }
  frame->hint_buttons()->hide_all_buttons();
  frame->begin_client_message();
  frame->write_main_display("\n");
  frame->write_main_display("Connecting to server...\n");
  krel_string_buffer failure;
  // Success here may mean only that the wait for the key or the look-up has begun. A later failure
  // reaches krel_mw_connect_failed from the holder's callbacks, so this function must not report
  // it.
  if (start_rpc_connect(holder, krel_game_server_host(), port, &failure)) return;
  krel_mw_connect_failed(holder, failure.text());
}

// The default text covers a start that gave no reason, as with a null holder.
void krel_mw_connect_failed(connection_holder *holder, const char *failure) {
  krel_mw_disconnect(holder, failure && *failure ? failure : "Unable to look up address for game server.");
  krel_main_frame()->main_display()->refresh_display();
}

// socket_disconnect empties the holder before it calls this, so its call takes the second path:
// there is no socket left to abandon, and the window is reset with its message.
void krel_mw_disconnect(connection_holder *holder, const char *message) {
  // A live connection closes; its close shows the disconnect with the default text.
  if (socket_is_connected(holder)) {
    close_connection(holder);
    return;
  }
  // An attempt still connecting ends with what the player is shown: a host that never
  // answers would otherwise hold it to its time-out and refuse the next "connect".
  abandon_connection_attempt(holder);
  krel_mw_handle_disconnected(message);
}

// Takes no holder and closes nothing, so the connection must already be dropped. It prepares the
// input side first, then writes the message and the login hint, then resets the buttons, map,
// popups and sound. A null message leaves an empty line.
void krel_mw_handle_disconnected(const char *message) {
  krel_main_frame_services *frame = krel_main_frame();
  frame->command_line()->switch_history("disconnected");
  frame->set_login_state(0);
  frame->apply_cmd_pushthrough();
  frame->set_frame_title("Localhost Test");
  frame->show_automap();
  frame->fkey_manager()->set_all_active(0);
  frame->status_bar()->reset();
  frame->status_display()->reset();
  frame->status_display()->refresh();
  frame->group_display()->clear_and_hide();

  krel_ansi_display_services *display = frame->main_display();
  display->set_colors(colour_reset, colour_white);
  frame->write_main_display("\n");
  frame->write_main_display("\n");
  frame->write_main_display(message ? message : "");
  frame->write_main_display("\n");
  frame->write_main_display("\n");
  frame->write_main_display("To log in again, type '");
  // Each highlighted phrase is set between bright yellow and normal white; without the second call
  // the rest of the hint would stay yellow.
  display->set_colors(colour_bright, colour_yellow);
  frame->write_main_display("connect");
  display->set_colors(colour_normal, colour_white);
  frame->write_main_display("' or use the ");
  display->set_colors(colour_bright, colour_yellow);
  frame->write_main_display("File / Connect");
  display->set_colors(colour_normal, colour_white);
  frame->write_main_display(" menu option.\n");
  frame->write_main_display("\n");
  display->refresh_display();

  frame->direction_buttons()->disable_all();
  frame->hint_buttons()->hide_all_buttons();
  // Shown after everything was hidden, so that no button from the ended session remains beside
  // these.
  frame->hint_buttons()->show_disconnected_buttons();
  frame->automap_display()->reset();
  frame->popup_manager()->reset();
  krel_audio_disable_and_flush();
  // Comes last, once the panels above have been shown, hidden or reset.
  frame->relayout();
}

void krel_mw_show_latency_report(connection_holder *holder) {
  krel_main_frame_services *frame = krel_main_frame();
  frame->write_main_display("\n");
  int32_t my_last = 0, my_average = 0, peer_last = 0, peer_average = 0;
  // socket_latency_stats answers 0 both without a connection and without figures, so the
  // connection is tested first to tell the player which it is.
  if (!socket_is_connected(holder)) {
    frame->write_main_display("Sorry, you're not connected to any server.\n");
  } else if (!socket_latency_stats(holder, &my_last, &my_average, &peer_last, &peer_average)) {
    frame->write_main_display("Sorry, connection latency data not yet available.\n");
  } else {
    char line[1024];
    // The width of 7 and the padded labels keep both lines in columns: 85 is printed as five
    // spaces and "85".
    snprintf(line, sizeof line, "Observed latency: %7d ms     Recent average: %7d ms\n", (int)my_last, (int)my_average);
    frame->write_main_display(line);
    snprintf(line, sizeof line, "Peer latency:     %7d ms     Recent average: %7d ms\n", (int)peer_last,
             (int)peer_average);
    frame->write_main_display(line);
  }
  frame->main_display()->refresh_display();
}
