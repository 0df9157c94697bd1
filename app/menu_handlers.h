#pragma once
// The operations behind the menu items (menu_bar.h), and the keyboard-driven font,
// automap, input and channel window adjustments that share their logic. Almost every
// one is a step over the settings registry (dconfig.h): a check item stores the inverse
// of its setting, a radio item stores its value, and the setter re-ticks the menu and
// applies the change. The few with logic of their own (connection state, the quit and
// disconnect flow, the log file, fonts, automap) reach the frame through
// krel_menu_frame. Main thread only.

#include <cstdint>

class krel_menu_frame;

// Runs the operation of menu id: 1 when id has one, 0 (nothing done) otherwise: the
// pop-up manager's entries (96-111, 113) are its own. Every command id lies within
// 1..krel_menu_last_id.
int krel_menu_run(krel_menu_frame &frame, int32_t id);
constexpr int32_t krel_menu_last_id = 113;

// Steps the frame and the command line's keys also take.
void krel_menu_verify_disconnect(krel_menu_frame &frame);
// The frame's close request.
void krel_menu_verify_program_exit(krel_menu_frame &frame);
// Places the automap and the group display for the current layout and asks for a
// relayout, which redraws the background.
void krel_menu_apply_layout(krel_menu_frame &frame);
void krel_menu_show_font_colors_message(krel_menu_frame &frame, const char *scheme_name);
// Nothing above the largest font size a character's settings hold.
void krel_menu_font_bigger(krel_menu_frame &frame);
// Nothing below size 3.
void krel_menu_font_smaller(krel_menu_frame &frame);
// Stores automap_display, shows or hides the automap and asks for a relayout.
void krel_menu_set_automap_display(krel_menu_frame &frame, int32_t value);
// The command line's keys: as the menu items, then the frame is laid out at once.
void krel_menu_toggle_automap(krel_menu_frame &frame);
void krel_menu_increase_map_size(krel_menu_frame &frame);
void krel_menu_decrease_map_size(krel_menu_frame &frame);
// The command line's keys for the input and channel window heights (each setter asks
// for the relayout): input height in steps of 12 down to 24, the channel window's
// share in steps of 5 within 10..80 percent.
void krel_menu_shrink_input_height();
void krel_menu_grow_input_height();
void krel_menu_grow_channel_window();
void krel_menu_shrink_channel_window();
