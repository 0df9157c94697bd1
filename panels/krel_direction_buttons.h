#pragma once
// The block of eleven walking buttons at the right of the main frame: the eight compass
// directions around "Out", with "Down" and "Up" above them. The server lights the
// buttons of the current room's exits through an exit mask; "Out" is always lit. The
// buttons are children of the block's parent window (the main frame), which destroys
// them; the block only places and shows them. Main thread only.

#include <cstdint>

#include "client/panel_services.h"
#include "panels/krel_command_button.h"
#include "widgets/transparent_window.h"

// One walking button: its label, the line it sends, its exit bit (0: none, always lit)
// and its place relative to the block's top-left corner.
struct krel_direction_button_row {
  const char *label;
  const char *command;
  int32_t exit_bit;
  int32_t dx;
  int32_t dy;
  int32_t w;
  int32_t h;
};

inline constexpr int krel_direction_button_count = 11;

// The buttons in order, 1-based index i at entry i - 1.
extern const krel_direction_button_row krel_direction_button_table[krel_direction_button_count];

class krel_direction_buttons : public krel_transparent_window, public krel_direction_buttons_services {
 public:
  explicit krel_direction_buttons(wxWindow *parent);
  ~krel_direction_buttons() override;
  krel_direction_buttons(const krel_direction_buttons &) = delete;
  krel_direction_buttons &operator=(const krel_direction_buttons &) = delete;

  void show(bool visible) override;
  // Only x and y count: the block has a fixed size (get_width, get_height).
  void move_resize(int x, int y, int w, int h) override;

  static int get_width() { return 97; }
  static int get_height() { return 130; }

  void enable_all() override;
  void disable_all() override;
  // Lights each button whose exit bit is set in the mask and darkens the others; "Out"
  // stays lit.
  void set_exit_highlights(int32_t bits) override;

  // 1-based as in krel_direction_button_table; null outside 1..11.
  krel_command_button *get_button(int index) const;

 private:
  krel_command_button *buttons[krel_direction_button_count];
};
