#include "app/krel_mw.h"

#include <gdk/gdk.h>
#include <wx/app.h>

#include <chrono>

#include "app/client_audio.h"
#include "app/dconfig.h"
#include "app/heap_return.h"
#include "app/krel_mw_dialogs.h"
#include "app/krel_mw_menus.h"
#include "app/krel_mw_popups.h"
#include "app/krel_mw_sides.h"
#include "app/krel_wx.h"
#include "app/main_background.h"
#include "app/menu_bar.h"
#include "app/menu_frame.h"
#include "app/menu_handlers.h"
#include "app/player_notices.h"
#include "app/settings_appliers.h"
#include "app/settings_save.h"
#include "app/system_config.h"
#include "client/audio_services.h"
#include "client/client_hooks.h"
#include "client/connection_holder.h"
#include "client/connection_life.h"
#include "net/main_loop.h"
#include "panels/group_display.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_automap_frame.h"
#include "panels/krel_direction_buttons.h"
#include "panels/krel_fkey_manager.h"
#include "panels/krel_hint_buttons.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/panel_host.h"
#include "panels/popup_manager.h"
#include "panels/status_bar.h"
#include "panels/status_display.h"
#include "runtime/browser.h"
#include "runtime/clock.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/orderly_exit.h"
#include "runtime/process_exit.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/signal_handlers.h"
#include "widgets/command_line_frame.h"
#include "widgets/embedded_window.h"
#include "widgets/file_name_text.h"
#include "widgets/krel_channel_window.h"
#include "widgets/krel_textctrl.h"
#include "widgets/themes.h"
#include "widgets/tooltip_switch.h"
#include "widgets/wendle_command_line_editor.h"

namespace {

constexpr int save_timer_id = 115;

krel_mw *frame_pointer = nullptr;
int32_t constructed = 0;
int32_t pending_focus = 0;
int32_t pending_url_flag = 0;
char pending_url[krel_pending_url_size];
int32_t partial_line_count = 0;

// The player closed the floating map: the automap display goes off, setting and tick.
void close_map_frame() {
  if (frame_pointer && frame_pointer->menu_frame()) krel_menu_set_automap_display(*frame_pointer->menu_frame(), 0);
}

// The text views lay their scroll-back out again for a new font only once the server
// input waiting has been handed over: a burst of log-ins that switch fonts, handed over
// over several passes, is laid out once.
bool rewraps_held() {
  return frame_pointer && frame_pointer->server_input_left;
}

// A notice names files by the bytes the file system holds ("Could not save your settings
// to /home/Zoë/..."); the main display draws ASCII alone, and would show each byte of a
// UTF-8 letter as a character of its own. The notice's own words are ASCII, so the line
// is folded as a file name is.
void show_player_notice(const char *text) {
  if (!frame_pointer) return;
  krel_string_buffer folded;
  file_name_append_ascii(text, &folded);
  frame_pointer->show_client_message(folded.text());
}

}  // namespace

// The pop-up manager as the connection code sees it: a reset deletes the pop-up
// windows, and a diversion into one of them must not outlive it, so the output goes
// back to the main display first.
class krel_mw_popup_guard final : public krel_popup_manager_services {
 public:
  krel_mw_popup_guard(krel_mw *frame, krel_popup_manager_services *manager) : frame(frame), manager(manager) {}
  void reset() override {
    frame->reset_output_target();
    manager->reset();
  }
  void create_window(const wendle_rpc::popup_window &message) override { manager->create_window(message); }
  void flash_all_buttons() override { manager->flash_all_buttons(); }

 private:
  krel_mw *frame;
  krel_popup_manager_services *manager;
};

