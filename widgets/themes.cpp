/*
 * Holds the colour tables of both theme families and, for each family, a pointer to the current
 * entry. Background entries are copied into a writable array because a style is stored in them;
 * the button table stays constant and its pointer leads straight into it. Each getter and setter
 * first runs its family's create function, so callers need no set-up call. A setter looks the code
 * up, falls back to a built-in theme when nothing matches, and then moves the pointer; only the
 * button setter sends a notice.
 */
#include "widgets/themes.h"

#include <array>

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/change_notices.h"

namespace {

// All nine background themes start with style none.
constexpr std::array<background_theme, 9> background_theme_data = {{
    {{80, 0, 0}, {56, 0, 0}, {32, 0, 0}, background_style_none, theme_red, "red"},
    {{80, 32, 16}, {56, 24, 16}, {32, 16, 8}, background_style_none, theme_brown, "brown"},
    {{80, 80, 0}, {56, 56, 0}, {32, 32, 0}, background_style_none, theme_yellow, "yellow"},
    {{48, 80, 0}, {32, 56, 0}, {16, 32, 0}, background_style_none, theme_ygreen, "ygreen"},
    {{0, 80, 0}, {0, 48, 0}, {0, 32, 0}, background_style_none, theme_green, "green"},
    {{0, 56, 80}, {0, 40, 64}, {0, 24, 48}, background_style_none, theme_cyan, "cyan"},
    {{0, 0, 96}, {0, 0, 64}, {0, 0, 32}, background_style_none, theme_blue, "blue"},
    {{80, 0, 80}, {56, 0, 56}, {32, 0, 32}, background_style_none, theme_purple, "purple"},
    {{64, 64, 64}, {32, 32, 32}, {16, 16, 16}, background_style_none, theme_grey, "grey"},
}};

// Colours 0 to 20 of each button theme. The blue theme's text colours (2, 5, 7, 10,
// 15 and 18) are yellow.
constexpr std::array<button_theme, 9> button_themes = {{
    {{{192, 0, 0},     {80, 0, 0},      {255, 255, 255}, {96, 96, 96},    {64, 0, 0},      {255, 255, 255},
      {48, 0, 0},      {255, 255, 255}, {128, 128, 128}, {64, 0, 0},      {255, 255, 255}, {64, 64, 64},
      {48, 0, 0},      {192, 192, 192}, {48, 0, 0},      {255, 255, 255}, {96, 96, 96},    {32, 0, 0},
      {255, 255, 255}, {32, 0, 0},      {96, 96, 96}},
     theme_red,
     "red"},
    {{{160, 96, 64},   {80, 48, 32},    {255, 255, 255}, {96, 96, 96},    {64, 48, 32},    {255, 255, 255},
      {48, 32, 16},    {255, 255, 255}, {128, 128, 128}, {64, 48, 32},    {255, 255, 255}, {64, 64, 64},
      {48, 32, 16},    {192, 192, 192}, {48, 32, 16},    {255, 255, 255}, {96, 96, 96},    {32, 24, 16},
      {255, 255, 255}, {32, 24, 16},    {96, 96, 96}},
     theme_brown,
     "brown"},
    {{{192, 192, 0},   {96, 96, 96},    {255, 255, 255}, {192, 192, 0},   {64, 64, 64},    {255, 255, 255},
      {48, 48, 48},    {255, 255, 255}, {255, 255, 0},   {64, 64, 64},    {255, 255, 255}, {128, 128, 0},
      {48, 48, 48},    {192, 192, 192}, {48, 48, 48},    {255, 255, 255}, {192, 192, 0},   {32, 32, 32},
      {255, 255, 255}, {32, 32, 32},    {96, 96, 96}},
     theme_yellow,
     "yellow"},
    {{{144, 192, 0},   {72, 96, 0},     {255, 255, 255}, {144, 192, 0},   {48, 64, 0},     {255, 255, 255},
      {32, 48, 0},     {255, 255, 255}, {192, 255, 0},   {48, 64, 0},     {255, 255, 255}, {96, 128, 0},
      {32, 48, 0},     {192, 192, 192}, {32, 48, 0},     {255, 255, 255}, {144, 192, 0},   {16, 32, 0},
      {255, 255, 255}, {16, 32, 0},     {96, 96, 96}},
     theme_ygreen,
     "ygreen"},
    {{{0, 192, 0},     {0, 80, 0},      {255, 255, 255}, {48, 96, 48},    {0, 64, 0},      {255, 255, 255},
      {0, 48, 0},      {255, 255, 255}, {64, 128, 64},   {0, 64, 0},      {255, 255, 255}, {32, 64, 32},
      {0, 48, 0},      {192, 192, 192}, {0, 48, 0},      {255, 255, 255}, {48, 96, 48},    {0, 32, 0},
      {255, 255, 255}, {0, 32, 0},      {96, 96, 96}},
     theme_green,
     "green"},
    {{{48, 144, 192},  {0, 64, 80},     {255, 255, 255}, {48, 144, 192},  {0, 48, 64},     {255, 255, 255},
      {0, 32, 48},     {255, 255, 255}, {64, 192, 255},  {0, 48, 64},     {255, 255, 255}, {0, 96, 128},
      {0, 32, 48},     {192, 192, 192}, {0, 32, 48},     {255, 255, 255}, {0, 144, 192},   {0, 24, 32},
      {255, 255, 255}, {0, 24, 32},     {96, 96, 96}},
     theme_cyan,
     "cyan"},
    {{{48, 48, 192}, {0, 0, 80},    {255, 255, 0}, {48, 48, 192}, {0, 0, 64},    {255, 255, 0}, {0, 0, 48},
      {255, 255, 0}, {64, 64, 255}, {0, 0, 64},    {255, 255, 0}, {0, 0, 128},   {0, 0, 48},    {192, 192, 192},
      {0, 0, 48},    {255, 255, 0}, {0, 0, 192},   {0, 0, 32},    {255, 255, 0}, {0, 0, 32},    {96, 96, 96}},
     theme_blue,
     "blue"},
    {{{192, 96, 192},  {80, 0, 80},     {255, 255, 255}, {96, 48, 96},    {64, 0, 64},     {255, 255, 255},
      {48, 0, 48},     {255, 255, 255}, {128, 64, 128},  {64, 0, 64},     {255, 255, 255}, {64, 32, 64},
      {48, 0, 48},     {192, 192, 192}, {48, 0, 48},     {255, 255, 255}, {96, 48, 96},    {32, 0, 32},
      {255, 255, 255}, {32, 0, 32},     {96, 96, 96}},
     theme_purple,
     "purple"},
    {{{192, 192, 192}, {80, 80, 80},    {255, 255, 255}, {128, 128, 128}, {64, 64, 64},    {255, 255, 255},
      {48, 48, 48},    {255, 255, 255}, {128, 128, 128}, {64, 64, 64},    {255, 255, 255}, {64, 64, 64},
      {32, 32, 32},    {192, 192, 192}, {48, 48, 48},    {255, 255, 255}, {96, 96, 96},    {32, 32, 32},
      {255, 255, 255}, {32, 32, 32},    {96, 96, 96}},
     theme_grey,
     "grey"},
}};

// The background themes are copies of the data: the current one's style changes.
std::array<background_theme, 9> background_themes;
// Points into background_themes, never into the constant data, so the style can be written through
// it. Null means that the copy has not been made yet.
background_theme *current_background = nullptr;
// Points into the constant table, so switching button themes copies no colours. Null until
// create_button_themes has run.
const button_theme *current_button = nullptr;

// Searches by colour code, not by array position: code 1 finds blue, the seventh entry, and code 0
// finds yellow, the third. The return type follows the array's constness, so background_themes
// yields a writable theme and button_themes a const one.
template <typename theme_array>
auto find_theme(theme_array &themes, int index) -> decltype(&themes[0]) {
  // The loop variable has to be a reference: the address returned must be that of the array
  // element, not of a copy that ends with the loop.
  for (auto &theme : themes) {
    if (theme.index == index) return &theme;
  }
  // The setters answer null with a fallback theme. The create functions need no such check,
  // because grey is in both tables.
  return nullptr;
}

}  // namespace

