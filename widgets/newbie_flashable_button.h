#pragma once
// A button that can blink a one-pixel border white and black for about four seconds
// to draw the player's eye (flash_timer.h). The command, pop-up, hint and direction
// buttons are of this kind. The button owns the timer of its flash, so a button
// destroyed while it blinks takes its timer with it. Main (GUI) thread only.

#include <cstdint>

#include "widgets/krel_button.h"

class newbie_flashable_button : public krel_button {
 public:
  newbie_flashable_button(wxWindow *parent, wxWindowID id);
  ~newbie_flashable_button() override;

  // Starts a flash (a flash already running starts over) and answers its timer, which
  // the button frees at the flash's end; null, with nothing started, when no timer can
  // be had.
  tick_timer *start_flash();
  // 0 no border, 1 white, 2 black.
  int get_blink_state() const { return blink_state; }

  void paint(krel_bitmap &target) override;

  // The flash callback: the blink convention of flash_timer.h on the blink state.
  static void on_flash_tick(void *button, tick_timer *timer);

 protected:
  int32_t blink_state;

 private:
  // The running flash, or null.
  tick_timer *flash = nullptr;
};