krel_mw::krel_mw(const wxString &title, const wxPoint &position, const wxSize &size)
    : krel_frame(nullptr, wxID_ANY, title, position, size),
      tick_timer([](void *frame) { static_cast<krel_mw *>(frame)->tick(); }, this),
      socket_watch(&krel_mw::on_socket_ready, this),
      exit_signal_watch(&krel_mw::on_exit_signal, this),
      save_timer(this, save_timer_id) {
  frame_pointer = this;
  constructed = 0;
  krel_install_main_frame(this);
  krel_install_output_frame(this);
  krel_textctrl::set_rewrap_hold(rewraps_held);
  parser.init(this);
  popup_side = new krel_mw_popups(this);
  popup_guard = new krel_mw_popup_guard(this, popup_side->manager());

  command_line_side = krel_mw_make_command_line_side(this);
  krel_install_command_frame(command_line_side);
  appliers_side = krel_mw_make_settings_appliers(this);
  krel_install_settings_appliers(appliers_side);
  panel_host_side = krel_mw_make_panel_host(this);
  krel_install_panel_host(panel_host_side);
  attach_background();

  input = new krel_input_window(this, wxID_ANY, "main");
  main_view = new krel_main_ansi_display(this, wxID_ANY, wxEmptyString);
  current_output = main_view;
  direction_block = new krel_direction_buttons(this);
  hint_block = new krel_hint_buttons(this);
  fkey_block = new krel_fkey_manager(this);
  channels = new krel_channel_window(this);
  group = new krel_group_display(this, wxID_ANY, "main group display");
  group->Hide();
  group_embedding = krel_mw_make_group_embedding(group);
  status_panel = new krel_status_display(this, wxID_ANY, "main status display");
  status_strip = new krel_status_bar(this, wxID_ANY, "main status bar");
  status_strip->set_sky_bar_enabled(DConfig::GetSkyBar());
  status_strip->Hide();
  map_frame = new krel_automap_frame(this, wxID_ANY, "Vellmora Map");
  map = new krel_automap_display(this, wxID_ANY, "main automap");
  // The map's size is the player's setting: each size change stores it, and the size
  // saved is the one the map starts with.
  map->renderer()->set_size_store(DConfig::SetAutomapSize);
  map->set_zoom(DConfig::GetAutomapSize());
  map_frame->set_close_hook(close_map_frame);

  // No window of the program handles idle or update-UI events: the toolkit need not
  // walk every window with them after each of the 50 ticks a second.
  wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
  wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
  SetBackgroundColour(*wxBLACK);
  menu_side = krel_mw_install_menus(this);
  focus_command_line();
  place_automap();
  place_group_display();
  show_automap();
  set_tooltips_global(DConfig::GetButtonTooltips() ? 1 : 0);
  krel_client_get_system_config_record()->defer_saves(1);
  constructed = 1;

  // A signal that came during the boot has left its byte in the pipe: the watch fires
  // at the loop's first pass.
  exit_signal_watch.watch();
  tick_timer.start(pace.period());
  set_tick_period(krel_frame_tick_ms);
  save_timer.Start(krel_save_period_ms, wxTIMER_CONTINUOUS);
  holder = krel_mw_connection_holder();
}

