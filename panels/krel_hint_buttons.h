#pragma once
// The column of twelve suggestion buttons at the right edge of the main frame, under
// the direction buttons. The server fills one button at a time (label, command, tool
// tip) and empties them all at once; while the client is not connected the top one
// offers "Connect" and the bottom one "Quit". A button is on view only while the block
// is visible and the button is enabled; an empty button keeps its place in the column.
// The buttons are children of the block's parent window (the main frame), which
// destroys them. Main thread only.

#include <cstdint>

#include "client/panel_services.h"
#include "panels/krel_command_button.h"
#include "widgets/transparent_window.h"

inline constexpr int krel_hint_button_count = 12;

class krel_hint_buttons : public krel_transparent_window, public krel_hint_buttons_services {
 public:
  // Place of button i (1-based) in the column, relative to the block's top-left corner.
  static constexpr int button_width = 97;
  static constexpr int button_height = 26;
  static constexpr int first_top = 16;
  static constexpr int pitch = 33;

  explicit krel_hint_buttons(wxWindow *parent);
  ~krel_hint_buttons() override;
  krel_hint_buttons(const krel_hint_buttons &) = delete;
  krel_hint_buttons &operator=(const krel_hint_buttons &) = delete;

  // Shown: the block is placed, which shows the enabled buttons. Hidden: every button.
  void show(bool visible) override;
  // While the block is visible: the enabled buttons take their places in the column
  // from (x, y) and show, the others hide. w and h do not count.
  void move_resize(int x, int y, int w, int h) override;

  void setup_button(const wendle_rpc::button_configuration &message) override;
  // Both leave every button empty, disabled and hidden.
  void clear_all_buttons() override;
  void hide_all_buttons() override;
  // "Connect" on top and "Quit" at the bottom, for the next placing to show.
  void show_disconnected_buttons() override;
  void flash_all() override;

  // 1-based; null outside 1..12.
  krel_command_button *get_button(int number) const;

 private:
  // Places (or hides, when disabled) the button at index in a block at (left, top); only
  // while the block is shown. A server message changes one button: only that one is
  // placed again.
  void place_button(int index, int left, int top);

  krel_command_button *buttons[krel_hint_button_count];
};
