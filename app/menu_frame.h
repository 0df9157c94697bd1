#pragma once
// The main frame as the menu handlers see it (menu_handlers.h): the connection and
// login state, the main display, the channel window, the automap, the layout, the two
// modal choosers, and the windows and pages that other parts of the program own (the
// quit and disconnect dialogs, the information screens, the web links, the group
// display and the background). The frame installs an
// implementation with its menus; tests give the handlers one of their own. Main thread
// only.

#include <cstdint>

class wxFont;
class wxString;

class krel_menu_frame {
 public:
  virtual ~krel_menu_frame() = default;

  // Connection and login: 0 not logged in, 1 creating a character, 2 logged in,
  // 3 logged off.
  virtual int is_connected() = 0;
  // 1 while a connection attempt is still connecting (TCP or TLS), not yet connected.
  virtual int is_connecting() = 0;
  virtual int32_t login_state() = 0;
  // A line of the client's own, run as if the player typed it (client commands
  // included), without echo.
  virtual void run_client_line(const char *line) = 0;
  // Ends the connection as "//disconnect" does, also while the server has hidden the
  // command line (a hidden line would go to the server as game text).
  virtual void disconnect_now() = 0;
  // Ends the program after the shutdown countdown.
  virtual void system_shutdown_handler() = 0;

  // The main display: a client message starts at the newest text with plain colours on
  // a new line.
  virtual void begin_client_message() = 0;
  virtual void write_main_display(const char *text) = 0;
  virtual void show_client_message(const char *text) = 0;
  virtual void refresh_main_display() = 0;
  virtual void follow_newest() = 0;
  // Empties the scroll-back and the render list.
  virtual void clear_main_display() = 0;
  // The game log of the main display into path, HTML (1) or plain text (0), whole or
  // not at all: a krel_log_save_result (game_log_writer.h): 1 when the file holds the
  // whole log, 0 when the file could not be opened for writing, -1 when writing it
  // failed, below that when a named pipe, a device or a socket stands at the path.
  virtual int save_main_log(const char *path, int html) = 0;
  virtual void clear_channel_window() = 0;

  // Layout and automap.
  virtual void request_relayout() = 0;
  virtual void relayout() = 0;
  // Shows or hides the automap (and its frame) as the settings say; the map size menu
  // items follow.
  virtual void show_automap() = 0;
  virtual void place_automap() = 0;
  virtual void place_group_display() = 0;
  virtual void redraw_background() = 0;
  virtual void set_automap_zoom(int32_t cell_size) = 0;
  virtual void automap_zoom_in() = 0;
  virtual void automap_zoom_out() = 0;

  // The modal choosers. choose_log_file: 1 on OK, with the chosen path as the toolkit
  // gives it in path and the index of the chosen file type (0 HTML, 1 plain text) in
  // file_type. choose_font: 1 on OK with the chosen font in chosen, as the dialog gives
  // it: the handlers check that it is one they can use (usable_font.h).
  virtual int choose_log_file(wxString *path, int32_t *file_type) = 0;
  virtual int choose_font(const wxFont &initial, wxFont *chosen) = 0;

  // The quit and disconnect dialogs: raised modeless, centred on the frame.
  virtual void raise_newbie_disconnect_dialog() = 0;
  virtual void raise_disconnect_dialog() = 0;
  virtual void raise_newbie_quit_dialog() = 0;
  virtual void raise_save_and_quit_dialog() = 0;
  virtual void raise_program_exit_dialog() = 0;
  // The Help menu's screens, and the web page of an Online Info or Maps item.
  virtual void help_keyboard_shortcuts() = 0;
  virtual void help_basic_commands() = 0;
  virtual void help_more_commands() = 0;
  virtual void help_about() = 0;
  virtual void open_web_page(int32_t menu_id) = 0;
};