krel_mw::~krel_mw() {
  save_timer.Stop();
  tick_timer.stop();
  krel_install_player_notice_display(nullptr);
  krel_client_get_system_config_record()->defer_saves(0);
  socket_watch.clear();
  exit_signal_watch.clear();
  // A pop-up display that outlives the frame must not report its end to it, nor must a
  // window that waits for a tick that will not come (the panels go after this body).
  reset_output_target();
  std::vector<krel_embedded_window *> waiting;
  waiting.swap(refresh_pending);
  for (krel_embedded_window *window : waiting) unwatch_display(window);
  // The button groups and the channel window are plain objects over windows of the
  // frame: they go while those windows still exist.
  delete channels;
  channels = nullptr;
  delete fkey_block;
  fkey_block = nullptr;
  delete hint_block;
  hint_block = nullptr;
  delete direction_block;
  direction_block = nullptr;
  if (main_view) main_view->set_embedded_group_display(nullptr);
  krel_mw_free_group_embedding(group_embedding);
  group_embedding = nullptr;
  if (krel_main_frame() == this) krel_install_main_frame(nullptr);
  if (krel_output_frame() == this) krel_install_output_frame(nullptr);
  if (frame_pointer == this) {
    frame_pointer = nullptr;
    constructed = 0;
    krel_textctrl::set_rewrap_hold(nullptr);
  }
  if (krel_command_frame() == command_line_side) krel_install_command_frame(nullptr);
  if (krel_settings_appliers() == appliers_side) krel_install_settings_appliers(nullptr);
  if (krel_get_panel_host() == panel_host_side) krel_install_panel_host(nullptr);
  delete command_line_side;
  delete panel_host_side;
  delete appliers_side;
  delete popup_guard;
  delete background;
  // The pop-up buttons and windows go before the toolkit destroys the frame's children.
  delete popup_side;
  delete menu_side;
  menu_side = nullptr;
  krel_mw_free_quit_side(quit_side_);
}

void krel_mw::tick() {
  if (!constructed) {
    if (krel_debug_level > 1) krel_log_printf("krel_mw::OnTimer() - constructor not finished?\n");
    return;
  }
  // A signal during an end already under way (the window's close) joins that end.
  const int signal_number = krel_orderly_exit_requested();
  if (signal_number && !krel_orderly_exit_under_way()) signal_exit(signal_number);
  tell_if_log_failed();
  // Deferred work found at the start means the tick is not at rest, whatever it did.
  const bool deferred = has_deferred_work();
  if (start.due_on_tick()) delayed_initialization();
  if (pending_focus) {
    focus_command_line();
    pending_focus = 0;
  }
  const auto started = std::chrono::steady_clock::now();
  const uint64_t work_before = krel_main_loop_work();
  krel_main_loop_iteration();
  // A try to start a lost sound output again that has ended is put to use (or the next
  // one planned) in the pass that finds it so.
  krel_client_audio_pass();
  apply_pending_character();
  const bool input_left = server_input_waiting();
  server_input_left = input_left;
  // A pass that leaves server input behind is followed at once by a hurried one. The
  // frame's drawing, layout and saving wait for the tick of the period, or for the pass
  // that takes the input's end, so that a burst pays for them once a period rather than
  // once a pass; the counts of ticks go by the period's ticks alone.
  const bool periodic = !tick_timer.firing_soon();
  const bool settle = periodic || !input_left;
  if (settle) flush_dirty_views();
  flush_pending_text();
  if (pending_url_flag) {
    pending_url_flag = 0;
    launch_url(pending_url);
  }
  if (periodic) flush_partial_line();
  if (settle && relayout_flag) relayout();
  // What the messages changed in the system configuration, written at most once a
  // second while changes keep coming.
  if (settle) krel_client_get_system_config_record()->save_due_changes();
  const auto ended = std::chrono::steady_clock::now();
  const int64_t length = std::chrono::duration_cast<std::chrono::microseconds>(ended - started).count();
  if (length > longest_tick_us) longest_tick_us = length;
  if (length > krel_frame_tick_ms * 1000 && krel_debug_level > 1) {
    // The end on the monotonic clock lets a benchmark tell which ticks fell in its run.
    krel_log_printf("krel_mw::tick - long tick %lld us, ended at %lld ms.\n", static_cast<long long>(length),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(ended.time_since_epoch()).count()));
  }
  if (periodic && shutdown_count > 0) {
    if (krel_debug_level > 1) krel_log_printf("krel_mw::shutdown flag %d.\n", (int)shutdown_count);
    shutdown_count--;
    if (shutdown_count == 1) requested_exit();
  }
  follow_pace(pace.after_tick(!deferred && tick_left_rest(work_before)));
  if (input_left) tick_timer.fire_soon();
}

bool krel_mw::server_input_waiting() {
  return holder && holder->socket && holder->socket->input_waiting();
}

