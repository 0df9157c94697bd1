/*
 * Paints theme backgrounds into off-screen bitmaps and checks the pixels read back against models
 * computed here or against a second painting. Theme and style are global settings, so use_theme
 * has to run before a bitmap is painted or a model reads the theme's colours. The maze and bubble
 * models replay the painter's random draws from the same seeds in the same order, so an extra or
 * missing draw shifts what follows it in that row or band. The last test saves one picture per
 * style.
 */
#include "widgets/theme_background.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gui_support/picture_file.h"
#include "widgets/krel_bitmap.h"
#include "widgets/themes.h"
#include "window_test_support.h"

namespace {

// A picture as plain pixels, for comparing a painted bitmap with a model of it.
struct picture {
  int w, h;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row

  picture(int width, int height, const krel_rgb &fill) : w(width), h(height), rgb(width * height, pack(fill)) {}

  // Masks each channel to 8 bits and leaves the top byte zero, so black packs to 0, which the
  // tests use as a literal.
  static uint32_t pack(const krel_rgb &c) {
    return (uint32_t(c.r & 255) << 16) | (uint32_t(c.g & 255) << 8) | uint32_t(c.b & 255);
  }
  // Points outside are dropped, which gives the models their clipping; at() has no such check, so
  // its callers must stay inside.
  void set(int x, int y, const krel_rgb &c) {
    if (x >= 0 && y >= 0 && x < w && y < h) rgb[y * w + x] = pack(c);
  }
  uint32_t at(int x, int y) const { return rgb[y * w + x]; }
};

// Reads the bitmap back; every pixel must be opaque.
picture read_back(krel_bitmap &bitmap) {
  picture p(bitmap.GetWidth(), bitmap.GetHeight(), {0, 0, 0});
  wxAlphaPixelData data(bitmap);
  EXPECT_TRUE(data);
  // EXPECT_TRUE does not end the function, so without pixel access it returns here with an
  // all-black picture.
  if (!data) return p;
  wxAlphaPixelData::Iterator row(data);
  int opaque = 0;
  for (int y = 0; y < p.h; y++) {
    wxAlphaPixelData::Iterator it = row;
    for (int x = 0; x < p.w; x++, ++it) {
      p.set(x, y, {it.Red(), it.Green(), it.Blue()});
      opaque += it.Alpha() == 255;
    }
    // The row iterator stays at the line's start while its copy walks the pixels, so moving down
    // one line lands on x = 0 again.
    row.OffsetY(data, 1);
  }
  EXPECT_EQ(opaque, p.w * p.h);
  return p;
}

picture painted(int w, int h) {
  krel_bitmap target(w, h);
  paint_theme_background(target);
  return read_back(target);
}

void use_theme(int index, int style) {
  set_background_theme_color(index);
  set_background_style(style);
}

const krel_rgb black = {0, 0, 0};

// The maze strokes one cell at (x, y) makes, both end points included: straight ones
// along an axis, diagonal ones corner to corner.
void model_maze_cell(picture &p, int style, int x, int y, uint32_t v, const background_theme &t) {
  if (style == background_style_maze3) {
    const krel_rgb &c = (v & 2) ? t.c2 : t.c1;
    // Six points on a five-pixel grid: a stroke ends on a neighbouring cell's pixels, so the order
    // in which cells are drawn decides the colour there.
    for (int i = 0; i <= 5; i++) {
      if (v & 1) {
        p.set(x + i, y + i, c);
      } else {
        p.set(x + 5 - i, y + i, c);
      }
    }
    return;
  }
  // For maze2, bits 2 to 4 must all be zero for the first colour, one value in eight: v = 0x21
  // gives c1 and, from its low two bits, a stroke downwards.
  const krel_rgb &c = (style == background_style_maze2 && (v & 0x1C) == 0) ? t.c1 : t.c2;
  const int dx[4] = {1, 0, -1, 0};
  const int dy[4] = {0, 1, 0, -1};
  for (int i = 0; i <= 5; i++) p.set(x + dx[v & 3] * i, y + dy[v & 3] * i, c);
}

picture model_maze(int style, int w, int h) {
  const background_theme &theme = *get_background_theme();
  picture p(w, h, black);
  Random random;
  for (int y = 0; y < h; y += 5) {
    // Rewinding and mixing in y makes a row's draws depend on y alone, not on how many cells
    // earlier rows had.
    random.restore_seed();
    random.mix(y);
    for (int x = 0; x < w; x += 5) model_maze_cell(p, style, x, y, random.raw(), theme);
  }
  return p;
}

struct maze_case {
  int style;
  int w, h;
};

TEST(ThemeBackground, MazesDrawOneClippedStrokePerFivePixelCellFromTheRewoundGenerator) {
  const maze_case cases[] = {
      {background_style_maze1, 10, 10},  // four cells; strokes leaving the target are clipped
      {background_style_maze1, 23, 17}, {background_style_maze2, 23, 17},
      {background_style_maze3, 23, 17}, {background_style_maze3, 1, 1},
  };
  for (const maze_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " " << c.w << "x" << c.h);
    use_theme(theme_purple, c.style);
    picture expected = model_maze(c.style, c.w, c.h);
    picture got = painted(c.w, c.h);
    EXPECT_EQ(got.rgb, expected.rgb);
  }
}

TEST(ThemeBackground, MazeOfFourCellsUsesOnlyBlackAndTheSecondColour) {
  use_theme(theme_cyan, background_style_maze1);
  picture got = painted(10, 10);
  std::set<uint32_t> colours(got.rgb.begin(), got.rgb.end());
  // Equality works both ways: four strokes of six pixels cover at most 24 of the 100, so black
  // must remain, and the first colour must not appear.
  EXPECT_EQ(colours, (std::set<uint32_t>{0, picture::pack(get_background_theme()->c2)}));
}

