#pragma once
// The main frame's side of the game connection: the status display, the reset of
// the window when the connection ends, and the frame's connect, disconnect, send and
// latency operations. The frame (above this library) owns the holder and forwards its
// own methods here; everything the player sees goes through the installed main frame
// services (main_frame_services.h) and the audio services.
//
// Main thread only.

#include <cstdint>

class connection_holder;

// Status 1 failed (connect or authentication), 2 TCP and TLS up, 3 authentication
// failure, 4 authenticated. Every status starts the game text afresh.
void krel_mw_socket_update_start_connection_status(connection_holder *holder, int32_t status);
int krel_mw_is_connected(connection_holder *holder);
// 1 while the holder's attempt is still connecting (the name's look-up, TCP or TLS).
int krel_mw_is_connecting(connection_holder *holder);
void krel_mw_send_line(connection_holder *holder, const char *text);
void krel_mw_write_raw_data(connection_holder *holder, const char *bytes, int32_t length);
// Starts a connection to the game server; a port of 0 or less is the game port
// (krel_game_server_port). While an attempt is under way (its look-up or its socket)
// the player is told so and nothing else happens.
void krel_mw_connect(connection_holder *holder, int32_t port);
// A connection attempt that cannot go on: the disconnected state with failure (the
// player's text for the reason), and the main display refreshed.
void krel_mw_connect_failed(connection_holder *holder, const char *failure);
// While connected: closes the connection (the player then sees the default text,
// not message). Otherwise ends an attempt still connecting (the look-up, TCP or TLS) at once, so
// that the next connect starts afresh, and shows the disconnected state with
// message.
void krel_mw_disconnect(connection_holder *holder, const char *message);
// Resets the window to the disconnected state and shows the disconnect block.
void krel_mw_handle_disconnected(const char *message);
// The latency report in the main display.
void krel_mw_show_latency_report(connection_holder *holder);
