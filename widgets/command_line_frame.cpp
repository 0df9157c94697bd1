/*
 * Holds the one pointer through which the command line reaches its frame, with a do-nothing frame
 * behind it. krel_command_frame picks between the two on each call, so a newly installed frame
 * takes effect at the next lookup.
 */
#include "widgets/command_line_frame.h"

namespace {

// process_typed_line is not overridden: its base version calls process_user_command, so typed
// lines are dropped too.
class stand_in_frame : public krel_command_line_frame {
 public:
  void process_user_command(const char *, int32_t) override {}
  int32_t login_state() override { return 0; }
  void show_client_message(const char *) override {}
  int32_t main_display_is_following() override { return 1; }
  void main_display_scroll_to_bottom() override {}
  void scroll_to_bottom() override {}
  void main_display_enter_scrollback() override {}
  void scroll_main_up(int32_t) override {}
  void scroll_main_down(int32_t) override {}
  void page_main_up() override {}
  void page_main_down() override {}
  int32_t main_display_has_selection() override { return 0; }
  void clear_main_selection() override {}
  int32_t channel_is_following() override { return 1; }
  void channel_scroll_to_bottom(int32_t) override {}
  void clear_channel_selection() override {}
  void send_break() override {}
  void send_suspend() override {}
  void font_bigger() override {}
  void font_smaller() override {}
  void grow_channel_window() override {}
  void shrink_channel_window() override {}
  void grow_input_height() override {}
  void shrink_input_height() override {}
  void toggle_automap() override {}
  void increase_map_size() override {}
  void decrease_map_size() override {}
  void toggle_popup_button(int32_t) override {}
};

stand_in_frame stand_in;
// Not owned: nothing here deletes the frame, so it must be replaced before it is destroyed.
krel_command_line_frame *installed = nullptr;

}  // namespace

krel_command_line_frame *krel_command_frame() {
  return installed != nullptr ? installed : &stand_in;
}

krel_command_line_frame *krel_install_command_frame(krel_command_line_frame *frame) {
  krel_command_line_frame *previous = installed;
  installed = frame;
  return previous;
}
