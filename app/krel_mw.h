#pragma once
// The main frame: the client's one top-level window and the hub of the program. It
// owns the panels and the command line as child windows and the text-stream parser;
// the game connection holder it uses lives until the process ends.
// Its 20 ms tick is the client's heartbeat: one pass of the runtime's loop (every
// socket, the server messages that fit the pass's time budget; a pass that leaves some
// is followed by a hurried one as soon as the toolkit has painted and handled its
// events, which defers the drawing, layout and saving below to the period's tick or the
// input's end), then the frame's deferred work: pending focus,
// pending text, a pending web link, the prompt flush, a requested relayout, the system
// configuration's pending save and the shutdown countdown. When nothing has happened
// for a while the tick rests at a slower pace (tick_pace.h) and the loop's sockets and
// the player's input wake it. A second timer saves the character's settings every five
// minutes.
//
// The protocol code reaches the frame through the main-frame services it installs
// (client/main_frame_services.h); the output windows through krel_output_window_frame.
// Every panel and view the services name is the frame's own child window, placed where
// the layout (krel_mw_layout.h) puts it.
//
// Nothing here runs a modal dialog, a yield or a nested event loop inside a loop pass:
// the runtime refuses a nested pass, so anything that needs one is posted to run after
// the tick. The frame's operations are split by concept: krel_mw.cpp (life, ticks,
// shutdown, focus, links, main display), krel_mw_frame_layout.cpp (layout and
// placement), krel_mw_commands.cpp (the "//" client commands), krel_mw_dispatch.cpp
// (server messages, tagged data, key/value events). Main thread only.

#include <wx/timer.h>

#include <cstdint>
#include <vector>

#include "app/exit_signal_watch.h"
#include "app/first_paint_start.h"
#include "app/quiet_repeating_timer.h"
#include "app/socket_watch.h"
#include "app/tick_pace.h"
#include "client/connection_holder.h"
#include "client/main_frame_services.h"
#include "client/telnet_protocol_parser.h"
#include "runtime/string_buffer.h"
#include "widgets/krel_frame.h"
#include "widgets/output_window_frame.h"

class krel_ansi_display;
class krel_automap_display;
class krel_automap_frame;
class krel_channel_window;
class krel_command_line_frame;
class krel_direction_buttons;
class krel_embedded_window;
class krel_fkey_manager;
class krel_hint_buttons;
class krel_group_display;
class krel_mw_group_embedding;
class krel_input_window;
class krel_main_ansi_display;
class krel_main_background;
class krel_menu_frame;
class krel_mw_popup_guard;
class krel_mw_popups;
class krel_mw_quit_side;
class settings_appliers;
class krel_panel_host;
class krel_status_bar;
class krel_status_display;
class wendle_command_line_editor;

inline constexpr char krel_main_frame_title[] = "Localhost Test";
inline constexpr char krel_player_title_prefix[] = "Vellmora - Player ";
constexpr int krel_main_frame_width = 984;
constexpr int krel_main_frame_height = 728;
// The frame tick's period, which is also the application tick's.
constexpr int krel_frame_tick_ms = 20;
constexpr int krel_save_period_ms = 300000;
// A shutdown request ends the program on the tick at which the countdown stands at 1.
constexpr int32_t krel_shutdown_ticks = 20;
// Consecutive ticks that find an unfinished line before it is passed on.
constexpr int32_t krel_partial_line_ticks = 3;
constexpr int krel_pending_url_size = 1024;

class krel_mw : public krel_frame, public krel_main_frame_services, public krel_output_window_frame {
 public:
  // Builds the children, starts the timers and installs the frame's services. The
  // audio output's start and the first connection attempt (whose host look-up blocks and
  // whose key import is slow) wait for the frame's first paint (first_paint_start.h).
  krel_mw(const wxString &title, const wxPoint &position, const wxSize &size);
  ~krel_mw() override;
  krel_mw(const krel_mw &) = delete;
  krel_mw &operator=(const krel_mw &) = delete;

