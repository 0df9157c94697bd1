#pragma once
// Walking by mouse on the automap: which direction the pointer points to from the
// centre of the view, and the word a click on it sends.

#include <cstdint>

// 0 none (near the centre), 1 E, 2 SE, 3 S, 4 SW, 5 W, 6 NW, 7 N, 8 NE, 9 down (the
// bottom-right corner), 10 up (the top-right corner); v is the view size, c the cell
// size, (x, y) the pointer in the view.
int32_t krel_automap_pointer_direction(int32_t x, int32_t y, int32_t v, int32_t c);

// "east" ... "up" for directions 1 to 10; null otherwise.
const char *krel_automap_direction_word(int32_t direction);
