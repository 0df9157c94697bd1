/*
 * Connects the menu bar to the main frame. A menu event goes by its id to krel_menu_run, which
 * acts through the krel_menu_frame interface; frame_menu_side implements that interface by passing
 * calls on to the frame, its displays, its dialogs and the two choosers. The choosers are held in
 * pointers shared by the whole program and read at the moment of use, so a replacement takes
 * effect with the next call, for whichever frame makes it.
 */
#include "app/krel_mw_menus.h"

#include <wx/filedlg.h>
#include <wx/fontdlg.h>
#include <wx/menu.h>

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_dialogs.h"
#include "app/menu_bar.h"
#include "app/menu_frame.h"
#include "app/menu_handlers.h"
#include "app/quit_dialogs.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_main_ansi_display.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

// On cancel it answers 0 and leaves path and file_type untouched, so a caller must not read them
// then. The index counts the pairs in the wildcard string from 0; changing their order there would
// change the meaning of file_type.
int toolkit_log_file_chooser(wxWindow *parent, wxString *path, int32_t *file_type) {
  wxFileDialog dialog(parent, "Save Logfile", wxEmptyString, wxEmptyString,
                      "Save as HTML|*.html|Save as Plain Text|*.txt", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return 0;
  *path = dialog.GetPath();
  *file_type = dialog.GetFilterIndex();
  return 1;
}

int toolkit_font_chooser(wxWindow *parent, const wxFont &initial, wxFont *chosen) {
  wxFontData data;
  // Preselects the font passed in, so the user starts from it. On cancel, chosen keeps its old
  // value.
  data.SetInitialFont(initial);
  wxFontDialog dialog(parent, data);
  if (dialog.ShowModal() != wxID_OK) return 0;
  *chosen = dialog.GetFontData().GetChosenFont();
  return 1;
}

// Neither pointer is ever null, because the setters below put the toolkit's chooser in place of a
// null; the calls therefore need no check.
krel_log_file_chooser log_file_chooser = toolkit_log_file_chooser;
krel_font_chooser font_chooser = toolkit_font_chooser;

// The frame as the menu handlers see it.
class frame_menu_side final : public krel_menu_frame {
 public:
  // Borrows the frame and does not delete it. Displays and dialogs are asked of the frame at each
  // call and not kept here, so there is no copy to go stale.
  explicit frame_menu_side(krel_mw *frame) : frame(frame) {}

  int is_connected() override { return frame->is_connected(); }
  int is_connecting() override { return frame->is_connecting(); }
  int32_t login_state() override { return frame->login_state(); }
  void run_client_line(const char *line) override { frame->process_player_command(line, 0); }
  void disconnect_now() override { frame->disconnect("Disconnecting."); }
  void system_shutdown_handler() override { frame->system_shutdown_handler(); }

  void begin_client_message() override { frame->begin_client_message(); }
  void write_main_display(const char *text) override { frame->write_main_display(text); }
  void show_client_message(const char *text) override { frame->show_client_message(text); }
  void refresh_main_display() override { frame->main_ansi_display()->refresh_display(); }
  void follow_newest() override { frame->main_display_scroll_to_bottom(); }
  void clear_main_display() override { frame->main_ansi_display()->clear(); }
  int save_main_log(const char *path, int html) override {
    // html is a flag, nonzero for HTML, while the log file chooser reports HTML as index 0. The
    // chooser's file_type must be turned round before it is passed as html.
    krel_main_ansi_display *view = frame->main_ansi_display();
    return html ? view->save_html_log(path) : view->save_text_log(path);
  }
  void clear_channel_window() override { frame->clear_channel_tabs(); }

  void request_relayout() override { frame->request_relayout(); }
  void relayout() override { frame->relayout(); }
  void show_automap() override { frame->show_automap(); }
  void place_automap() override { frame->place_automap(); }
  void place_group_display() override { frame->place_group_display(); }
  void redraw_background() override { frame->redraw_background(); }
  void set_automap_zoom(int32_t cell_size) override { frame->automap()->set_zoom(cell_size); }
  void automap_zoom_in() override { frame->automap()->zoom_in(); }
  void automap_zoom_out() override { frame->automap()->zoom_out(); }

  int choose_log_file(wxString *path, int32_t *file_type) override { return log_file_chooser(frame, path, file_type); }
  int choose_font(const wxFont &initial, wxFont *chosen) override { return font_chooser(frame, initial, chosen); }

  void raise_newbie_disconnect_dialog() override { raise(dialogs()->newbie_disconnect); }
  void raise_disconnect_dialog() override { raise(dialogs()->disconnect); }
  void raise_newbie_quit_dialog() override { raise(dialogs()->newbie_quit); }
  void raise_save_and_quit_dialog() override { raise(dialogs()->save_quit); }
  void raise_program_exit_dialog() override { raise(dialogs()->pgm_exit); }
  void help_keyboard_shortcuts() override { krel_show_keyboard_help(frame); }
  void help_basic_commands() override { krel_show_basic_commands_help(frame); }
  void help_more_commands() override { krel_show_more_commands_help(frame); }
  void help_about() override { krel_show_about(frame); }
  void open_web_page(int32_t id) override { krel_open_web_link(frame, id); }

 private:
  krel_quit_dialogs *dialogs() { return krel_mw_quit_dialogs(frame); }
  // Hands the dialog back to the set it came from, so that the set's own raise decides how it is
  // brought up.
  void raise(wxDialog *dialog) { dialogs()->raise(dialog); }

  krel_mw *frame;
};

}  // namespace

krel_menu_frame *krel_mw_install_menus(krel_mw *frame) {
  // The lambda below keeps this raw pointer, so the object must stay alive for as long as the
  // frame can still deliver menu events.
  frame_menu_side *side = new frame_menu_side(frame);
  frame->SetMenuBar(krel_build_menu_bar());
  // Every command id is bound, with an item or not. An id without an operation here
  // (the pop-up manager's entries, which it binds itself) goes on to the frame's other
  // handlers, whichever was bound first.
  frame->Bind(
      wxEVT_MENU,
      [side](wxCommandEvent &event) {
        // A bound handler counts as having dealt with the event unless it calls Skip, so without
        // this call an id that krel_menu_run answers with 0 would stop here.
        if (!krel_menu_run(*side, event.GetId())) event.Skip();
      },
      1, krel_menu_last_id);
  // Comes after SetMenuBar because the marks belong to items of the bar just installed.
  DConfig::instance()->update_menu_checks();
  return side;
}

// The answer is never null and may be the toolkit's own chooser. Passing it back restores the
// earlier state: install A, then B, and the second call answers A.
krel_log_file_chooser krel_set_log_file_chooser(krel_log_file_chooser chooser) {
  krel_log_file_chooser replaced = log_file_chooser;
  log_file_chooser = chooser ? chooser : toolkit_log_file_chooser;
  return replaced;
}

// Follows the same exchange rule as the log file chooser, but with its own pointer, so the two can
// be replaced independently.
krel_font_chooser krel_set_font_chooser(krel_font_chooser chooser) {
  krel_font_chooser replaced = font_chooser;
  font_chooser = chooser ? chooser : toolkit_font_chooser;
  return replaced;
}
