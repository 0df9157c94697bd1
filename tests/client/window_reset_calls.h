#pragma once
// The frame calls, as recording_services writes them, with which a disconnect resets
// the main window; what the disconnect writes after them depends on why it came.

#include <string>
#include <vector>

inline const std::vector<std::string> &window_reset_calls() {
  static const std::vector<std::string> calls = {"command_line.switch_history(disconnected)",
                                                 "set_login_state(0)",
                                                 "apply_cmd_pushthrough()",
                                                 "set_frame_title(Localhost Test)",
                                                 "show_automap()",
                                                 "fkey_manager.set_all_active(0)",
                                                 "status_bar.reset()",
                                                 "status_display.reset()",
                                                 "status_display.refresh()",
                                                 "group_display.clear_and_hide()",
                                                 "main_display.set_colors(0,55)"};
  return calls;
}
