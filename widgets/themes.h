#pragma once
// The two families of colour themes the player picks from the Themes menu. A
// background theme paints the main window's background in one of six styles; a button
// theme colours every button and tab. Each family is built on first use with grey
// current and lives until the process ends; only the current-theme choices and the
// current background theme's style change at run time. Themes are named by their
// colour code (the index), which the menus and the settings store. Main (GUI) thread
// only.

#include <cstdint>

#include "widgets/krel_rgb.h"

// Styles of a background theme (the menu labels are "None", "Solid", "Maze1",
// "Maze2", "Bubbles", "Maze3"). Any other value paints black as style none does.
enum background_style : int32_t {
  background_style_none = 0,
  background_style_solid = 1,
  background_style_maze1 = 2,
  background_style_maze2 = 3,
  background_style_bubbles = 4,
  background_style_maze3 = 5,
};

struct background_theme {
  krel_rgb c1;
  krel_rgb c2;
  krel_rgb c3;
  int32_t style;
  int32_t index;
  const char *name;
};

constexpr int button_theme_colors = 21;

// Colours 1 to 20 are the roles in a button's state bitmaps; other panels take single
// entries (the automap 0, the F-key buttons 11 and 12, the tabs 1 and 14).
struct button_theme {
  krel_rgb colors[button_theme_colors];
  int32_t index;
  const char *name;
};

// Colour codes of the built-in themes, the same for both families.
enum theme_color_code : int32_t {
  theme_red = 2,
  theme_brown = 40,
  theme_yellow = 0,
  theme_ygreen = 50,
  theme_green = 60,
  theme_cyan = 70,
  theme_blue = 1,
  theme_purple = 80,
  theme_grey = 90,
};

// Builds the family and makes grey current, once; later calls do nothing.
void create_background_themes();
void create_button_themes();

const background_theme *get_background_theme();
// Makes the theme with that colour code current and carries the style of the theme
// current before over to it. A code that names no theme selects blue (logged when the
// debug level is above 1). No window is told: the caller repaints the background.
void set_background_theme_color(int index);
// Stores the style in the current background theme.
void set_background_style(int style);

const button_theme *get_button_theme();
// Makes the theme with that colour code current; a code that names no theme selects
// grey (logged when the debug level is above 1). Every window is told only when the
// current theme changed.
void set_button_theme_color(int index);
