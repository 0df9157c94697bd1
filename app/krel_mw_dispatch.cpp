// The server's messages as they reach the main frame: the structured messages of the
// receive channels, the text stream (through the frame's parser) with its tagged
// blocks, the output target that tags divert into pop-up windows, and the key/value
// events with the log-in. Each message goes to the frame's own panel, view or pop-up
// window, or to the sound.
//
// The output target is a window that can go away under a diversion (the pop-up
// windows are deleted on every disconnection and at shutdown): the frame watches the
// target's destruction and returns the output to the main display then, so diverted
// text never reaches a window that is gone.
//
// One text block may pack thousands of diversions. Ending one moves the display's text
// and view at once, but its repaint and scroll bar wait for the tick, once for all the
// diversions of the tick: a pop-up waiting for its repaint stays watched like the target.
// Maps and group lists go the same way: the panel takes each at once and shows the last
// at the tick.

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_popups.h"
#include "app/system_config.h"
#include "client/audio_services.h"
#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "net/main_loop.h"
#include "panels/group_display.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/popup_manager.h"
#include "panels/status_bar.h"
#include "panels/status_display.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"
#include "widgets/krel_channel_window.h"

namespace {

// The character name: the value up to its first blank, tab or newline.
void first_word(const char *value, krel_string_buffer *name) {
  for (const char *at = value; *at && !krel_is_word_separator(*at); at++) name->append_char(*at);
}

}  // namespace

void krel_mw::process_rx_text_command(const char *bytes, int32_t count) {
  parser.process_tagged_rx_text(bytes, count);
}

void krel_mw::begin_rx_text_batch() {
  main_view->clear_new_text();
}

void krel_mw::end_rx_text_batch() {
  if (main_view->new_text()) main_view->refresh_display();
  channels->refresh_dirty();
}

void krel_mw::display_rx_text(const char *bytes, int32_t count) {
  if (count > 0) current_output->display_ansi_text(bytes, count);
}

void krel_mw::set_input_hidden() {
  command_editor().begin_password_mode();
}

void krel_mw::set_input_visible() {
  command_editor().end_password_mode();
}

void krel_mw::ring_bell() {
  wxBell();
}

void krel_mw::process_tagged_data(const char *tag, const char *data, int32_t length) {
  (void)length;
  if (!tag) return;
  if (strcmp(tag, "map") == 0) {
    map->renderer()->take_socket_data(data, length);
    refresh_at_tick(map->renderer());
  } else if (strcmp(tag, "group") == 0) {
    // The bar look may have changed without a layout since the last block.
    group->set_settings(DConfig::GetGroupStatusDisplay(), DConfig::GetGroupStatusInvertedBars(),
                        DConfig::GetCurrentLayout());
    group->take_group_data(data);
    refresh_at_tick(group);
  } else if (strcmp(tag, "append") == 0) {
    append_output(data);
  } else if (strcmp(tag, "unappend") == 0) {
    unappend_output();
  } else if (strcmp(tag, "divert") == 0) {
    divert_output(data);
  } else if (strcmp(tag, "undivert") == 0) {
    undivert_output();
  } else if (krel_debug_level > 1) {
    krel_log_printf("Warning in krel_mw::process_tagged_data(), no handler for tag '%s'.\n", krel_log_quote(tag).text);
  }
}

krel_ansi_display *krel_mw::find_popup_display(const char *name) {
  if (!name) return nullptr;
  if (popup_display_finder) return popup_display_finder(name);
  return popup_side->manager()->find_display(name);
}

bool krel_mw::is_refresh_pending(const krel_embedded_window *window) const {
  return std::find(refresh_pending.begin(), refresh_pending.end(), window) != refresh_pending.end();
}

bool krel_mw::is_watched(const krel_embedded_window *window) const {
  return window == current_output || is_refresh_pending(window);
}

void krel_mw::watch_display(krel_embedded_window *window) {
  if (window == main_view || is_watched(window)) return;
  window->Bind(wxEVT_DESTROY, &krel_mw::on_output_target_destroyed, this);
}

void krel_mw::unwatch_display(krel_embedded_window *window) {
  if (window == main_view || is_watched(window)) return;
  window->Unbind(wxEVT_DESTROY, &krel_mw::on_output_target_destroyed, this);
}

void krel_mw::set_output_target(krel_ansi_display *display) {
  if (current_output == display) return;
  krel_ansi_display *previous = current_output;
  watch_display(display);
  current_output = display;
  unwatch_display(previous);
}

void krel_mw::reset_output_target() {
  set_output_target(main_view);
}