bool krel_mw::has_deferred_work() const {
  return start.pending() || pending_focus || pending_text_flag || pending_url_flag || relayout_flag ||
         shutdown_count > 0 || krel_client_audio_try_pending();
}

void krel_mw::delayed_initialization() {
  // What the first paint drew goes to the X server now, before these steps hold the
  // main thread.
  if (GdkDisplay *display = gdk_display_get_default()) gdk_display_flush(display);
  if (after_first_paint) after_first_paint();
  // The client key is read and checked on a thread of its own beside the steps below,
  // so that the connection at their end rarely waits for it.
  rpc_key_import();
  quit_side();
  // What the boot had to tell the player (the configuration directory, a failed save)
  // shows now, and what comes later at once.
  krel_install_player_notice_display(show_player_notice);
  // The switches are saved off, so the next start says nothing: the player hears of it
  // once, with the way back.
  if (const char *notice = krel_client_audio_frame_start()) show_client_message(notice);
  connect(0);
}

bool krel_mw::tick_left_rest(uint64_t work_before) const {
  return krel_main_loop_work() == work_before && krel_main_loop_at_rest() && !has_deferred_work() &&
         !main_view->has_partial_line();
}

void krel_mw::follow_pace(int32_t period_ms) {
  // Too many sockets to watch: the tick keeps the active pace.
  if (pace.resting() && !tick_resting && !socket_watch.watch()) period_ms = pace.wake();
  if (!pace.resting()) socket_watch.clear();
  if (pace.resting()) {
    // Going to rest: what the work before freed goes back to the system.
    if (!tick_resting) {
      krel_return_free_heap();
      resting_seconds = 0;
    } else if (++resting_seconds == release_after_resting_seconds) {
      // Still resting: the frame's background and the windows' shared segments, which
      // only the next paint needs again, go back to the system. Not at once: a client
      // woken every few seconds (a server message, a keep-alive) would free them at each
      // rest and make and convert them all again at the next paint.
      background->rest();
      broadcast_screen_copy_release();
    }
    // Each resting tick sets the next one just past the coming whole second.
    tick_resting = true;
    int32_t delay_ms = krel_tick_pace::resting_delay_ms(krel_gettimeofday_mseconds());
    krel_client_set_planned_pause(delay_ms / 1000.0);
    tick_timer.start(delay_ms);
    return;
  }
  if (!tick_resting) return;
  // The planned pause stays for the pass that ends the rest: its interval began with it.
  tick_resting = false;
  tick_timer.start(period_ms);
}

void krel_mw::wake_tick() {
  if (!pace.resting()) return;
  follow_pace(pace.wake());
}

void krel_mw::on_socket_ready(void *frame) {
  krel_mw *self = static_cast<krel_mw *>(frame);
  self->wake_tick();
  self->tick();
}

void krel_mw::on_exit_signal(void *frame) {
  // The end under way carries on; no tick starts another.
  if (krel_orderly_exit_under_way()) return;
  krel_mw *self = static_cast<krel_mw *>(frame);
  self->wake_tick();
  if (!krel_main_loop_in_iteration()) self->tick();
}

void krel_mw::flush_pending_text() {
  if (!pending_text_flag) return;
  begin_client_message();
  main_view->display_text(pending_text.text());
  main_view->refresh_display();
  pending_text_flag = 0;
  pending_text.clear();
}

void krel_mw::flush_dirty_views() {
  if (exit_highlights_due) direction_block->set_exit_highlights(exit_highlights);
  exit_highlights_due = false;
  if (views_dirty_flag) channels->refresh_dirty();
  if (main_view_dirty_flag) main_view->refresh_display();
  views_dirty_flag = 0;
  main_view_dirty_flag = 0;
  flush_pending_refreshes();
}

