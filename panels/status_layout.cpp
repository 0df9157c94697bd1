#include "status_layout.h"

namespace {

// The widest text each column can need in one text mode; the experience text is null
// where the arrangement has no experience column.
struct column_texts {
  const char *hp;
  const char *mana;
  const char *move;
  const char *exp;
};

const column_texts three_column_modes[] = {
    {" hp:0000/0000   ", " mana:0000/0000   ", " move:0000/0000   ", nullptr},
    {" hp:0000/0000 ", " mn:0000/0000 ", " mv:0000/0000 ", nullptr},
    {" hp:0000  ", " mn:0000  ", " mv:0000  ", nullptr},
};

const column_texts four_column_modes[] = {
    {" hp:0000/0000   ", " mana:0000/0000   ", " move:0000/0000   ", " exp: FULL "},
    {" hp:0000/0000 ", " mn:0000/0000 ", " mv:0000/0000 ", " xp: FULL"},
    {" hp:0000  ", " mn:0000  ", " mv:0000  ", " xp: FULL"},
};

struct text_size {
  int width = 0;
  int height = 0;
};

// Measures text; the height is that of the last text measured, as every row uses it.
int measure(const krel_glyph_set &font, const char *text, int *last_height) {
  text_size size;
  font.text_extent(text, &size.width, &size.height);
  *last_height = size.height;
  return size.width;
}

// Tries the three text modes for `columns` bar columns; a mode fits when its bar width
// stays above width / min_share. Answers whether one fitted.
bool fit_texts(const krel_glyph_set &font, int width, const column_texts *modes, int columns, int min_share,
               krel_status_values *values, int *text_height) {
  krel_status_geometry &g = values->geometry;
  for (int mode = 0; mode < 3; ++mode) {
    const column_texts &texts = modes[mode];
    int a = measure(font, texts.hp, text_height);
    int b = measure(font, texts.mana, text_height);
    int c = measure(font, texts.move, text_height);
    int e = texts.exp != nullptr ? measure(font, texts.exp, text_height) : 0;
    int bar_width = (width - a - b - c - e - 20) / columns;
    if (bar_width <= width / min_share) continue;
    values->text_mode = mode;
    g.bar_width = bar_width;
    g.hp_bar_x = 10;
    g.mana_bar_x = 10 + a + bar_width;
    g.move_bar_x = g.mana_bar_x + bar_width + b;
    g.exp_bar_x = columns == 4 ? g.move_bar_x + bar_width + c : g.move_bar_x;
    return true;
  }
  return false;
}

// Bars without texts, evenly spaced; a display too narrow even for that gets bars of
// 15 pixels.
void bars_only(int width, int columns, krel_status_values *values) {
  krel_status_geometry &g = values->geometry;
  values->text_mode = 3;
  int narrowest = columns == 4 ? 109 : 94;
  g.bar_width = width <= narrowest ? 15 : (width - 50) / columns;
  int step = width <= narrowest ? 25 : g.bar_width + 10;
  g.hp_bar_x = 10;
  g.mana_bar_x = 10 + step;
  g.move_bar_x = 10 + 2 * step;
  g.exp_bar_x = columns == 4 ? 10 + 3 * step : g.move_bar_x;
}

}  // namespace

void krel_status_layout(const krel_glyph_set &font, int width, int height, krel_status_values *values) {
  krel_status_geometry &g = values->geometry;
  int text_height = 0;
  bool vitals = values->show_vitals != 0;
  bool exp = values->show_exp != 0;
  bool enemy = values->show_enemy != 0;
  if (exp && !vitals && !enemy) {
    g.exp_bar_x = 10;
    g.bar_width = (2 * width) / 3;
    measure(font, " exp:FULL ", &text_height);
  } else if (vitals && exp && !enemy) {
    if (!fit_texts(font, width, four_column_modes, 4, 10, values, &text_height)) bars_only(width, 4, values);
  } else {
    if (!fit_texts(font, width, three_column_modes, 3, 7, values, &text_height)) bars_only(width, 3, values);
  }

  if (enemy && vitals) {
    g.bar_height = height / 4;
    g.bar_row2_y = height / 8;
    g.bar_row1_y = height / 2 + height / 8;
    g.text_row2_y = (height / 2 - text_height) / 2;
    g.text_row1_y = height / 2 + g.text_row2_y;
  } else {
    g.bar_height = height / 2;
    g.bar_row1_y = g.bar_row2_y = height / 4;
    g.text_row1_y = g.text_row2_y = (height - text_height) / 2;
  }
}
