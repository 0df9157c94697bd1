#pragma once
// The main frame's information screens, web links, quit and disconnect dialogs and the
// server's configuration words, as plain functions for the menus and the client
// commands. The texts live in info_screens, quit_dialogs and config_words (which dialog
// a request raises is the menu handlers' decision); this is where they meet the frame.
// Main thread only.

#include <cstdint>

class krel_mw;
class krel_quit_dialogs;
class krel_mw_quit_side;

// Help / Keyboard Shortcuts (id 78) and "//help".
void krel_show_keyboard_help(krel_mw *frame);
// Help / Basic Commands (id 79): "help" to the server once logged in.
void krel_show_basic_commands_help(krel_mw *frame);
// Help / More Commands (id 80): "help me" to the server once logged in.
void krel_show_more_commands_help(krel_mw *frame);
// Help / About (id 95) and "//version".
void krel_show_about(krel_mw *frame);
// "//commands".
void krel_show_client_commands(krel_mw *frame);
// The Online Info items and Maps (ids 81, 82, 84 to 88, 90 to 94) -> 1 when the browser
// was started.
int krel_open_web_link(krel_mw *frame, int32_t id);

// The frame's five dialogs; raise one with krel_quit_dialogs::raise.
krel_quit_dialogs *krel_mw_quit_dialogs(krel_mw *frame);

// The frame's side of the dialogs: made hidden in the frame's construction, freed in its
// destruction (the dialogs themselves go with the frame's children).
krel_mw_quit_side *krel_mw_make_quit_side(krel_mw *frame);
void krel_mw_free_quit_side(krel_mw_quit_side *side);
