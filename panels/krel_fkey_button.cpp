/*
 * Draws an F-key button in advance as five bitmaps, one for each look the image button can show.
 * Changes to label, active flag, font, theme or size all end in render_state_bitmaps; those that
 * affect how the label fits call break_label first, because the rendering draws the two lines it
 * left behind. The caption font is shared by all these buttons and made on first use.
 */
#include "panels/krel_fkey_button.h"

#include <algorithm>
#include <cstdio>

#include "panels/fkey_label_lines.h"
#include "panels/panel_host.h"
#include "runtime/safe_copy.h"
#include "widgets/krel_bitmap.h"
#include "widgets/krel_font.h"
#include "widgets/shared_fonts.h"
#include "widgets/themes.h"

namespace {

// Button theme colour numbers of one look; a face and a border for the active and the
// inactive button (border -1: none). Bevel 1 raised, 2 sunken.
struct fkey_look {
  int32_t face_active;
  int32_t face_inactive;
  int32_t border_active;
  int32_t border_inactive;
  // Used for the label lines, which an inactive button does not draw.
  int32_t text;
  int32_t bevel;
};

// In the order of the image button's setters below.
constexpr fkey_look looks[5] = {
    {12, 12, 11, 11, 13, 2},  // pressed
    {12, 12, 11, 11, 13, 2},  // pressed-hover
    {1, 19, -1, -1, 2, 1},    // normal
    {4, 6, 3, 8, 5, 1},       // normal-hover
    {19, 19, -1, -1, 20, 1},  // disabled
};

constexpr krel_rgb caption_colour{255, 255, 255};

// Three quarters, rounded down: 12 gives 9 and 10 gives 7. The lower bound keeps a size of 1 from
// becoming 0.
int caption_size_for(int button_size) {
  return std::max(1, 3 * button_size / 4);
}

// Null until the first button renders; a font change before then needs no resizing, as
// caption_font starts from the current button font.
krel_font *made_caption_font = nullptr;

// The callback for krel_fkey_break_label; width points at the local int in break_label.
int fit_button_width(void *width, const char *text) {
  return krel_font::chars_that_fit(get_button_font(), text, *static_cast<int *>(width));
}

}  // namespace

krel_font &krel_fkey_button::caption_font() {
  // Lives to the end of the process, like the shared fonts it is made from.
  if (made_caption_font == nullptr) {
    made_caption_font = new krel_font(get_button_font());
    made_caption_font->SetPointSize(caption_size_for(get_button_font().GetPointSize()));
  }
  return *made_caption_font;
}

krel_fkey_button::krel_fkey_button(wxWindow *parent, int button_number)
    : krel_image_button(parent, button_number), label{}, alias{}, active(0), second_flag(0), number(button_number) {
  // Renders at once, so the number has to be set by the initialisers: setup builds the alias and
  // the caption from it.
  clear();
}

krel_fkey_button::~krel_fkey_button() = default;

void krel_fkey_button::setup(const char *text, int active_flag, int second) {
  safe_strcpy(label, text != nullptr ? text : "", label_size);
  // Button 5 gets the alias "f05" but the caption "F5".
  snprintf(alias, sizeof alias, "f%02d", number);
  caption.clear();
  caption.append("F");
  caption.append_int(number);
  active = active_flag;
  second_flag = second;
  break_label();
  render_state_bitmaps();
}

void krel_fkey_button::clear() {
  setup(nullptr, 0, 0);
}

void krel_fkey_button::set_active(int flag) {
  // Every log-in makes the whole row active again; only a change is drawn.
  if (flag == active) return;
  active = flag;
  // The line break depends on width and font, not on the flag, so it is left as it is.
  render_state_bitmaps();
}

void krel_fkey_button::clicked() {
  krel_panel_host *host = krel_get_panel_host();
  host->transfer_focus_main(this);
  host->scroll_to_bottom();
}

void krel_fkey_button::redraw(bool) {
  // The backing's width may differ now, and the line break depends on it.
  break_label();
  render_state_bitmaps();
}

void krel_fkey_button::button_font_changed() {
  if (made_caption_font != nullptr) {
    int size = caption_size_for(get_button_font().GetPointSize());
    // Every F-key button hears of the change; the shared font is rendered once.
    if (made_caption_font->GetPointSize() != size) made_caption_font->SetPointSize(size);
  }
  break_label();
  render_state_bitmaps();
}

void krel_fkey_button::button_theme_changed() {
  // A theme changes colours only, so the label needs no new break.
  render_state_bitmaps();
}

void krel_fkey_button::break_label() {
  int width = backing->GetWidth();
  krel_fkey_break_label(label, fit_button_width, &width, &line1, &line2);
}

void krel_fkey_button::render_state_bitmaps() {
  ++renders;
  const button_theme *theme = get_button_theme();
  const krel_font &small = caption_font();
  const krel_font &font = get_button_font();
  // One bitmap is drawn over for each look and is gone on return, so a setter cannot merely keep a
  // reference to it.
  krel_bitmap scratch(backing->GetWidth(), backing->GetHeight());
  int caption_w = 0;
  int caption_h = 0;
  small.GetTextExtent(caption.text(), &caption_w, &caption_h);
  const int line1_y = caption_h + 1;
  int line1_w = 0;
  int line1_h = 0;
  font.GetTextExtent(line1.text(), &line1_w, &line1_h);
  // Must stay in the order of looks, since one index picks both the colours and the setter.
  void (krel_image_button::*store[5])(const krel_bitmap &) = {
      &krel_image_button::set_pressed_bitmap, &krel_image_button::set_pressed_hover_bitmap,
      &krel_image_button::set_normal_bitmap, &krel_image_button::set_normal_hover_bitmap,
      &krel_image_button::set_disabled_bitmap};
  for (int look = 0; look < 5; ++look) {
    const fkey_look &roles = looks[look];
    scratch.FillBevel(theme->colors[active ? roles.face_active : roles.face_inactive], roles.bevel);
    int border = active ? roles.border_active : roles.border_inactive;
    // In normal-hover an active button gets face 4 and border 3, an inactive one 6 and 8; the
    // normal and disabled looks have -1 and skip the border.
    if (border >= 0) scratch.DrawBorder(theme->colors[border]);
    scratch.DrawText(small, caption.text(), 2, 2, caption_colour);
    if (active) {
      scratch.DrawText(font, line1.text(), 2, line1_y, theme->colors[roles.text]);
      scratch.DrawText(font, line2.text(), 2, line1_y + line1_h - 1, theme->colors[roles.text]);
    }
    (this->*store[look])(scratch);
  }
}

void krel_fkey_button::on_button(wxCommandEvent &) {
  clicked();
}

// clang-format off
wxBEGIN_EVENT_TABLE(krel_fkey_button, krel_image_button)
  EVT_BUTTON(wxID_ANY, krel_fkey_button::on_button)
wxEND_EVENT_TABLE()