void krel_mw::flush_partial_line() {
  if (!main_view->has_partial_line()) {
    partial_line_count = 0;
    return;
  }
  if (++partial_line_count >= krel_partial_line_ticks) {
    main_view->flush_line_hook();
    partial_line_count = 0;
  }
}

void krel_mw::autosave_timer(wxTimerEvent &) {
  popup_side->manager()->save_window_geometry();
  save_settings();
}

int krel_mw::save_settings() {
  // Every record that holds what its file does not: a save that failed (a full disk)
  // is tried again here, the character's left before included.
  return krel_save_changed_settings();
}

void krel_mw::system_shutdown_handler() {
  if (krel_debug_level > 1) krel_log_printf("krel_mw system_shutdown_handler.\n");
  shutdown_count = krel_shutdown_ticks;
  wake_tick();
}

void krel_mw::requested_exit() {
  if (krel_debug_level > 1) {
    krel_log_printf("krel_mw::shutdown - requested exit\n");
    krel_log_printf("krel_mw::shutdown - longest tick %lld us.\n", static_cast<long long>(longest_tick_us));
  }
  end_program(0);
}

void krel_mw::signal_exit(int signal_number) {
  if (krel_debug_level > 0)
    krel_log_printf("Saving the settings and closing the connection before the exit on signal %d.\n", signal_number);
  end_program(krel_exit_status_signal);
}

// Every way the program ends, at a glance. "All" saved means the pop-up windows' places into
// the character's settings, then every character record that holds what its file does not,
// then vellmora.cfg (krel_save_changed_settings; from its first call to its last the main
// thread counts as saving, which the fallback's bound waits for). "Temps gone": the
// half-written save temporaries listed in runtime/temporary_files.h are removed. Every end
// leaves by _exit.
//
// | end                              | code                        | saves            | then closes          | status |
// |----------------------------------|-----------------------------|------------------|----------------------|--------|
// | //quit, File / Exit, the quit    | requested_exit, end_program | all              | connection, updater, | 0 (1)  |
// | dialog's Exit Program (the close |                             |                  | sound output (1 s    |        |
// | box asks through that dialog)    |                             |                  | at most)             |        |
// | SIGTERM, SIGHUP, SIGINT, SIGQUIT | tick, signal_exit,          | all              | as //quit            | 6      |
// | (repeats join the one end)       | end_program                 |                  |                      |        |
// | a close that cannot be vetoed    | OnClose (final branch)      | all              | connection; the loop | 0 (1)  |
// |                                  |                             |                  | ends, main leaves    |        |
// | the X server lost; an X error    | app/display_loss.cpp        | records, .cfg    | nothing first        | 1      |
// | the toolkit ends on; the main    |                             |                  |                      |        |
// | window destroyed by another      |                             |                  |                      |        |
// | program                          |                             |                  |                      |        |
// | the end's fallback (3 s running  | runtime/orderly_exit.cpp    | none; temps gone | nothing; dump        | 6      |
// | without a save, 60 s in all), a  |                             |                  |                      |        |
// | Ctrl+C or SIGQUIT again past 1 s |                             |                  |                      |        |
// | watchdog: 120 s without a pass   | runtime/watchdog.cpp        | none; temps gone | nothing; dump        | 4 (5)  |
// | (its own exit stuck 10 s more)   |                             |                  |                      |        |
// | SIGSEGV (again while it ends),   | runtime/signal_handlers.cpp | none; temps gone | nothing; dump        | 2 (3)  |
// | SIGABRT and SIGBUS, SIGFPE       |                             |                  |                      | 6, 7   |
// | boot failure (no configuration   | app/client_boot.cpp,        | none             | nothing              | 1      |
// | directory), pools out of memory  | runtime/object_pool.cpp     |                  |                      |        |
//
// (1): a save that failed is tried once more after the end closed the connection (and
// the sound output); failing again, the end says so in the log and leaves with status 1
// rather than 0 (krel_exit_status_settings_unsaved).
void krel_mw::end_program(int status) {
  krel_orderly_exit_begin();
  // What the player changed is saved before anything that can wait on the world
  // outside; the reset stores the pop-up windows' geometry in the character's settings
  // first.
  popup_manager()->reset();
  int saved = save_settings();
  close_connection();
  // Only now the sound output, whose stop may wait on a sound server or a FIFO's reader
  // (not for long), and the updater.
  krel_client_audio_shutdown();
  if (!saved) saved = save_again();
  if (!saved && status == 0) status = krel_exit_status_settings_unsaved;
  Destroy();
  if (krel_debug_level > 1) krel_log_printf("krel_mw::shutdown - exit forced to prevent hang due to close dialogs.\n");
  krel_exit_process(status);
}

