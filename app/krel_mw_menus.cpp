#include "app/krel_mw_menus.h"

#include <wx/filedlg.h>
#include <wx/fontdlg.h>
#include <wx/menu.h>

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/menu_bar.h"
#include "app/menu_frame.h"
#include "app/menu_handlers.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_main_ansi_display.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "widgets/display_utils.h"

namespace {

int toolkit_log_file_chooser(wxWindow *parent, krel_string_buffer *path, int32_t *file_type) {
  wxFileDialog dialog(parent, "Save Logfile", wxEmptyString, wxEmptyString,
                      "Save as HTML|*.html|Save as Plain Text|*.txt", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return 0;
  wxstring_append_ascii(dialog.GetPath(), path);
  *file_type = dialog.GetFilterIndex();
  return 1;
}

int toolkit_font_chooser(wxWindow *parent, const wxFont &initial, wxFont *chosen) {
  wxFontData data;
  data.SetInitialFont(initial);
  wxFontDialog dialog(parent, data);
  if (dialog.ShowModal() != wxID_OK) return 0;
  *chosen = dialog.GetFontData().GetChosenFont();
  return 1;
}

krel_log_file_chooser log_file_chooser = toolkit_log_file_chooser;
krel_font_chooser font_chooser = toolkit_font_chooser;

// The frame as the menu handlers see it. The operations whose windows other parts of
// the program build (the quit and disconnect dialogs, the information screens, the web
// links, the pop-up manager's entries, the group display, the background, the channel
// window) stand in here until they exist.
class frame_menu_side final : public krel_menu_frame {
 public:
  explicit frame_menu_side(krel_mw *frame) : frame(frame) {}

  int is_connected() override { return frame->is_connected(); }
  int32_t login_state() override { return frame->login_state(); }
  void run_client_line(const char *line) override { frame->process_player_command(line, 0); }
  void system_shutdown_handler() override { frame->system_shutdown_handler(); }

  void begin_client_message() override { frame->begin_client_message(); }
  void write_main_display(const char *text) override { frame->write_main_display(text); }
  void show_client_message(const char *text) override { frame->show_client_message(text); }
  void refresh_main_display() override { frame->main_ansi_display()->refresh_display(); }
  void follow_newest() override { frame->main_display_scroll_to_bottom(); }
  void clear_main_display() override { frame->main_ansi_display()->clear(); }
  int save_main_log(const char *path, int html) override {
    krel_main_ansi_display *view = frame->main_ansi_display();
    return html ? view->save_html_log(path) : view->save_text_log(path);
  }
  void clear_channel_window() override {}

  void request_relayout() override { frame->request_relayout(); }
  void relayout() override { frame->relayout(); }
  void show_automap() override { frame->show_automap(); }
  void place_automap() override { frame->place_automap(); }
  void place_group_display() override {}
  void redraw_background() override {}
  void set_automap_zoom(int32_t cell_size) override { frame->automap()->set_zoom(cell_size); }
  void automap_zoom_in() override { frame->automap()->zoom_in(); }
  void automap_zoom_out() override { frame->automap()->zoom_out(); }

  int choose_log_file(krel_string_buffer *path, int32_t *file_type) override {
    return log_file_chooser(frame, path, file_type);
  }
  int choose_font(const wxFont &initial, wxFont *chosen) override { return font_chooser(frame, initial, chosen); }

  // Until the dialogs exist, their confirming answer is taken: a disconnect happens at
  // once, and a quit logs a logged-in character off before the countdown ends the
  // program (it still writes the lines out).
  void raise_newbie_disconnect_dialog() override { frame->process_player_command("//disconnect", 0); }
  void raise_disconnect_dialog() override { frame->process_player_command("//disconnect", 0); }
  void raise_newbie_quit_dialog() override { frame->system_shutdown_handler(); }
  void raise_save_and_quit_dialog() override { log_off_and_quit(); }
  void raise_program_exit_dialog() override { log_off_and_quit(); }
  void help_keyboard_shortcuts() override { not_yet("keyboard shortcuts"); }
  void help_basic_commands() override { not_yet("basic commands"); }
  void help_more_commands() override { not_yet("more commands"); }
  void help_about() override { not_yet("about"); }
  void open_web_page(int32_t) override { not_yet("web page"); }
  void popup_menu_command(int32_t) override { not_yet("pop-up entry"); }

 private:
  void log_off_and_quit() {
    if (frame->is_connected() && frame->login_state() == 2) {
      for (int round = 0; round < 2; round++) {
        frame->send_line("");
        frame->send_line("recall");
        frame->send_line("quit -f");
      }
    }
    frame->system_shutdown_handler();
  }
  void not_yet(const char *what) {
    if (krel_debug_level > 1) krel_log_printf("Warning in krel_mw menus - the %s item has no window yet.\n", what);
  }

  krel_mw *frame;
};

}  // namespace

krel_menu_frame *krel_mw_install_menus(krel_mw *frame) {
  frame_menu_side *side = new frame_menu_side(frame);
  frame->SetMenuBar(krel_build_menu_bar());
  // Ids without an item (the pop-up manager's entries before it adds them) are bound
  // too; an id without an operation does nothing.
  frame->Bind(
      wxEVT_MENU, [side](wxCommandEvent &event) { krel_menu_run(*side, event.GetId()); }, 1, krel_menu_last_id);
  DConfig::instance()->update_menu_checks();
  return side;
}

krel_log_file_chooser krel_set_log_file_chooser(krel_log_file_chooser chooser) {
  krel_log_file_chooser replaced = log_file_chooser;
  log_file_chooser = chooser ? chooser : toolkit_log_file_chooser;
  return replaced;
}

krel_font_chooser krel_set_font_chooser(krel_font_chooser chooser) {
  krel_font_chooser replaced = font_chooser;
  font_chooser = chooser ? chooser : toolkit_font_chooser;
  return replaced;
}
