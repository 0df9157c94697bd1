#pragma once
// Paints the main window's background in the current background theme (themes.h):
// black, a solid colour, one of three mazes of 5-pixel cells, or rings of bubbles.
// The patterns come from background_random, rewound to its start state for every row
// (maze) or band (bubbles), so a repaint gives the same picture and a row does not
// depend on the width of the target. Main (GUI) thread only.

#include "runtime/random.h"

class krel_bitmap;

// The painters' own generator, in its default state from start-up on.
extern Random background_random;

// Covers the whole target in the current background theme's style.
void paint_theme_background(krel_bitmap &target);