void krel_mw::refresh_at_tick(krel_embedded_window *window) {
  if (window == main_view) {
    main_view_dirty_flag = 1;
    return;
  }
  if (is_refresh_pending(window)) return;
  watch_display(window);
  refresh_pending.push_back(window);
}

void krel_mw::flush_pending_refreshes() {
  std::vector<krel_embedded_window *> due;
  due.swap(refresh_pending);
  for (krel_embedded_window *window : due) {
    window->show_deferred_changes();
    unwatch_display(window);
  }
}

void krel_mw::on_output_target_destroyed(wxWindowDestroyEvent &event) {
  // Destroy events of the watched displays' children pass here too.
  auto pending = std::find(refresh_pending.begin(), refresh_pending.end(), event.GetEventObject());
  if (pending != refresh_pending.end()) refresh_pending.erase(pending);
  if (event.GetEventObject() == current_output) reset_output_target();
  event.Skip();
}

void krel_mw::divert_output(const char *name) {
  krel_ansi_display *display = find_popup_display(name);
  if (!display) {
    report_unknown_popup();
    return;
  }
  set_output_target(display);
  display->suspend_updates();
  display->clear();
}

void krel_mw::append_output(const char *name) {
  krel_ansi_display *display = find_popup_display(name);
  if (!display) {
    report_unknown_popup();
    return;
  }
  set_output_target(display);
}

void krel_mw::undivert_output() {
  // The view shows the gathered text where the player left it.
  krel_ansi_display *display = current_output;
  const int position = display->scroll_position();
  display->resume_updates();
  display->move_to_position(position);
  refresh_at_tick(display);
  reset_output_target();
}

void krel_mw::unappend_output() {
  current_output->move_to_end();
  refresh_at_tick(current_output);
  reset_output_target();
}

void krel_mw::report_unknown_popup() {
  reset_output_target();
  main_view->reset_colors();
  write_main_display("\n");
  write_main_display("Sorry, no popup window by that name has been defined.\n");
  write_main_display("\n");
  refresh_at_tick(main_view);
}

void krel_mw::process_rx_kv_pair(const char *key, const char *value, int32_t number) {
  if (!key) return;
  if (strcmp(key, "login") == 0) {
    process_login(value);
  } else if (strcmp(key, "dirs") == 0) {
    process_dirs(value, number);
  } else if (strcmp(key, "event") == 0) {
    process_event(value);
  } else if (strcmp(key, "uuid") == 0) {
    krel_client_get_system_config_record()->set_uuid(value);
  } else if (strcmp(key, "areaname") == 0) {
    map->set_area_name(value);
  } else if (strcmp(key, "walkfail") == 0) {
    map->renderer()->start_wall_bump(number);
  } else if (strcmp(key, "combat") == 0) {
    map->set_combat();
  } else if (strcmp(key, "ncombat") == 0) {
    map->clear_combat();
    process_rx_enemy_hp_data(nullptr);
  } else if (strcmp(key, "bclear") == 0) {
    hint_buttons()->clear_all_buttons();
  } else if (strcmp(key, "config") == 0) {
    config_cmd_process(value);
  } else if (krel_debug_level > 1) {
    krel_log_printf("Warning in krel_mw::process_rx_kv_pair(), no handler for key '%s', value '%s'.\n",
                    krel_log_quote(key).text, krel_log_quote(value).text);
  }
}

void krel_mw::process_login(const char *value) {
  if (value && value[0]) {
    krel_string_buffer name;
    first_word(value, &name);
    pending_title.clear();
    pending_title.append(krel_player_title_prefix);
    pending_title.append(name.text());
    title_pending = 1;
    DConfig::instance()->take_character(name.text());
    character_pending = 1;
  }
  login = 2;
  command_editor().switch_history("logged_in");
  apply_cmd_pushthrough();
  show_automap();
  fkey_manager()->set_all_active(1);
  status_strip->Show(DConfig::GetStatusBar() != 0);
  status_strip->set_sky_bar_enabled(DConfig::GetSkyBar());
  const int32_t exp = DConfig::GetExpDisplay();
  const int32_t hp = DConfig::GetHpbarEnable();
  const int32_t enemy = DConfig::GetEnemyHpbarEnable();
  status_panel->Show(exp || hp || enemy);
  status_panel->set_show_flags(hp, exp, enemy);
  command_editor().end_password_mode();
  request_relayout();
  // Handed over by a loop pass, the character's title and settings reach the window at
  // the pass's end: of a burst of log-ins the pass hands over, only the last one's are
  // applied, since nothing is drawn or handled in between. A title is a property of the
  // window on the X server, whose every change the server notifies back as an event:
  // thousands a pass would queue ahead of the player's keys.
  if (!krel_main_loop_in_iteration()) apply_pending_character();
}

