/*
 * Blinks a border over the button's picture: each timer tick turns the timer's state into
 * blink_state and asks for a refresh, and the paint that follows reads it.
 */
#include "widgets/newbie_flashable_button.h"

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/flash_timer.h"

newbie_flashable_button::newbie_flashable_button(wxWindow *parent, wxWindowID id)
    : krel_button(parent, id), blink_state(0) {}

newbie_flashable_button::~newbie_flashable_button() = default;

tick_timer *newbie_flashable_button::start_flash() {
  tick_timer *timer = restart_owned_timer(&flash, on_flash_tick, krel_flash_fires, krel_flash_period);
  if (timer == nullptr && krel_debug_level > 1)
    krel_log_printf("Error in newbie_flashable_button::start_flash(), no timer.\n");
  return timer;
}

void newbie_flashable_button::paint(krel_bitmap &target) {
  krel_image_button::paint(target);
  static constexpr krel_rgb white{255, 255, 255};
  static constexpr krel_rgb black{0, 0, 0};
  // Drawn after the base class has painted, or the picture would cover the border.
  if (blink_state == 1) target.DrawBorder(white);
  if (blink_state == 2) target.DrawBorder(black);
}

void newbie_flashable_button::on_flash_tick(void *button, tick_timer *timer) {
  auto *self = static_cast<newbie_flashable_button *>(button);
  self->blink_state = tick_timer_blink_state(timer);
  if (tick_timer_flash_over(timer)) {
    // The timer is freed only after its last state has been read, and flash is cleared so that it
    // never points at a freed timer.
    self->free_owned_timer(timer);
    self->flash = nullptr;
  }
  self->refresh();
}
