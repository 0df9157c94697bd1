/*
 * Adapts the main frame to three interfaces: one for the command line, one for applying settings
 * and one for the panels. Calls mostly pass straight to the frame, to a panel it hands out or to a
 * shared menu handler; a few first combine the new value with state read back from a panel. The
 * objects hold nothing but the frame pointer and look up the rest at the moment of the call, so
 * the frame must outlive their use. The functions at the end are the only way to make them, as the
 * classes are local here.
 */
#include "app/krel_mw_sides.h"

#include "app/dconfig.h"
#include "app/embedded_images.h"
#include "app/krel_mw.h"
#include "app/menu_bar.h"
#include "app/menu_frame.h"
#include "app/menu_handlers.h"
#include "app/widget_settings_appliers.h"
#include "panels/group_display.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_input_window.h"
#include "panels/panel_host.h"
#include "panels/status_bar.h"
#include "panels/status_display.h"
#include "widgets/command_line_frame.h"
#include "widgets/krel_channel_window.h"
#include "widgets/wendle_command_line_editor.h"

namespace {

class command_line_side final : public krel_command_line_frame {
 public:
  explicit command_line_side(krel_mw *frame) : frame(frame) {}

  void process_user_command(const char *line, int32_t echo) override { frame->process_player_command(line, echo); }
  void process_typed_line(const char *line, const char *as_file_names, int32_t echo) override {
    frame->process_typed_line(line, as_file_names, echo);
  }
  int32_t login_state() override { return frame->login_state(); }
  void show_client_message(const char *text) override { frame->show_client_message(text); }

  int32_t main_display_is_following() override { return frame->main_display_is_following(); }
  void main_display_scroll_to_bottom() override { frame->main_display_scroll_to_bottom(); }
  void scroll_to_bottom() override { frame->scroll_to_bottom(); }
  void main_display_enter_scrollback() override { frame->main_display_enter_scrollback(); }
  void scroll_main_up(int32_t lines) override { frame->scroll_main_up(lines); }
  void scroll_main_down(int32_t lines) override { frame->scroll_main_down(lines); }
  void page_main_up() override { frame->page_main_up(); }
  void page_main_down() override { frame->page_main_down(); }
  int32_t main_display_has_selection() override { return frame->main_display_has_selection(); }
  void clear_main_selection() override { frame->clear_main_selection(); }

  int32_t channel_is_following() override { return frame->channel_is_following(); }
  void channel_scroll_to_bottom(int32_t follow) override { frame->channel_scroll_to_bottom(follow); }
  void clear_channel_selection() override { frame->clear_channel_selection(); }

  void send_break() override { frame->send_break(); }
  void send_suspend() override { frame->send_suspend(); }

  // The menu handlers these keys share.
  void font_bigger() override { krel_menu_font_bigger(*frame->menu_frame()); }
  void font_smaller() override { krel_menu_font_smaller(*frame->menu_frame()); }
  void grow_channel_window() override { krel_menu_grow_channel_window(); }
  void shrink_channel_window() override { krel_menu_shrink_channel_window(); }
  void grow_input_height() override { krel_menu_grow_input_height(); }
  void shrink_input_height() override { krel_menu_shrink_input_height(); }
  // The automap, map size and font keys pass the menu frame by reference, so it must exist when
  // one of them is pressed. The channel window and input height handlers take no argument and do
  // not depend on it.
  void toggle_automap() override { krel_menu_toggle_automap(*frame->menu_frame()); }
  void increase_map_size() override { krel_menu_increase_map_size(*frame->menu_frame()); }
  void decrease_map_size() override { krel_menu_decrease_map_size(*frame->menu_frame()); }
  void toggle_popup_button(int32_t number) override { frame->toggle_popup_button(number); }

 private:
  krel_mw *frame;
};

// Derives from widget_settings_appliers rather than from settings_appliers directly, so a virtual
// method not overridden here keeps the behaviour it has in that base.
class frame_settings_appliers final : public widget_settings_appliers {
 public:
  explicit frame_settings_appliers(krel_mw *frame) : frame(frame) {}