void krel_mw::OnClose(wxCloseEvent &event) {
  if (krel_debug_level > 1) krel_log_printf("krel_mw::OnClose\n");
  if (shutdown_count != 1 && event.CanVeto()) {
    event.Veto();
    verify_program_exit();
    return;
  }
  krel_orderly_exit_begin();
  if (krel_debug_level > 1) krel_log_printf("krel_mw::OnClose() final\n");
  tick_timer.stop();
  save_timer.Stop();
  popup_manager()->reset();
  const int saved = save_settings();
  close_connection();
  // main's status says whether this one failed too (settings_save.h).
  if (!saved) save_again();
  // The sound output is not stopped here: the process's _exit after the toolkit's end
  // takes it, however it stands.
  krel_main_shutdown();
  Destroy();
}

int krel_mw::save_again() {
  // Once more, now that the end has closed what it held: a process that had used up its
  // descriptors has some back, and a disk may have room again. The window has told why
  // the first failed; the log says what the end makes of it.
  const int saved = save_settings();
  if (krel_debug_level > 0) {
    krel_log_printf(saved ? "krel_mw::shutdown - the settings were saved at the second attempt.\n"
                          : "Error in krel_mw::shutdown, the settings could not be saved; what changed is lost.\n");
  }
  return saved;
}

void krel_mw::close_connection() {
  // The server sees the end now rather than at the process's. A look-up still under
  // way is no longer waited for (its thread is left to end with the process).
  if (holder) {
    holder->socket = nullptr;
    abandon_connection_attempt(holder);
  }
  krel_main_close_all_sockets();
}

void krel_mw::verify_program_exit() {
  krel_menu_verify_program_exit(*menu_side);
}

void krel_mw::on_set_focus(wxFocusEvent &event) {
  if (krel_debug_level > 1) krel_log_printf("main window got focus\n");
  focus_command_line();
  event.Skip();
}

void krel_mw::on_child_focus(wxChildFocusEvent &event) {
  event.Skip();
  // Whatever window of the frame a click gave the focus to (a panel, the automap, the
  // sky bar, or the panel the toolkit picks when the frame's own surface is clicked),
  // the command line takes it back before the next key: only the command line keeps
  // the keyboard. Windows of their own (pop-up windows, the floating map, dialogs)
  // keep theirs.
  wxWindow *focused = wxWindow::FindFocus();
  if (!focused || !input) return;
  for (wxWindow *at = focused; at && at != this; at = at->GetParent()) {
    if (at == &input->get_editor() || at->IsTopLevel()) return;
  }
  transfer_focus_main(focused);
}

void krel_mw::focus_command_line() {
  if (input) input->SetFocus();
}

void krel_mw::write_main_display(const char *text) {
  main_view->display_text(text);
}

void krel_mw::main_display_scroll_to_bottom() {
  main_view->follow_newest();
}

void krel_mw::main_display_enter_scrollback() {
  main_view->enter_scrollback();
}

void krel_mw::scroll_main_up(int n) {
  main_view->enter_scrollback();
  main_view->page_up(n);
}

void krel_mw::scroll_main_down(int n) {
  main_view->enter_scrollback();
  main_view->page_down(n);
}

