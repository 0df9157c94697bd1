/*
 * Lets the information screens, the configuration words and the quit dialogs act on the main frame
 * through small adapters that forward each call to it. The help, about and web functions build
 * their adapter on the stack for a single call, as config_cmd_process does for the server's words.
 * The quit dialogs stay up between calls, so their adapter lives on the heap beside them, and the
 * frame holds the pair through quit_side().
 */
#include "app/krel_mw_dialogs.h"

#include "app/command_line.h"
#include "app/config_directory.h"
#include "app/config_words.h"
#include "app/dconfig.h"
#include "app/info_screens.h"
#include "app/krel_mw.h"
#include "app/menu_handlers.h"
#include "app/quit_dialogs.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"

namespace {

// Borrows the frame and keeps no state of its own, so one host per call is enough; the frame must
// outlive it.
class frame_info_host final : public krel_info_screen_host {
 public:
  explicit frame_info_host(krel_mw *frame) : frame(frame) {}
  void begin_client_message() override { frame->begin_client_message(); }
  void write_main_display(const char *text) override { frame->write_main_display(text); }
  void set_main_colors(int32_t first, int32_t second) override {
    frame->main_ansi_display()->set_colors(first, second);
  }
  void refresh_main_display() override { frame->main_ansi_display()->refresh_display(); }
  void show_client_message(const char *text) override { frame->show_client_message(text); }
  int is_connected() override { return frame->is_connected(); }
  int32_t login_state() override { return frame->login_state(); }
  void send_line(const char *text) override { frame->send_line(text); }
  int launch_url(const char *url) override { return frame->launch_url(url); }

 private:
  krel_mw *frame;
};

class frame_config_target final : public krel_config_word_target {
 public:
  explicit frame_config_target(krel_mw *frame) : frame(frame) {}
  // The comparison folds every nonzero setting into 1, so a stored 2 reads as shown just like a 1.
  int32_t automap_shown() override { return DConfig::GetAutomapDisplay() != 0; }
  void set_automap_display(int32_t on) override { krel_menu_set_automap_display(*frame->menu_frame(), on); }
  // There is no default case: a new krel_config_element needs its own case here, or a flash
  // request for it does nothing.
  void flash(krel_config_element element) override {
    switch (element) {
      case krel_config_element::automap:
        frame->automap()->start_flash();
        break;
      case krel_config_element::hint_buttons:
        frame->hint_buttons()->flash_all();
        break;
      case krel_config_element::status_bar:
        frame->status_display()->start_flash();
        break;
      case krel_config_element::popup_buttons:
        frame->popup_manager()->flash_all_buttons();
        break;
      case krel_config_element::main_window:
        frame->main_ansi_display()->start_flash();
        break;
      case krel_config_element::input_window:
        frame->input_window()->start_flash();
        break;
      case krel_config_element::fkey_buttons:
      case krel_config_element::direction_buttons:
      case krel_config_element::exp_bar:
        // These only switch; the table never asks them to flash.
        break;
    }
  }

 private:
  krel_mw *frame;
};

class frame_quit_actions final : public krel_quit_dialog_actions {
 public:
  explicit frame_quit_actions(krel_mw *frame) : frame(frame) {}
  // The dialogs' lines are the client's own, not the server's: they may run client
  // commands, and follow the offline rules while disconnected.
  void send_command(const char *line, int32_t echo) override { frame->process_player_command(line, echo); }
  // As "//disconnect", which a command line in password mode would send to the server as
  // text instead of running it.
  void disconnect() override { frame->disconnect("Disconnecting."); }
  void request_exit() override { frame->system_shutdown_handler(); }

 private:
  krel_mw *frame;
};

}  // namespace

// Keeps the dialogs together with the actions they call. The member order matters: actions is
// declared first, so it is constructed before dialogs takes its address and destroyed after
// dialogs is gone.
class krel_mw_quit_side {
 public:
  explicit krel_mw_quit_side(krel_mw *frame) : actions(frame), dialogs(frame, &actions) {}
  frame_quit_actions actions;
  krel_quit_dialogs dialogs;
};

// The caller owns the result and must hand it to krel_mw_free_quit_side.
krel_mw_quit_side *krel_mw_make_quit_side(krel_mw *frame) {
  return new krel_mw_quit_side(frame);
}

// The delete belongs in this file because the header only declares the class, and deleting an
// incomplete type would not run its destructor. A null side does nothing.
void krel_mw_free_quit_side(krel_mw_quit_side *side) {
  delete side;
}

// Points into the quit side, so the result is valid only between krel_mw_make_quit_side and
// krel_mw_free_quit_side. The side is not checked for null.
krel_quit_dialogs *krel_mw_quit_dialogs(krel_mw *frame) {
  return &frame->quit_side()->dialogs;
}

void krel_show_keyboard_help(krel_mw *frame) {
  frame_info_host host(frame);
  krel_write_keyboard_shortcuts(&host);
}

void krel_show_basic_commands_help(krel_mw *frame) {
  frame_info_host host(frame);
  krel_request_ingame_help(&host, "help");
}

void krel_show_more_commands_help(krel_mw *frame) {
  frame_info_host host(frame);
  krel_request_ingame_help(&host, "help me");
}

void krel_show_about(krel_mw *frame) {
  frame_info_host host(frame);
  krel_write_version_screen(&host, launcher_version, krel_client_get_config_directory());
}

void krel_show_client_commands(krel_mw *frame) {
  frame_info_host host(frame);
  krel_write_client_commands(&host);
}

int krel_open_web_link(krel_mw *frame, int32_t id) {
  frame_info_host host(frame);
  return krel_open_web_page(&host, id);
}

// Reached from process_rx_kv_pair with the value of a "config" key. The target dies on return, so
// nothing may keep its address.
void krel_mw::config_cmd_process(const char *text) {
  frame_config_target target(this);
  krel_config_cmd_process(text, &target);
}
