/*
 * Builds and places the walking buttons from one table, which gives each its label, command, exit
 * bit and position. The same index links a table row to its button in every loop, so the row order
 * also fixes the numbers get_button takes. The buttons belong to the parent window, hence showing,
 * moving and enabling the block are passed on to them one by one.
 */
#include "panels/krel_direction_buttons.h"

namespace {

constexpr int small = 31;
// A 31-pixel button and a 2-pixel gap. The third column ends at 66 + 31 = 97 and the last row at
// 99 + 31 = 130, the block's fixed width and height.
constexpr int step = 33;

}  // namespace

const krel_direction_button_row krel_direction_button_table[krel_direction_button_count] = {
    {"NW", "nwest", 0x80, 0, step, small, small},
    {"N", "north", 0x1, step, step, small, small},
    {"NE", "neast", 0x2, 2 * step, step, small, small},
    {"W", "west", 0x40, 0, 2 * step, small, small},
    {"Out", "out", 0, step, 2 * step, small, small},
    {"E", "east", 0x4, 2 * step, 2 * step, small, small},
    {"SW", "swest", 0x20, 0, 3 * step, small, small},
    {"S", "south", 0x10, step, 3 * step, small, small},
    {"SE", "seast", 0x8, 2 * step, 3 * step, small, small},
    {"Up", "up", 0x100, 49, 0, 48, small},
    {"Down", "down", 0x200, 0, 0, 48, small},
};

krel_direction_buttons::krel_direction_buttons(wxWindow *parent) : krel_transparent_window(parent), buttons{} {
  for (int i = 0; i < krel_direction_button_count; ++i) {
    const krel_direction_button_row &row = krel_direction_button_table[i];
    buttons[i] = new krel_command_button(parent);
    buttons[i]->setup(row.label, row.command, 0);
    // Lit once here; set_exit_highlights passes over rows without an exit bit, so "Out" keeps its
    // light.
    if (row.exit_bit == 0) buttons[i]->set_highlight(1);
  }
}

// The parent window destroys the buttons.
krel_direction_buttons::~krel_direction_buttons() = default;

void krel_direction_buttons::show(bool flag) {
  for (krel_command_button *button : buttons) button->Show(flag);
}

void krel_direction_buttons::move_resize(int left, int top, int, int) {
  for (int i = 0; i < krel_direction_button_count; ++i) {
    const krel_direction_button_row &row = krel_direction_button_table[i];
    buttons[i]->set_size(left + row.dx, top + row.dy, row.w, row.h);
  }
}

void krel_direction_buttons::enable_all() {
  for (krel_command_button *button : buttons) button->set_enabled(1);
}

void krel_direction_buttons::disable_all() {
  for (krel_command_button *button : buttons) button->set_enabled(0);
}

// A mask of 0x101 lights "N" and "Up" and darkens the other exits. The table's bits end at 0x200,
// well inside the 16 bits kept here.
void krel_direction_buttons::set_exit_highlights(int32_t bits) {
  const int32_t exits = bits & 0xFFFF;
  for (int i = 0; i < krel_direction_button_count; ++i) {
    int32_t bit = krel_direction_button_table[i].exit_bit;
    const int lit = (exits & bit) != 0 ? 1 : 0;
    // Every step into another room brings a mask; most leave most buttons as they were.
    if (bit != 0 && buttons[i]->get_highlight() != lit) buttons[i]->set_highlight(lit);
  }
}

// 1 gives "NW" and 11 gives "Down"; 0 and 12 give null.
krel_command_button *krel_direction_buttons::get_button(int index) const {
  return index >= 1 && index <= krel_direction_button_count ? buttons[index - 1] : nullptr;
}
