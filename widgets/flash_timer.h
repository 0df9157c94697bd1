#pragma once
// The blink that draws the player's eye to a button or a panel: a tick timer that fires
// twenty times 200 ms apart, the first on the next application tick. The callbacks of
// the buttons, the input window, the status displays and the automap show a white mark
// on the odd fires (1, 3, ..., 19), a black one on the even fires up to the eighteenth,
// and none from the twentieth on: about four seconds in all. The timer stops by itself
// after its twentieth fire but is not freed: the callback frees it there. A window
// that a flash draws on owns its timer (krel_embedded_window::own_timer) and frees it
// with free_owned_timer, so that no fire reaches a window that is gone. Main thread only.

#include "widgets/tick_timer.h"

// Fires of one flash and the time between them, in ms.
inline constexpr int krel_flash_fires = 20;
inline constexpr int krel_flash_period = 200;

// A new running flash timer with the callback and its context; null when memory is out.
tick_timer *tick_timer_create_flash(tick_timer_callback callback, void *context);
// 1 while the timer's fire index is even (the odd fires counted from 1), else 0.
int tick_timer_phase(const tick_timer *timer);
// 1 during the last fire of a flash: its callback clears the mark and frees the timer.
int tick_timer_flash_over(const tick_timer *timer);
// The mark a flash callback shows for the fire that is running: 0 none (the flash is
// over), 1 white, 2 black.
int tick_timer_blink_state(const tick_timer *timer);