TEST(ThemeBackground, RowsRepeatOnEveryRepaintAndDoNotDependOnTheWidth) {
  for (int style : {background_style_maze2, background_style_maze3, background_style_bubbles}) {
    SCOPED_TRACE(style);
    use_theme(theme_green, style);
    picture first = painted(64, 48);
    // Draws between repaints must not shift the pattern.
    for (int i = 0; i < 7; i++) background_random.raw();
    picture again = painted(64, 48);
    EXPECT_EQ(first.rgb, again.rgb);

    // Columns the extra cells or bubbles of the wider target cannot reach.
    picture narrow = painted(32, 48);
    // At width 64 the first extra maze cell starts at x = 35 and reaches back to 30; the first
    // extra bubble column starts at 32 and, with a radius of at most 5, reaches 27. Both limits
    // lie below that.
    int compared = style == background_style_bubbles ? 16 : 26;
    int differing = 0;
    for (int y = 0; y < 48; y++) {
      for (int x = 0; x < compared; x++) differing += narrow.at(x, y) != first.at(x, y);
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(ThemeBackground, SolidFillsWithTheThirdColourAndOtherStylesWithBlack) {
  for (int style : {int(background_style_solid), int(background_style_none), 9, -1}) {
    SCOPED_TRACE(style);
    use_theme(theme_brown, style);
    uint32_t expected = style == background_style_solid ? picture::pack(get_background_theme()->c3) : 0;
    picture got = painted(13, 7);
    EXPECT_EQ(got.rgb, std::vector<uint32_t>(13 * 7, expected));
  }
}

// The ring of one bubble: centre and size from three draws.
struct bubble {
  int cx, cy, k;
};

// The bubbles of column x0 in every band and pass of a target h high.
std::vector<bubble> model_bubble_column(int x0_wanted, int w, int h) {
  std::vector<bubble> found;
  Random random;
  // Rounds the width up to a multiple of 16: widths 1 and 16 both give 16, hence the same columns,
  // -16 and 0.
  int x_end = (w + 15) / 16 * 16;
  for (int pass = 0; pass < 4; pass++) {
    int seed = 1097233 + 137 * pass;
    for (int y = 0; y < h; y += 16, seed += 128144 + 16 * pass) {
      random.restore_seed();
      random.mix(seed);
      for (int x0 = -16; x0 < x_end; x0 += 16) {
        // The three draws are made for unwanted columns too, since skipping them would shift the
        // values of the columns that follow.
        uint32_t a = random.raw(), b = random.raw(), c = random.raw();
        // The ring's radius is k + 2, from 2 to 5: c = 13 gives k = 3 and radius 5.
        if (x0 == x0_wanted) found.push_back({x0 + int(a & 15), y + int(b & 15), int((c >> 2) & 3)});
      }
    }
  }
  return found;
}

TEST(ThemeBackground, BubblesOnAOnePixelWideTargetStillDrawTheColumnsLeftOfAndAtZero) {
  const int h = 160;
  // Both columns have rings that reach column 0, so leaving out either would show.
  for (int x0 : {-16, 0}) {
    int reaching = 0;
    for (const bubble &b : model_bubble_column(x0, 1, h)) reaching += b.cx - (b.k + 2) <= 0 && b.cx + (b.k + 2) >= 0;
    EXPECT_GT(reaching, 0) << "column " << x0;
  }

  use_theme(theme_yellow, background_style_bubbles);
  picture one = painted(1, h);
  picture sixteen = painted(16, h);  // columns -16 and 0 as well
  std::vector<uint32_t> first_column;
  for (int y = 0; y < h; y++) first_column.push_back(sixteen.at(0, y));
  EXPECT_EQ(one.rgb, first_column);
  // More than one colour must show, or the comparison above could pass on two blank columns.
  EXPECT_NE(std::set<uint32_t>(one.rgb.begin(), one.rgb.end()).size(), 1u);
}

TEST(ThemeBackground, BubblesShowOnlyBlackAndTheThreeThemeColours) {
  use_theme(theme_red, background_style_bubbles);
  const background_theme &t = *get_background_theme();
  picture got = painted(200, 120);
  std::set<uint32_t> colours(got.rgb.begin(), got.rgb.end());
  EXPECT_EQ(colours, (std::set<uint32_t>{0, picture::pack(t.c1), picture::pack(t.c2), picture::pack(t.c3)}));
}

// A window-sized picture of each style in the red theme, for looking at.
TEST(ThemeBackground, ArtefactOneMainWindowBackgroundPerStyle) {
  // Registers the PNG handler only if none is present; wxImage takes ownership of it, so it is not
  // deleted here.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  const std::tuple<int, const char *> styles[] = {
      {background_style_none, "None"},   {background_style_solid, "Solid"},     {background_style_maze1, "Maze1"},
      {background_style_maze2, "Maze2"}, {background_style_bubbles, "Bubbles"}, {background_style_maze3, "Maze3"},
  };
  for (const auto &[style, label] : styles) {
    use_theme(theme_red, style);
    krel_bitmap target(984, 728);
    paint_theme_background(target);
    const std::filesystem::path path = artefact_path(std::string("theme_background_") + label + ".png");
    // Only the saving is checked; the picture itself is judged by eye.
    EXPECT_TRUE(save_png(target.ConvertToImage(), path)) << path;
  }
}

}  // namespace