void krel_mw::apply_pending_character() {
  if (title_pending) {
    title_pending = 0;
    SetTitle(wxString(pending_title.text(), wxConvISO8859_1));
  }
  if (!character_pending) return;
  character_pending = 0;
  DConfig::instance()->apply_character();
}

void krel_mw::process_event(const char *value) {
  if (value && word_equal(value, "colorflash")) {
    const char *argument = next_arg(value);
    if (DConfig::GetColorflashEnable() && argument) {
      current_output->parse_colorflash(argument);
    }
  } else if (value && strcmp(value, "newcreate") == 0) {
    login = 1;
  } else if (value && strcmp(value, "logoff") == 0) {
    login = 3;
  } else if (krel_debug_level > 1) {
    krel_log_printf("Warning in krel_mw::process_tagged_data(), got unhandled event '%s'.\n",
                    krel_log_quote(value).text);
  }
}

void krel_mw::process_dirs(const char *value, int32_t number) {
  if (!value) {
    direction_buttons()->enable_all();
    exit_highlights = number;
    exit_highlights_due = true;
    map->renderer()->set_exit_bits(number);
    return;
  }
  if (word_equal(value, "on")) {
    direction_buttons()->enable_all();
    return;
  }
  if (word_equal(value, "off")) {
    direction_buttons()->disable_all();
    return;
  }
  if (krel_debug_level > 1)
    krel_log_printf("Warning in krel_mw::process_tagged_data(), bad dirs string '%s'.\n", krel_log_quote(value).text);
}

void krel_mw::process_rx_skystate(const wendle_rpc::sky_and_time &message) {
  status_bar()->set_sky_and_time(message);
}

void krel_mw::process_rx_popup_window_create(const wendle_rpc::popup_window &message) {
  popup_manager()->create_window(message);
}

void krel_mw::process_rx_hint_button_data(const wendle_rpc::button_configuration &message) {
  hint_buttons()->setup_button(message);
}

void krel_mw::process_rx_fkey_data(const wendle_rpc::button_configuration &message) {
  fkey_manager()->setup_button(message);
}

void krel_mw::process_rx_hpbar_data(const wendle_rpc::hpbar_data &message) {
  status_panel->set_vitals(message);
}

void krel_mw::process_rx_xp2l(const wendle_rpc::exp_to_level &message) {
  if (krel_debug_level > 1) krel_log_printf("krel_mw::process_rx_xp2l()\n");
  status_panel->set_exp_to_level(message);
}

void krel_mw::process_rx_enemy_hp_data(const wendle_rpc::enemy_hp_data *message) {
  status_panel->set_enemy(message, DConfig::GetEnemyHpbarEnable(), DConfig::GetHpbarEnable(), DConfig::GetExpDisplay());
}

void krel_mw::process_rx_icon_bar_data(const wendle_rpc::icon_bar_data &message) {
  status_bar()->set_icon_states(message);
}

void krel_mw::process_rx_audio_playout_data(const krel_client_rpc::audio_playout_data &message) {
  const std::string &name = message.short_clip_filename();
  if (DConfig::GetSystemAudio() && !name.empty()) krel_audio()->soundpack()->try_play_sound(name.c_str());
}

void krel_mw::process_rx_music_playout_data(const krel_soundpack_rpc::music_playout_data &message) {
  krel_string_buffer failure;
  if (!krel_audio()->soundpack()->control_music_playout(message, &failure) && krel_debug_level > 0) {
    krel_log_printf("Error in krel_mw::process_rx_music_playout_data(), failure reason '%s'.\n",
                    krel_log_quote(failure.text()).text);
  }
}

void krel_mw::process_rx_channel_send_data(const krel_client_rpc::channel_send_data &message) {
  // The channel window keeps every channel's text, also while it is hidden, so that
  // its tabs are complete when it shows. The main display gets a copy when the window
  // is off or the player wants both; never a diverted pop-up.
  const std::string &text = message.sent_message();
  const int length = static_cast<int>(text.size());
  const char *channel = message.channel_name().c_str();
  channels->display_tilde_text(channel, "\n", 1);
  channels->display_tilde_text(channel, text.data(), length);
  // A burst of channel messages is thousands in one pass: the views are repainted
  // once, at the end of the tick.
  views_dirty_flag = 1;
  if (!DConfig::GetChannelWindowEnable() || DConfig::GetChannelWindowDupe()) {
    main_view->display_tilde_text("\n", 1);
    main_view->display_tilde_text(text.data(), length);
    main_view_dirty_flag = 1;
  }
}

void krel_mw::process_rx_room_terrain_metadata(const wendle_rpc::room_terrain_metadata &message) {
  krel_automap_set_terrain_metadata(message);
}
