/*
 * Keeps a bitmap of the theme with the logo drawn into it, and at each paint copies it to the
 * window and draws the caption on top. redraw settles the bitmap's size and contents, and paint
 * draws nothing until redraw has run once. The size outlives the bitmap, so paint can make it
 * again after rest. logo_placed ties the saved pixels to the present bitmap: painting the theme or
 * resting clears it, and the next paint then saves and draws afresh.
 */
#include "app/main_background.h"

#include <wx/dc.h>
#include <wx/font.h>

#include <algorithm>

#include "app/embedded_images.h"
#include "app/info_screens.h"
#include "widgets/krel_bitmap.h"
#include "widgets/krel_frame.h"
#include "widgets/theme_background.h"

namespace {

constexpr int logo_font_points = 9;
// The caption tucks under the logo by this much.
constexpr int32_t caption_overlap = 5;

}  // namespace

int32_t krel_background_side(int32_t needed) {
  // Without the clamp a negative side could stay negative: -600 would give -512 + 256 = -256.
  // Clamped, it gives one step, 256.
  needed = std::max<int32_t>(needed, 0);
  return needed / krel_background_step * krel_background_step + krel_background_step;
}

krel_background_plan krel_plan_background(int32_t bitmap_width, int32_t bitmap_height, int32_t width, int32_t height,
                                          int changed) {
  const bool missing = bitmap_width < 0 || bitmap_height < 0;
  // One side too small is enough: a 1024 by 768 bitmap for an 1100 by 700 window becomes 1280 by
  // 1024.
  if (missing || bitmap_width < width || bitmap_height < height) {
    // Both sides come from the larger of the old bitmap and the window, so a side that
    // was already large enough grows by a step as well.
    return {background_grow, krel_background_side(std::max(bitmap_width, width)),
            krel_background_side(std::max(bitmap_height, height))};
  }
  return {changed ? background_repaint : background_keep, bitmap_width, bitmap_height};
}

krel_logo_placement krel_place_logo(int32_t layout, int32_t width, int32_t height, int32_t logo_width,
                                    int32_t logo_height, int32_t caption_width, int32_t caption_height) {
  krel_logo_placement at;
  at.rect.width = std::max(caption_width, logo_width);
  // The overlap is counted once: a 200 by 100 logo with a 120 by 15 caption gives a rectangle of
  // 200 by 110. In layout 2 the logo then starts at x 0 and the caption at x 40, y 95, ending at
  // the rectangle's lower edge.
  at.rect.height = logo_height + caption_height - caption_overlap;
  const int32_t half = at.rect.width / 2;
  switch (layout) {
    case 2:  // top left
      at.logo_x = half - logo_width / 2;
      at.logo_y = 0;
      at.caption_x = half - caption_width / 2;
      at.caption_y = logo_height - caption_overlap;
      at.rect.x = 0;
      at.rect.y = 0;
      break;
    case 1:  // bottom left
      at.logo_x = half - logo_width / 2;
      at.logo_y = height - logo_height - caption_height + 2 * caption_overlap;
      at.caption_x = half - caption_width / 2;
      at.caption_y = height - caption_height;
      at.rect.x = 0;
      at.rect.y = height - at.rect.height;
      break;
    default:  // bottom right
      at.logo_x = width - half - logo_width / 2;
      at.logo_y = height - logo_height - caption_height + 2 * caption_overlap;
      at.caption_x = width - half - caption_width / 2;
      at.caption_y = height - caption_height;
      at.rect.x = width - at.rect.width;
      at.rect.y = height - at.rect.height;
      break;
  }
  return at;
}

int krel_logo_hit(const krel_logo_rect &rect, int32_t x, int32_t y) {
  // Before the first paint the rectangle is all zeros, and no point passes these strict
  // comparisons.
  return x > rect.x && x < rect.x + rect.width && y > rect.y && y < rect.y + rect.height;
}