  // Ticks and life.
  // One tick's work (what the tick timer runs).
  void tick();
  void autosave_timer(wxTimerEvent &event);
  // The settings records and the system configuration that hold what their files do
  // not: the autosave's and every exit's saves. 1 when every file holds its record.
  int save_settings();
  // Asks for the program's end: the countdown (re)starts at 20.
  void system_shutdown_handler();
  void OnClose(wxCloseEvent &event);
  void on_set_focus(wxFocusEvent &event);
  // A window of the frame took the keyboard focus: the command line takes it back.
  void on_child_focus(wxChildFocusEvent &event);
  // A close the player asked for: a quit dialog while connected in the game or creating
  // a character, else the exit at once (krel_mw_dialogs.h).
  void verify_program_exit();
  // What step 9 of the tick runs; ends the process with status 0.
  [[noreturn]] void requested_exit();
  // The end a signal asked for (SIGTERM, SIGHUP, SIGINT, SIGQUIT; runtime/orderly_exit.h),
  // carried out by the next tick: the saves and the close of a quit, no dump, status 6.
  [[noreturn]] void signal_exit(int signal_number);
  int32_t shutdown_countdown() const { return shutdown_count; }
  // The longest tick so far (the loop pass and the deferred work), logged at the exit:
  // a tick that runs long stalls every event of the window.
  int64_t longest_tick() const { return longest_tick_us; }
  // Back to the active pace when the tick rests: work came from outside a tick (the
  // player's input, a deferred request). The next tick comes one active period later.
  void wake_tick();
  // The tick's period now (20 ms, or the resting pace).
  int32_t tick_period() const { return pace.period(); }
  // The resting tick that gives back what only a paint needs: the third finds the client
  // at rest for more than two seconds, which a server message every two seconds never
  // lets it be.
  static constexpr int32_t release_after_resting_seconds = 3;
  // A step of the program's start that waits, as the frame's own start does, for the
  // first paint; it runs before the frame's (the boot's GL probe). Null: none.
  void set_after_first_paint(void (*step)()) { after_first_paint = step; }
  // Whether the start that waits for the first paint is still to run.
  bool start_pending() const { return start.pending(); }
  // The last tick's pass left server input for the next one.
  bool server_input_left = false;

  // Settings appliers: the settings registry calls them after a setter stored a value.
  // The background theme is painted by the next tick's layout pass.
  void apply_background_theme();
  void apply_button_theme();
  void apply_main_scrollbar();
  void set_tooltips_enabled(int32_t flag);

  // Layout (krel_mw_frame_layout.cpp).
  void notify_of_resize() override;
  void main_layout();
  void relayout() override;
  void request_relayout() {
    relayout_flag = 1;
    wake_tick();
  }

  // The frame's own surface (krel_mw_background.cpp): the cached background is brought
  // up to the frame's size and theme by every layout pass and theme change.
  void redraw_background();
  void repaint_handler(wxPaintEvent &event);
  void on_mouse(wxMouseEvent &event);
  const krel_main_background &main_background() const { return *background; }

  // Main display and command line.
  void write_main_display(const char *text) override;
  void begin_client_message() override;
  void show_client_message(const char *text) override;
  void main_display_scroll_to_bottom();
  void scroll_to_bottom() { main_display_scroll_to_bottom(); }
  void main_display_enter_scrollback();
  void enter_scrollback() { main_display_enter_scrollback(); }
  // n lines (at most half a page) after leaving the newest text.
  void scroll_main_up(int n);
  void scroll_main_down(int n);
  void page_main_up();
  void page_main_down();
  int main_display_is_following();
  int main_display_has_selection();
  void clear_main_selection();
  void queue_pending_text(const char *text);
  void open_url(const char *url) override;
  void paste_to_input() override;
  void refresh_status_bar() override;
  int launch_url(const char *url);
  void send_break();
  void send_suspend();
  void focus_command_line();

  // Connection (forwarded to the connection code).
  void connect(int32_t port);
  void disconnect(const char *text);
  int is_connected();
  int is_connecting();
  void send_line(const char *text);
  void show_latency_report();
  void show_command_history();
  void toggle_popup_button(int32_t number);