void krel_mw::page_main_up() {
  main_view->enter_scrollback();
  main_view->half_page_up();
}

void krel_mw::page_main_down() {
  main_view->enter_scrollback();
  main_view->half_page_down();
}

int krel_mw::main_display_is_following() {
  return main_view->is_following();
}

int krel_mw::main_display_has_selection() {
  return main_view->has_selection();
}

void krel_mw::clear_main_selection() {
  main_view->clear_selection();
}

void krel_mw::begin_client_message() {
  main_view->follow_newest();
  main_view->reset_colors();
  main_view->display_text("\n");
}

void krel_mw::show_client_message(const char *text) {
  begin_client_message();
  main_view->display_text("\n");
  main_view->display_text(text);
  main_view->display_text("\n");
  main_view->refresh_display();
}

void krel_mw::queue_pending_text(const char *text) {
  pending_text_flag = 1;
  pending_text.append(text ? text : "(null)");
  wake_tick();
}

void krel_mw::open_url(const char *url) {
  safe_strcpy(pending_url, url ? url : "", sizeof pending_url);
  if (krel_debug_level > 1) krel_log_printf("open_url() - '%s'.\n", krel_log_quote(pending_url).text);
  pending_url_flag = 1;
  wake_tick();
}

void krel_mw::paste_to_input() {
  command_editor().manual_clipboard_paste();
}

void krel_mw::refresh_status_bar() {
  // The main display is built before the status bar and may report its scroll lock.
  if (status_strip) status_strip->refresh();
}

int krel_mw::launch_url(const char *url) {
  if (krel_http_fork(url)) return 1;
  queue_pending_text("\n");
  queue_pending_text("\n");
  queue_pending_text("Sorry, the web browser (VELLMORA_BROWSER, chromium-browser or xdg-open) failed to start.\n");
  queue_pending_text("You can try to get to the link manually by going to:\n");
  queue_pending_text("\n");
  queue_pending_text(url);
  queue_pending_text("\n");
  queue_pending_text("\n");
  return 0;
}

void krel_mw::send_break() {
  send_line("\x03");
  main_display_scroll_to_bottom();
}

void krel_mw::send_suspend() {
  send_line("\x1a");
  main_display_scroll_to_bottom();
}

void krel_mw::connect(int32_t port) {
  krel_mw_connect(holder, port);
}

void krel_mw::disconnect(const char *text) {
  krel_mw_disconnect(holder, text);
}

int krel_mw::is_connected() {
  return krel_mw_is_connected(holder);
}

int krel_mw::is_connecting() {
  return krel_mw_is_connecting(holder);
}

void krel_mw::send_line(const char *text) {
  krel_mw_send_line(holder, text);
}

void krel_mw::show_latency_report() {
  krel_mw_show_latency_report(holder);
}

void krel_mw::apply_background_theme() {
  set_background_theme_color(DConfig::GetCurrentBackgroundTheme());
  set_background_style(DConfig::GetThemeBgSetting());
  // The next tick's layout paints the background again when the theme changed: once,
  // however many changes (log-ins switching characters) came before it.
  request_relayout();
}

void krel_mw::apply_button_theme() {
  const button_theme *before = get_button_theme();
  set_button_theme_color(DConfig::GetCurrentTheme());
  if (get_button_theme() != before) Refresh(true);
}

void krel_mw::apply_main_scrollbar() {
  main_view->set_scrollbar_enabled(DConfig::GetMwScrollbarEnable());
  main_view->follow_newest();
  main_view->force_redraw();
}

void krel_mw::set_tooltips_enabled(int32_t flag) {
  set_tooltips_global(flag & 0xff);
}

void krel_mw::set_status_latency(int32_t milliseconds) {
  status_strip->set_latency(milliseconds);
}

void krel_mw::apply_cmd_pushthrough() {
  command_editor().set_select_last_command(login == 2 ? DConfig::GetCmdPushthrough() : 0);
}