  void check_menu_item(int32_t id, bool on) override { krel_menu_bar_check(frame->GetMenuBar(), id, on); }
  int32_t login_state() override { return frame->login_state(); }
  void request_relayout() override { frame->request_relayout(); }
  void apply_cmd_pushthrough() override { frame->apply_cmd_pushthrough(); }
  void set_tooltips_enabled(int32_t on) override { frame->set_tooltips_enabled(on); }
  void apply_main_scrollbar() override { frame->apply_main_scrollbar(); }
  void apply_layout() override {
    // The menu's layout handler needs a menu frame by reference; while the frame has none, the
    // fallback only asks for a relayout.
    if (krel_menu_frame *menus = frame->menu_frame()) {
      krel_menu_apply_layout(*menus);
    } else {
      frame->request_relayout();
    }
  }
  void apply_button_theme() override { frame->apply_button_theme(); }
  void apply_background_theme() override { frame->apply_background_theme(); }
  void show_automap() override { frame->show_automap(); }
  void tell_player(const char *text) override { frame->show_client_message(text); }
  void set_keypad_walking(int32_t on) override { frame->command_editor().set_keypad_walking(on); }
  void show_status_bar(int32_t on) override { frame->status_bar_panel()->Show(on != 0); }
  void show_sky_bar(int32_t on) override { frame->status_bar_panel()->set_sky_bar_enabled(on); }
  // The three bar switches each change one of the status display's show flags; the
  // relayout the setting asks for draws them.
  void set_status_exp_flag(int32_t on) override {
    // set_show_flags takes the three flags together, in the order vitals, experience, enemy. The
    // two that stay are read back from the display and passed again: with vitals 1 and enemy 0, on
    // = 1 gives (1, 1, 0).
    const krel_status_values &v = frame->status_display_panel()->get_values();
    frame->status_display_panel()->set_show_flags(v.show_vitals, on, v.show_enemy);
  }
  void set_status_hp_flag(int32_t on) override {
    // The hit point setting drives show_vitals, the first flag; the other two keep their present
    // values.
    const krel_status_values &v = frame->status_display_panel()->get_values();
    frame->status_display_panel()->set_show_flags(on, v.show_exp, v.show_enemy);
  }
  void set_status_enemy_flag(int32_t on) override {
    // Passing constants for the first two flags would undo what the two methods above had set.
    const krel_status_values &v = frame->status_display_panel()->get_values();
    frame->status_display_panel()->set_show_flags(v.show_vitals, v.show_exp, on);
  }
  // A group list that waits for the tick must not show the display again.
  void hide_group_display() override {
    krel_group_display *group = frame->group_display_panel();
    // The first argument is 0 whatever the configuration holds, while the other two repeat the
    // stored settings. Hide on its own would not change the panel's settings.
    group->set_settings(0, DConfig::GetGroupStatusInvertedBars(), DConfig::GetCurrentLayout());
    group->Hide();
  }
  // Every log-in applies the settings again; the map is rebuilt and the panel resized
  // only for another size.
  void set_automap_zoom(int32_t cell_size) override {
    krel_automap_display *map = frame->automap();
    // The setting goes through zoom_cell_size before the comparison, so that a value which that
    // function adjusts does not look like a new size at every log-in. set_zoom still gets the
    // setting as it came.
    if (map->automap_cell_size() != krel_automap_display::zoom_cell_size(cell_size)) map->set_zoom(cell_size);
  }
  void show_status_display(int32_t on) override { frame->status_display_panel()->Show(on != 0); }
  // Only a logged-in player sees the channel window; the layout places it.
  void show_channel_window(int32_t on) override {
    // The conditional applies to the whole && expression: on = 1 in login state 1 gives 0, on = 1
    // in state 2 gives 1, and on = 0 gives 0 in any state. The state is read at this call only.
    frame->channel_window()->set_visible(on && frame->login_state() == 2 ? 1 : 0);
  }

 private:
  krel_mw *frame;
};

// What the panels ask of the frame.
class panel_host_side final : public krel_panel_host {
 public:
  explicit panel_host_side(krel_mw *frame) : frame(frame) {}

  // The leading :: selects the free function. Without it the name would find this method, which
  // would call itself without end.
  int transfer_focus_main(wxWindow *window) override { return ::transfer_focus_main(window); }
  // The question is the reverse of the frame's: following (any nonzero) answers 0, not following
  // answers 1.
  int main_display_scroll_locked() override { return frame->main_display_is_following() ? 0 : 1; }
  // Calls the frame's main_display_scroll_to_bottom, whereas the command line side's method of
  // this same name calls the frame's scroll_to_bottom. The two are not interchangeable.
  void scroll_to_bottom() override { frame->main_display_scroll_to_bottom(); }
  const krel_bitmap *embedded_image(int index) override { return krel_embedded_image(index); }

 private:
  krel_mw *frame;
};

}  // namespace

krel_command_line_frame *krel_mw_make_command_line_side(krel_mw *frame) {
  return new command_line_side(frame);
}

settings_appliers *krel_mw_make_settings_appliers(krel_mw *frame) {
  return new frame_settings_appliers(frame);
}

krel_panel_host *krel_mw_make_panel_host(krel_mw *frame) {
  return new panel_host_side(frame);
}