  // Commands (krel_mw_commands.cpp).
  void process_user_command(const char *line, int32_t echo) override;
  void process_player_command(const char *line, int32_t echo) override;
  // A line the player typed at the command line; as_file_names (null: none) is the same
  // line as the file system names its characters, which "//debugfilename" opens.
  void process_typed_line(const char *line, const char *as_file_names, int32_t echo);
  void set_debug_level(const char *argument);
  void set_debug_logfile(const char *argument);
  // A typed path the file system's encoding cannot name (shown by folded, the line's
  // argument folded to ASCII): told, and the debug log left where it writes.
  void refuse_unnameable_log_path(const char *folded);
  void show_debug_status();
  void show_debug_disabled();
  void show_debug_level_range();

  // Server messages (krel_mw_dispatch.cpp).
  void process_rx_text_command(const char *bytes, int32_t count) override;
  void process_rx_kv_pair(const char *key, const char *value, int32_t number) override;
  void process_rx_skystate(const wendle_rpc::sky_and_time &message) override;
  void process_rx_popup_window_create(const wendle_rpc::popup_window &message) override;
  void process_rx_hint_button_data(const wendle_rpc::button_configuration &message) override;
  void process_rx_fkey_data(const wendle_rpc::button_configuration &message) override;
  void process_rx_hpbar_data(const wendle_rpc::hpbar_data &message) override;
  void process_rx_xp2l(const wendle_rpc::exp_to_level &message) override;
  void process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *message) override;
  void process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &message) override;
  void process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &message) override;
  void process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &message) override;
  void process_rx_channel_send_data(const krel_client_rpc::channel_send_data &message) override;
  void process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &message) override;
  void begin_rx_text_batch() override;
  void end_rx_text_batch() override;
  void display_rx_text(const char *bytes, int32_t count) override;
  void process_tagged_data(const char *tag, const char *data, int32_t length) override;
  void set_input_hidden() override;
  void set_input_visible() override;
  void ring_bell() override;
  void divert_output(const char *name);
  void append_output(const char *name);
  void undivert_output();
  void unappend_output();
  void report_unknown_popup();
  // The value of a "config" event (krel_mw_dialogs.cpp, config_words.h).
  void config_cmd_process(const char *text);

  void set_status_latency(int32_t milliseconds) override;
  void apply_cmd_pushthrough() override;
  void show_automap() override;
  // Docks the automap in the frame (layouts 1 and 2), in the main display (layout 0), or
  // puts it in its floating frame.
  void place_automap();
  // Layouts 1 and 2: the group display stands in the frame; layout 0: in the main
  // display.
  void place_group_display();
  void set_frame_title(const char *title) override;
  void reset_text_parser() override;
  int32_t login_state() override { return login; }
  void set_login_state(int32_t state) override { login = state; }

  krel_ansi_display_services *main_display() override;
  krel_command_line_input_services *command_line() override;
  krel_status_bar_services *status_bar() override;
  krel_status_display_services *status_display() override;
  krel_group_display_services *group_display() override;
  krel_fkey_manager_services *fkey_manager() override;
  krel_direction_buttons_services *direction_buttons() override;
  krel_hint_buttons_services *hint_buttons() override;
  krel_automap_display_services *automap_display() override;
  krel_popup_manager_services *popup_manager() override;

  // The display of the pop-up window called name, or null. Until the pop-up manager
  // answers this, the finder (a seam, null: none) does.
  krel_ansi_display *find_popup_display(const char *name);
  krel_ansi_display *(*popup_display_finder)(const char *name) = nullptr;
  // The pop-up manager with the frame's side of it (app/krel_mw_popups.h).
  krel_mw_popups *popups() const { return popup_side; }

  krel_ansi_display *output_target() const { return current_output; }
  // The output goes back to the main display (its window is about to go).
  void reset_output_target();
  krel_main_ansi_display *main_ansi_display() const { return main_view; }
  krel_input_window *input_window() const { return input; }
  // The command line inside the input window.
  wendle_command_line_editor &command_editor();
  connection_holder *connection() const { return holder; }
  krel_status_display *status_display_panel() const { return status_panel; }
  krel_status_bar *status_bar_panel() const { return status_strip; }
  krel_channel_window *channel_window() const { return channels; }
  krel_group_display *group_display_panel() const { return group; }
  krel_direction_buttons *direction_button_block() const { return direction_block; }
  krel_hint_buttons *hint_button_block() const { return hint_block; }
  krel_fkey_manager *fkey_row() const { return fkey_block; }

  // The channel window's current display (the scrolling and selection keys).
  void clear_channel_selection();
  // 1 follows the newest text again, 0 freezes.
  void channel_scroll_to_bottom(int32_t follow);
  int channel_is_following();
  // "//chanclear": every channel tab goes; the placeholder shows again.
  void clear_channel_tabs();
  krel_automap_display *automap() const { return map; }
  krel_automap_frame *automap_frame() const { return map_frame; }
  // The frame as the menu handlers see it (krel_mw_menus.h).
  krel_menu_frame *menu_frame() const { return menu_side; }
  // The quit dialogs: made in the start after the first paint, or at the first need
  // before it.
  krel_mw_quit_side *quit_side();
  int32_t updates_suspended = 0;
  int32_t main_window_linewrap = 1;

 private:
  // typed: the player typed the line at the command line, which gave as_file_names.
  void run_command(const char *line, int32_t echo, int from_player, int typed, const char *as_file_names);
  void echo_line(const char *line);
  // A notice when line is longer than what one line to the server holds.
  void tell_if_cut(const char *line);
  // A notice, once per run of failures, when the debug log cannot be written.
  void tell_if_log_failed();
  int run_client_command(const char *line, int typed, const char *as_file_names);
  // What a disconnected client does with a line of the player's: 1 when it acted on it
  // (connect, quit), 0 when the line goes nowhere.
  int run_offline_line(const char *line);
  void process_login(const char *value);
  // The title and the settings of the character a log-in took, when they wait to be
  // applied.
  void apply_pending_character();
  void process_event(const char *value);
  void process_dirs(const char *value, int32_t number);
  void set_output_target(krel_ansi_display *display);
  void on_output_target_destroyed(wxWindowDestroyEvent &event);
  // A pop-up display is watched for its destruction while it is the output target, and
  // any window while it waits for its repaint at the tick.
  bool is_refresh_pending(const krel_embedded_window *window) const;
  bool is_watched(const krel_embedded_window *window) const;
  void watch_display(krel_embedded_window *window);
  void unwatch_display(krel_embedded_window *window);
  // The window shows its changes at the tick (krel_embedded_window::show_deferred_changes:
  // a display is repainted and its scroll bar set, the automap draws its last map, the
  // group display takes its size and shows).
  void refresh_at_tick(krel_embedded_window *window);
  void flush_pending_refreshes();
  void flush_pending_text();
  void flush_dirty_views();
  void flush_partial_line();
  void attach_background();
  // Whether the panels cover all that the paint under way must draw: a panel that
  // shares the frame's X window (the input line with its blinking cursor) has the
  // frame's paint run under each of its own repaints.
  bool paint_hidden_by_panels() const;
  // The steps of the start that wait for the first paint: the boot's step, the quit
  // dialogs, the audio output, the first connection attempt.
  void delayed_initialization();
  // Focus, text, a link, a relayout or the shutdown countdown waits for the next tick.
  bool has_deferred_work() const;
  // Whether the tick that just ran left the frame and the loop at rest.
  bool tick_left_rest(uint64_t work_before) const;
  void follow_pace(int32_t period_ms);
  // Server input left for the next pass (the pass's time budget or its byte limit
  // stopped it): the next tick comes as soon as the toolkit has done its own work.
  bool server_input_waiting();
  // A watched socket became readable while the tick rested: a tick at once.
  static void on_socket_ready(void *frame);
  // A signal asked for the program's end: a tick at once, unless a loop pass runs (its
  // tick's next pass then ends the program); nothing while an end is under way, which
  // the signal joins.
  static void on_exit_signal(void *frame);
  // The end of the program after a quit or a signal: the pop-up windows' geometry and
  // every settings record that holds changes saved, the connection closed, and only
  // then the sound output stopped (its wait bounded) and the updater asked to stop;
  // saves that failed are tried once more; then exit(status), 1 in place of 0 when they
  // failed again.
  [[noreturn]] void end_program(int status);
  // The game connection closed at an end, after the saves.
  void close_connection();
  // An end's second try of saves that failed, said in the log -> 1 when they succeeded.
  int save_again();

  krel_quiet_repeating_timer tick_timer;
  krel_tick_pace pace;
  krel_first_paint_start start;
  void (*after_first_paint)() = nullptr;
  // The tick timer runs at the resting pace, and the sockets are watched.
  bool tick_resting = false;
  // The resting ticks (one each whole second) since the tick went to rest.
  int32_t resting_seconds = 0;
  krel_socket_watch socket_watch;
  krel_exit_signal_watch exit_signal_watch;
  wxTimer save_timer;
  connection_holder *holder = nullptr;
  krel_input_window *input = nullptr;
  krel_automap_frame *map_frame = nullptr;
  krel_automap_display *map = nullptr;
  krel_status_display *status_panel = nullptr;
  krel_status_bar *status_strip = nullptr;
  // Not a window itself: the frame deletes it before the toolkit destroys the windows
  // it manages.
  // The button groups and the channel window are plain objects over windows of the
  // frame: the frame deletes them before the toolkit destroys those windows.
  krel_direction_buttons *direction_block = nullptr;
  krel_hint_buttons *hint_block = nullptr;
  krel_fkey_manager *fkey_block = nullptr;
  krel_channel_window *channels = nullptr;
  krel_group_display *group = nullptr;
  // The group display as the main display embeds it (layout 0).
  krel_mw_group_embedding *group_embedding = nullptr;
  krel_main_ansi_display *main_view = nullptr;
  krel_ansi_display *current_output = nullptr;
  telnet_protocol_parser parser;
  krel_mw_popup_guard *popup_guard = nullptr;
  krel_mw_popups *popup_side = nullptr;
  krel_mw_quit_side *quit_side_ = nullptr;
  // The frame as the command line and the settings registry see it.
  krel_command_line_frame *command_line_side = nullptr;
  settings_appliers *appliers_side = nullptr;
  krel_panel_host *panel_host_side = nullptr;
  krel_main_background *background = nullptr;
  krel_menu_frame *menu_side = nullptr;
  int32_t shutdown_count = 0;
  int32_t relayout_flag = 0;
  // Server messages wrote to the channel window's displays, or to the main display
  // outside a text block: repainted once at the end of the tick.
  int32_t views_dirty_flag = 0;
  int32_t main_view_dirty_flag = 0;
  // The exits of the tick's last "dirs" event wait to be lit on the direction buttons:
  // a change renders the buttons' looks again, and a pass may bring thousands of rooms.
  bool exit_highlights_due = false;
  int32_t exit_highlights = 0;
  // Pop-up displays whose diversion ended, and panels that took server blocks, since the
  // last repaint (a few at most: each once).
  std::vector<krel_embedded_window *> refresh_pending;
  krel_string_buffer pending_text;
  int32_t pending_text_flag = 0;
  int32_t login = 0;
  // A log-in took another character whose settings the window does not show yet.
  int32_t character_pending = 0;
  // The title a log-in of the pass left for the pass's end.
  int32_t title_pending = 0;
  krel_string_buffer pending_title;
  int32_t last_width = -1;
  int32_t last_height = -1;
  int64_t longest_tick_us = 0;

  wxDECLARE_EVENT_TABLE();
};

// The holder of the program's one game connection: made on first use and never
// destroyed, since the connection's own steps may still reach it while the process
// winds down.
connection_holder *krel_mw_connection_holder();
// The one main frame while it is being built or lives; null before and after.
krel_mw *krel_mw_frame();
// 1 once the frame finished building; its tick and size handling wait for it.
int krel_mw_constructed();
// Hands the keyboard focus from a panel to the command line, and once more on the next
// tick: 1 when handed on. A window inside a floating frame (a pop-up window, the
// automap frame) keeps it (0), as does null; a window outside the main frame hands it
// to its parent.
int transfer_focus_main(wxWindow *window);
// Builds the main frame at the toolkit's default position in its fixed size, shows it
// and makes it the application's top window; after_first_paint (null: none) runs once
// the frame is on the screen, before the frame's own delayed start.
void krel_create_main_frame(void (*after_first_paint)() = nullptr);