krel_main_background::~krel_main_background() {
  delete background;
  delete under_logo;
  delete font;
}

krel_background_action krel_main_background::redraw(int32_t width, int32_t height, int32_t style, int32_t theme) {
  const int changed = style != last_style || theme != last_theme;
  const krel_background_plan plan = krel_plan_background(width_kept, height_kept, width, height, changed);
  // Also taken at rest, when there is no bitmap: the size kept still fits, and the next paint
  // makes the bitmap again.
  if (plan.action == background_keep) return plan.action;
  // After a rest a repaint finds no bitmap although the size is known, so it has to make one too.
  if (plan.action == background_grow || background == nullptr) {
    delete background;
    background = new krel_bitmap(plan.width, plan.height);
    width_kept = plan.width;
    height_kept = plan.height;
  }
  paint_theme();
  last_style = style;
  last_theme = theme;
  ++painted;
  return plan.action;
}

void krel_main_background::paint_theme() {
  paint_theme_background(*background);
  // The theme covered the logo; what it had covered is stale.
  logo_placed = false;
}

void krel_main_background::rest() {
  delete background;
  // paint and place_logo test these pointers for null, and the destructor deletes them again.
  background = nullptr;
  delete under_logo;
  under_logo = nullptr;
  logo_placed = false;
  copier.release();
}

void krel_main_background::place_logo(const krel_bitmap &image, int32_t x, int32_t y) {
  if (logo_placed && x == logo_x && y == logo_y) return;
  // The old pixels must go back before new ones are saved; where the two places overlap, the saved
  // copy would otherwise contain part of the old logo.
  if (logo_placed) background->DrawBitmapIgnoreAlpha(*under_logo, logo_x, logo_y);
  if (!under_logo || under_logo->GetWidth() != image.GetWidth() || under_logo->GetHeight() != image.GetHeight()) {
    delete under_logo;
    under_logo = new krel_bitmap(image.GetWidth(), image.GetHeight());
  }
  // The negative offset brings the background's pixel (x, y) to (0, 0) of the small bitmap. This
  // has to come before the logo is drawn, which overwrites those pixels.
  under_logo->DrawBitmapIgnoreAlpha(*background, -x, -y);
  background->DrawBitmapIgnoreAlpha(image, x, y);
  logo_x = x;
  logo_y = y;
  logo_placed = true;
}

int krel_main_background::paint(wxWindowDC &dc, int32_t width, int32_t height, int32_t layout) {
  if (width_kept < 0) return 0;
  if (background == nullptr) {
    background = new krel_bitmap(width_kept, height_kept);
    paint_theme();
    ++restored;
  }
  if (font == nullptr) {
    font = new wxFont(logo_font_points, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, true,
                      wxEmptyString, wxFONTENCODING_DEFAULT);
  }
  dc.SetTextForeground(*wxWHITE);
  dc.SetTextBackground(*wxBLACK);
  dc.SetFont(*font);
  wxCoord caption_width = 0;
  wxCoord caption_height = 0;
  const wxString caption(krel_web_host(), wxConvISO8859_1);
  dc.GetTextExtent(caption, &caption_width, &caption_height);
  const krel_bitmap *image = krel_embedded_image(embedded_logo);
  const int32_t logo_width = image ? image->GetWidth() : 0;
  const int32_t logo_height = image ? image->GetHeight() : 0;
  const krel_logo_placement at =
      krel_place_logo(layout, width, height, logo_width, logo_height, caption_width, caption_height);
  if (image) place_logo(*image, at.logo_x, at.logo_y);
  // The logo is already in the bitmap and comes with this copy. The caption goes straight to dc,
  // so it must follow, or the copy would cover it.
  copier.copy(dc, *background, 0, 0);
  dc.DrawText(caption, at.caption_x, at.caption_y);
  logo = at.rect;
  // Runs after the copy and the caption, so neither covers what it draws on dc.
  paint_overlay_hook(dc);
  ++frame_painted;
  return 1;
}