void krel_mw::show_automap() {
  const bool shown = DConfig::GetAutomapDisplay() != 0;
  krel_update_map_menu(GetMenuBar(), shown);
  map->Show(shown);
  if (!DConfig::GetAutomapDocked()) map_frame->Show(shown);
}

void krel_mw::place_automap() {
  map->Show(DConfig::GetAutomapDisplay() != 0);
  if (DConfig::GetAutomapDocked()) {
    if (DConfig::GetCurrentLayout() == 0) {
      map->Reparent(main_view);
      main_view->set_embedded_automap(map);
    } else {
      map->Reparent(this);
    }
    map_frame->Hide();
    return;
  }
  map->Reparent(map_frame);
  wxSize size = map->GetSize();
  map->set_size(0, 0, size.GetWidth(), size.GetHeight());
  map_frame->Show(DConfig::GetAutomapDisplay() != 0);
  map_frame->Refresh(true);
}

krel_automap_display_services *krel_mw::automap_display() {
  return map;
}

void krel_mw::set_frame_title(const char *title) {
  // The title set last wins over one a log-in of the pass left for the pass's end (a
  // disconnection after it shows the plain title).
  title_pending = 0;
  // Names come from the server as 8-bit text.
  SetTitle(wxString(title ? title : "", wxConvISO8859_1));
}

void krel_mw::reset_text_parser() {
  parser.reset();
  // Hidden input belongs to the session the server hid it in: a new connection
  // status starts with the command line visible again.
  set_input_visible();
}

krel_ansi_display_services *krel_mw::main_display() {
  return main_view;
}

krel_command_line_input_services *krel_mw::command_line() {
  return &command_editor();
}

wendle_command_line_editor &krel_mw::command_editor() {
  return input->get_editor();
}

void krel_mw::show_command_history() {
  input->print_command_history();
}

void krel_mw::toggle_popup_button(int32_t number) {
  if (login == 2) popup_side->manager()->toggle_window_by_index(number);
}

krel_popup_manager_services *krel_mw::popup_manager() {
  return popup_guard;
}

krel_mw_quit_side *krel_mw::quit_side() {
  if (!quit_side_) quit_side_ = krel_mw_make_quit_side(this);
  return quit_side_;
}

connection_holder *krel_mw_connection_holder() {
  static connection_holder *const holder = new connection_holder;
  return holder;
}

krel_mw *krel_mw_frame() {
  return frame_pointer;
}

int krel_mw_constructed() {
  return constructed;
}

int transfer_focus_main(wxWindow *window) {
  if (!window) {
    if (krel_debug_level > 1) krel_log_printf("Error in transfer_focus_main() - null w?\n");
    return 0;
  }
  if (krel_debug_level > 1) krel_log_printf("transfer_focus_main()\n");
  for (wxWindow *at = window; at; at = at->GetParent()) {
    if (at == frame_pointer) {
      frame_pointer->focus_command_line();
      pending_focus = 1;
      frame_pointer->wake_tick();
      return 1;
    }
    if (at->HasFlag(wxFRAME_FLOAT_ON_PARENT)) return 0;
  }
  wxWindow *parent = window->GetParent();
  if (!parent) return 0;
  parent->SetFocus();
  return 1;
}

void krel_create_main_frame(void (*after_first_paint)()) {
  krel_mw *frame =
      new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(krel_main_frame_width, krel_main_frame_height));
  frame->set_after_first_paint(after_first_paint);
  frame->show_first_at_own_size();
  wxTheApp->SetTopWindow(frame);
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_mw, krel_frame)
  EVT_TIMER(save_timer_id, krel_mw::autosave_timer)
  EVT_SET_FOCUS(krel_mw::on_set_focus)
  EVT_CHILD_FOCUS(krel_mw::on_child_focus)
  EVT_CLOSE(krel_mw::OnClose)
wxEND_EVENT_TABLE()
