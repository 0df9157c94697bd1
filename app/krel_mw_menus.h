#pragma once
// The main frame's menus: the menu bar built from its table (menu_bar.h), every
// command id bound to the menu handlers (menu_handlers.h), and the frame as the
// handlers see it (menu_frame.h). The two modal choosers (the log file's file dialog
// and the font dialog) are the toolkit's dialogs unless a test installs its own, so
// that no test waits on a modal dialog. Main thread only.

#include <cstdint>

class krel_menu_frame;
class krel_mw;
class wxFont;
class wxString;
class wxWindow;

// Builds the menu bar, makes it the frame's, binds every command id and ticks the
// marks from the settings. Answers the frame's menu side, which the frame deletes.
krel_menu_frame *krel_mw_install_menus(krel_mw *frame);

// The log file chooser: 1 on OK, with the path as the toolkit's file dialog gives it in
// path and the chosen file type's index (0 HTML, 1 plain text) in file_type.
typedef int (*krel_log_file_chooser)(wxWindow *parent, wxString *path, int32_t *file_type);
// The font chooser: 1 on OK, with the chosen font in chosen.
typedef int (*krel_font_chooser)(wxWindow *parent, const wxFont &initial, wxFont *chosen);
// Install a chooser (null: the toolkit's dialog again) and answer the one replaced.
krel_log_file_chooser krel_set_log_file_chooser(krel_log_file_chooser chooser);
krel_font_chooser krel_set_font_chooser(krel_font_chooser chooser);