void create_background_themes() {
  // Without this guard a later call would copy the table again, which would reset every style to
  // none and the current theme to grey.
  if (current_background) return;
  // The copy comes before the search because the search reads the index fields of the copy.
  background_themes = background_theme_data;
  current_background = find_theme(background_themes, theme_grey);
}

void create_button_themes() {
  if (current_button) return;
  current_button = find_theme(button_themes, theme_grey);
}

// The array lives as long as the process, so the pointer stays valid. A later style change shows
// through it, but after a colour change it still names the old theme, so callers should ask again.
const background_theme *get_background_theme() {
  create_background_themes();
  return current_background;
}

// The style moves along with the choice: with grey current in style 2 (maze1), selecting code 2
// makes red current, also in style 2.
void set_background_theme_color(int index) {
  create_background_themes();
  background_theme *theme = find_theme(background_themes, index);
  if (theme == nullptr) {
    if (krel_debug_level > 1)
      krel_log_printf("Error in set_background_theme_color() - null theme for index %d.\n", index);
    // Blue is in the table, so this second search cannot fail and the theme is not null below.
    theme = find_theme(background_themes, theme_blue);
  }
  // This must come before the pointer moves; afterwards the line would copy the new theme's old
  // style onto itself. Selecting the current theme again leaves its style as it was.
  theme->style = current_background->style;
  current_background = theme;
}

void set_background_style(int style) {
  create_background_themes();
  // Only the current entry is written. The other entries keep older styles, which do no harm
  // because the style is overwritten when one of them is selected.
  current_background->style = style;
}

const button_theme *get_button_theme() {
  create_button_themes();
  return current_button;
}

void set_button_theme_color(int index) {
  create_button_themes();
  const button_theme *theme = find_theme(button_themes, index);
  if (theme == nullptr) {
    if (krel_debug_level > 1) krel_log_printf("Error in set_button_theme_color() - null theme for index %d.\n", index);
    // The fallback here is grey, whereas an unknown background code selects blue.
    theme = find_theme(button_themes, theme_grey);
  }
  // Comparing addresses is enough, since each theme exists once in the table. An unknown code
  // while grey is current also ends here, without a notice.
  if (theme == current_button) return;
  // The pointer moves before the notice goes out, so that a window asking for the theme in
  // response gets the new one.
  current_button = theme;
  notify_button_theme_changed();
}
