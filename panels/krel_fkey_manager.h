#pragma once
// The row of the eight F-key buttons under the main display. The server binds one key
// at a time (its "fkey" button messages); log-in makes every button active and a lost
// connection inactive, which hides the labels without forgetting them. The buttons are
// children of the manager's parent window (the main frame), which destroys them; the
// manager only places and shows them. Main thread only.

#include <cstdint>

#include "client/panel_services.h"
#include "panels/krel_fkey_button.h"
#include "widgets/transparent_window.h"

inline constexpr int krel_fkey_button_count = 8;

class krel_fkey_manager : public krel_transparent_window, public krel_fkey_manager_services {
 public:
  explicit krel_fkey_manager(wxWindow *parent);
  ~krel_fkey_manager() override;
  krel_fkey_manager(const krel_fkey_manager &) = delete;
  krel_fkey_manager &operator=(const krel_fkey_manager &) = delete;

  void show(bool visible) override;
  // Squares of side h - 5 (at least 1) in a row from (x + 3, y + 3), 3 pixels apart;
  // w does not count.
  void move_resize(int x, int y, int w, int h) override;

  // The width the row asks for at a height.
  static int width_for_height(int h) { return 8 * h - 10; }

  void set_all_active(int32_t flag) override;
  // Button 1..8 takes the message's action_string as its label, active; an empty one
  // clears the button. Other numbers are ignored.
  void setup_button(const wendle_rpc::button_configuration &message) override;

  // 1-based; null outside 1..8.
  krel_fkey_button *get_button(int number) const;

 private:
  krel_fkey_button *buttons[krel_fkey_button_count];
};
