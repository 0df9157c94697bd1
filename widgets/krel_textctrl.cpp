/*
 * Draws a scrolling, selectable text view row by row from a line store, and turns mouse, wheel and
 * scroll bar input into scrolling, selection and link clicks. bottom_line in the store anchors the
 * view; row_extent remembers how wide each row was painted, so a normal paint erases only those
 * columns, while full_redraw asks for a clear of everything. Re-wrapping after a resize and
 * copying a dragged selection are flagged and left to one deferred timer. A font change goes
 * through measure_font before rewrap_now and reset_row_extents, since both use the metrics it
 * stores. following and store.scroll_locked change together, as opposites.
 */
#include "krel_textctrl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap_pixels.h"
#include "clipboard.h"
#include "krel_font.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/url_finder.h"
#include "screen_copy.h"
#include "shared_fonts.h"

namespace {

constexpr krel_rgb selection_background{64, 64, 64};
constexpr krel_rgb black{0, 0, 0};
int url_hotlinking = 1;
// The deferred work's wait: the next application tick.
constexpr int deferred_period = 20;
bool (*rewrap_hold)() = nullptr;

// Floor division, also for negative numerators.
int floor_div(int a, int b) {
  // b must be positive. Plain division rounds toward zero, which would put a point just above a
  // row into that row: with b = 12, -8 / 12 is 0, while this gives -((8 + 11) / 12) = -1.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

wxBEGIN_EVENT_TABLE(krel_textctrl, krel_embedded_window) EVT_MOUSE_EVENTS(krel_textctrl::on_mouse)
    EVT_MOUSE_CAPTURE_LOST(krel_textctrl::on_mouse_capture_lost) EVT_COMMAND_SCROLL(wxID_ANY, krel_textctrl::on_scroll)
        wxEND_EVENT_TABLE()

            krel_textctrl::krel_textctrl(wxWindow *parent, wxWindowID id, const wxString &name, const wxPoint &position,
                                         const wxSize &size, long window_style)
    : krel_embedded_window(parent, id, name, position, size, window_style),
      framed(0),
      frame_only_when_locked(0),
      style(nullptr),
      scroll_bar(
          new wxScrollBar(this, id, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL, wxDefaultValidator, "scrollBar")),
      drag_timer(create_owned_timer()),
      show_scroll_bar(1),
      drag_speed(0),
      following(1),
      noscroll(0),
      link_click_pending(0),
      mouse_captured(0),
      selection(),
      background(black),
      base_background(black),
      owner_font(nullptr),
      font(nullptr),
      last_width(-1),
      flash_timer(create_owned_timer()),
      row_extent(nullptr),
      row_extent_count(0),
      full_redraw(1),
      deferred_timer(create_owned_timer()),
      rewrap_pending(0),
      copy_pending(0),
      wheel_rotation(0),
      scroll_bar_width(std::max(1, scroll_bar->GetBestSize().GetWidth())) {
  for (tick_timer *timer : {drag_timer, flash_timer, deferred_timer}) {
    if (!timer) continue;
    timer->user_data = this;
  }
  if (drag_timer) drag_timer->callback = drag_timer_fired;
  if (flash_timer) flash_timer->callback = flash_timer_fired;
  if (deferred_timer) deferred_timer->callback = deferred_timer_fired;
  // Picks the shared display font, measures it and makes the first row table; line_height has to
  // be set before anything divides by it.
  set_font(nullptr);
  // Text floods repaint the whole view many times a second.
  krel_screen_copy::paint_directly(this);
}

krel_textctrl::~krel_textctrl() {
  delete style;
  free(row_extent);
}

// ---- hooks ----

void krel_textctrl::handle_url_click(const char *) {
  if (krel_debug_level > 1) krel_log_printf("krel_textctrl::handle_url_click() - no handler.\n");
}

void krel_textctrl::handle_middle_mouse_click() {
  if (krel_debug_level > 1) krel_log_printf("krel_textctrl::handle_middle_mouse_click() - no handler.\n");
}

void krel_textctrl::notify_scroll_lock_change() {
  if (krel_debug_level > 1)
    krel_log_printf("krel_textctrl::notify_scroll_lock_change() - state %d, no handler.\n", following);
}

// ---- store operations ----

void krel_textctrl::clear_text() {
  clear_selection();
  store.clear();
}

// Feeds the store the widths it wraps by, one for each byte value, and a line height taken from
// 'f'. An 'f' 13 pixels high gives 13, or 12 with a compact font; the lower bound of 1 keeps later
// divisions by line_height valid.
void krel_textctrl::measure_font() {
  int32_t widths[256];
  for (int b = 0; b < 256; ++b) {
    int w = 0;
    font->get_glyph_size(b, &w, nullptr);
    widths[b] = w;
  }
  int height = 0;
  font->get_glyph_size('f', nullptr, &height);
  if (font->compact) --height;
  store.set_metrics(widths, std::max(1, height));
}

void krel_textctrl::set_word_wrap(int on) {
  store.set_word_wrap(on);
  rewrap_now();
  reset_row_extents();
  update_scroll_bar();
  refresh();
}

// The view keeps the pointer without owning it, so the font must outlive its use here. Null makes
// the view follow the shared display font: owner_font stays null, and display_font_changed then
// takes effect.
void krel_textctrl::set_font(krel_font *f) {
  owner_font = f;
  font = f ? f : &get_display_font();
  measure_font();
  rewrap_now();
  reset_row_extents();
  update_scroll_bar();
  refresh();
}

void krel_textctrl::display_font_changed() {
  if (owner_font) return;
  font = &get_display_font();
  measure_font();
  // Laying out the whole scroll-back waits for the next tick, so a burst of font
  // changes (log-ins switching characters) costs one layout, not one per change.
  rewrap_pending = 1;
  schedule_deferred();
  reset_row_extents();
}

void krel_textctrl::text_style_changed() {
  if (!style) refresh();
}

void krel_textctrl::set_text_colors(const krel_rgb &fg, const krel_rgb &bg) {
  store.text_colour = fg;
  // Game text changes colour every few words; only a new background changes what is
  // painted already and asks for a whole repaint. The text colour reaches new text only.
  if (row_extent && bg == background && bg == base_background) return;
  base_background = bg;
  background = bg;
  reset_row_extents();
}

void krel_textctrl::set_background(const krel_rgb &bg) {
  background = bg;
  reset_row_extents();
}

void krel_textctrl::get_cell_size(int *w, int *h) const {
  if (h) *h = store.line_height;
  if (w) *w = *std::max_element(store.glyph_width + 32, store.glyph_width + 127);
}

// The width of frame on each side of the text, at most half the height: widths 1 and 2 give 3, but
// 2 in a view 4 pixels high. The scroll lock does not enter into it, so text stays put when a
// frame shown only while locked comes and goes.
int krel_textctrl::text_inset(int h) const {
  if (!framed) return 0;
  const text_display_style &s = get_style();
  return std::min(std::max(0, s.inner_width + s.outer_width), h / 2);
}

// The scroll bar's strip is taken off even while the bar is hidden for want of height. A client
// 600 wide with a 15-pixel bar and an inset of 3 wraps at 600 - 15 - 6 = 579.
int krel_textctrl::wrap_width() const {
  wxSize client = GetClientSize();
  int w = client.GetWidth();
  if (show_scroll_bar) w -= scroll_bar_width;
  return w - 2 * text_inset(client.GetHeight());
}

void krel_textctrl::rewrap_now() {
  // Selection lines and offsets count wrapped lines, which rewrap replaces. This also drops a
  // pending copy.
  clear_selection();
  int width = wrap_width();
  store.set_wrap_width(width);
  store.rewrap();
  ++rewrap_count;
  last_width = width;
  rewrap_pending = 0;
  rewrap_held_ticks = 0;
}

void krel_textctrl::schedule_deferred() {
  if (deferred_timer && deferred_timer->idle) tick_timer_start_count(deferred_timer, 1, deferred_period);
}

void krel_textctrl::set_rewrap_hold(bool (*hold)()) {
  rewrap_hold = hold;
}

// Re-wraps once, however many changes asked for it. While the hold callback says so the work is
// put off tick by tick, up to rewrap_hold_limit_ticks, so a hold that never ends cannot block the
// layout.
void krel_textctrl::deferred_timer_fired(void *view, tick_timer *timer) {
  auto *self = static_cast<krel_textctrl *>(view);
  const bool held =
      self->rewrap_pending && rewrap_hold && rewrap_hold() && self->rewrap_held_ticks < rewrap_hold_limit_ticks;
  if (held) {
    self->rewrap_held_ticks++;
    // Asked again at the next tick.
    tick_timer_start_count(timer, 1, deferred_period);
  } else if (self->rewrap_pending) {
    self->rewrap_now();
    // The re-wrap left a scroll-locked view at line 0; a redraw always ends on the
    // newest text, and this completes the redraw that asked for it.
    if (self->following)
      self->scroll_to_end();
    else
      self->resume_following();
    self->update_scroll_bar();
    self->reset_row_extents();
    self->refresh();
  }
  // Runs even while a re-wrap is held back. After a re-wrap the flag is already clear, since
  // clear_selection reset it, so no copy is made from stale line numbers.
  if (self->copy_pending) self->copy_selection_to_clipboard();
}

// ---- redraw and painting ----

void krel_textctrl::redraw(bool) {
  wxSize client = GetClientSize();
  int cw = client.GetWidth();
  int ch = client.GetHeight();
  if (wrap_width() != last_width) {
    // Resizes come in bursts while the player drags a window edge; an empty store is
    // cheap to lay out at once, anything else waits for the next tick. Text that comes
    // meanwhile is laid out at the new width already: a view made and sized in the pass
    // that fills it gets its text at its real width, not at its first one.
    if (store.source_line_count() == 0) {
      rewrap_now();
    } else {
      store.set_wrap_width(wrap_width());
      rewrap_pending = 1;
      schedule_deferred();
    }
  }
  // The toolkit cannot lay a scroll bar out shorter than its arrows and least thumb (it
  // reports a failed assertion and draws it broken): a view too short for one keeps the
  // strip, empty, so that its text does not wrap anew.
  if (show_scroll_bar && ch >= scroll_bar->GetBestSize().GetHeight()) {
    scroll_bar->SetSize(cw - scroll_bar_width, 0, std::max(1, scroll_bar_width), ch, wxSIZE_AUTO);
    scroll_bar->Show();
  } else {
    scroll_bar->Hide();
  }
  if (!following) resume_following();
  update_scroll_bar();
  reset_row_extents();
  refresh();
}

// Keeps one extent for each whole row and one for a row cut by the edge: a height of 200 with
// 12-pixel lines gives 17. Zeroed extents mean nothing to erase, which holds only because
// full_redraw makes the next paint clear the surface. If the allocation fails the count is 0, and
// painting goes on without extents.
void krel_textctrl::reset_row_extents() {
  int count = GetSize().GetHeight() / store.line_height + 1;
  if (count != row_extent_count || !row_extent) {
    free(row_extent);
    row_extent = static_cast<int32_t *>(calloc(static_cast<size_t>(count), sizeof(int32_t)));
    row_extent_count = row_extent ? count : 0;
  } else {
    memset(row_extent, 0, static_cast<size_t>(row_extent_count) * sizeof(int32_t));
  }
  full_redraw = 1;
}

void krel_textctrl::paint_line(const krel_pixel_surface &surface, const paint_colours &colours,
                               const krel_textctrl_render_line *line, int32_t index, int x, int y, int *end_x) {
  *end_x = x;
  if (!line) return;
  // The selected characters of this line, [from, to] inclusive.
  int64_t from = -1;
  // With no selection the range ends before position 0, so each piece takes the unselected branch.
  int64_t to = -2;
  if (selection.present && index >= selection.start_line && index <= selection.end_line) {
    from = index == selection.start_line ? selection.start_offset : 0;
    to = index == selection.end_line ? selection.end_offset : INT64_MAX;
  }
  const krel_glyph_set &glyphs = font->glyph_set();
  int64_t position = 0;
  krel_text_store::for_each_piece(line, [&](const krel_text_piece &piece) {
    int64_t length = piece.length;
    int64_t piece_end = position + length - 1;
    // Rows are erased to the background before their text is painted (paint), so the
    // unselected text is mixed over the background ahead of time.
    if (to < position || from > piece_end) {
      premixed.text(surface, glyphs, piece.text, length, x, y, colours.of(piece.colour), colours.background);
      x += store.text_width(piece.text, piece.length);
    } else {
      // Up to three parts: before, inside and after the selection.
      int64_t cut1 = std::clamp<int64_t>(from - position, 0, length);
      // The first test also keeps INT64_MAX, the end for a line selected to its last character,
      // out of the + 1, which would overflow.
      int64_t cut2 = to >= piece_end ? length : std::clamp<int64_t>(to - position + 1, 0, length);
      // For a piece of 10 characters at position 20 and a selection of 23 to 25, cut1 is 3 and
      // cut2 is 6: 3 characters before, 3 inside, 4 after.
      const int64_t cuts[4] = {0, cut1, cut2, length};
      for (int p = 0; p < 3; ++p) {
        const char *part = piece.text + cuts[p];
        int32_t part_length = static_cast<int32_t>(cuts[p + 1] - cuts[p]);
        if (part_length <= 0) continue;
        if (p == 1)
          surface.text_opaque(glyphs, part, part_length, x, y, colours.of(piece.colour), colours.selection_background);
        else
          premixed.text(surface, glyphs, part, part_length, x, y, colours.of(piece.colour), colours.background);
        x += store.text_width(part, part_length);
      }
    }
    position += length;
  });
  *end_x = x;
}

void krel_textctrl::paint(krel_bitmap &target) {
  krel_bitmap_pixels pixels(target, "paint");
  paint_surface(pixels.surface(), target.GetWidth(), target.GetHeight(), {false, background, selection_background},
                false);
}

void krel_textctrl::paint_server_order(const krel_pixel_surface &surface) {
  paint_surface(surface, surface.width, surface.height,
                {true, paint_colours::swap(background), paint_colours::swap(selection_background)}, true);
}

// Works in two ways. After reset_row_extents the whole surface is cleared; otherwise each row's
// old text is erased up to its stored extent before the new text goes in. With read_elsewhere a
// bottom-anchored view first tries rows composed aside (paint_rows_aside) and falls back to
// painting in place when that declines. The frame comes last because rows can run into it.
void krel_textctrl::paint_surface(const krel_pixel_surface &surface, int width, int h, const paint_colours &colours,
                                  bool read_elsewhere) {
  // Held while lines are read, since paint_line uses pointers into the store. There is no return
  // before the single unlock below; an early one would have to unlock first.
  pthread_mutex_lock(&store.mutex);
  int w = width;
  if (show_scroll_bar) w -= scroll_bar_width;
  const int inset = text_inset(h);
  const int lh = store.line_height;
  auto extent_at = [this](int k) -> int32_t * { return k < row_extent_count ? &row_extent[k] : nullptr; };
  const frame_look frame = frame_now(colours, w, h);
  // A frame that goes (shown only while scroll-locked) is painted over by nothing else.
  if (kept_frame.shown && !frame.shown) full_redraw = 1;
  const bool whole_repaint = full_redraw != 0;
  if (full_redraw) {
    full_redraw = 0;
    surface.clear(colours.background);
    frame_kept = false;
  }
  bool banded = false, frame_intact = false;
  // The widest row erased or painted, for the copy to the screen: nothing right of it
  // changes but the frame.
  int32_t widest = 0;
  for (int k = 0; k < row_extent_count; ++k) widest = std::max(widest, row_extent[k]);
  if (store.top_anchored) {
    if (inset < h - inset) {
      int k = 0;
      for (int y = inset; y < h - inset; y += lh, ++k) {
        int32_t *extent = extent_at(k);
        if (!extent) break;
        if (*extent > 0) surface.fill_rectangle(inset, y, inset + *extent, y + lh, colours.background);
        *extent = 0;
      }
      k = 0;
      // In this mode bottom_line is the line in the top row, and lines go down from it.
      for (int32_t index = std::max(0, store.bottom_line), y = inset; y < h - inset && index <= store.last_line;
           ++index, y += lh, ++k) {
        int end_x = inset;
        paint_line(surface, colours, store.line(index), index, inset, y, &end_x);
        if (int32_t *extent = extent_at(k)) *extent = end_x - inset;
      }
    }
  } else {
    // Leaves one pixel row under the bottom line for the inclusive erase. With h = 200, a line
    // height of 12 and an inset of 3, y0 is 184: text takes 184 to 195, the erase reaches 196, and
    // the frame begins at 197.
    const int y0 = h - lh - 1 - inset;
    if (y0 > inset - lh &&
        !(banded = read_elsewhere && paint_rows_aside(surface, colours, w, h, y0, frame, &frame_intact))) {
      // Erasing is a pass of its own: a row's erase also clears the first pixel row of the row
      // below, which in this bottom-up order would already hold its text.
      for (int k = 0, y = y0;; ++k, y -= lh) {
        int32_t *extent = extent_at(k);
        if (!extent) break;
        if (*extent > 0) surface.fill_rectangle(inset, y, inset + *extent, y + lh, colours.background);
        *extent = 0;
        if (y <= inset) break;
      }
      int32_t index = store.bottom_line;
      for (int k = 0, y = y0; index >= 0; ++k, y -= lh, --index) {
        int end_x = inset;
        paint_line(surface, colours, store.line(index), index, inset, y, &end_x);
        if (int32_t *extent = extent_at(k)) *extent = end_x - inset;
        if (y <= inset) break;
      }
    }
  }
  // A frame left intact on the segment since the last paint there is kept.
  const bool frame_kept_now = banded && frame_intact && frame_kept && kept_frame == frame;
  if (framed && !frame_kept_now) paint_frame(surface, colours, w, h);
  frame_kept = banded && frame_intact;
  kept_frame = frame;
  pthread_mutex_unlock(&store.mutex);
  if (whole_repaint) return;
  for (int k = 0; k < row_extent_count; ++k) widest = std::max(widest, row_extent[k]);
  // Erasing fills one column past a row's extent; one more for good measure.
  wxRect areas[max_changed_areas];
  int count = 0;
  areas[count++] = wxRect(0, 0, (int)std::min<int64_t>((int64_t)inset + widest + 2, width), h);
  if (framed && !frame_kept_now) {
    const text_display_style &st = get_style();
    const int edge = std::clamp(std::max(0, st.outer_width) + std::max(0, st.inner_width), 0, std::max(0, h));
    areas[count++] = wxRect(0, 0, width, edge);
    areas[count++] = wxRect(0, h - edge, width, edge);
    areas[count++] = wxRect(std::max(0, w - edge), 0, width - std::max(0, w - edge), h);
  }
  note_changed_areas(areas, count);
}

int32_t krel_textctrl::line_width(const krel_textctrl_render_line *line) const {
  int32_t width = 0;
  if (line)
    krel_text_store::for_each_piece(line, [&](const krel_text_piece &piece) {
      width += store.text_width(piece.text, static_cast<int32_t>(piece.length));
    });
  return width;
}

// Gathers all that decides the frame's pixels, so that comparing two looks tells whether the frame
// on the surface can stay.
krel_textctrl::frame_look krel_textctrl::frame_now(const paint_colours &colours, int w, int h) const {
  const int locked = store.scroll_locked;
  const text_display_style &s = get_style();
  return {framed && !(frame_only_when_locked && !locked),
          s.outer_width,
          s.inner_width,
          colours.of(locked ? s.outer_locked : s.outer),
          colours.of(locked ? s.inner_locked : s.inner),
          w,
          h};
}

// Composes each row in an off-screen band and copies the finished pixels over, so the surface is
// not left holding an erased row without its text. It returns false before anything is drawn, so
// the caller can still paint in place. frame_intact reports whether the frame needs no painting
// after the rows.
bool krel_textctrl::paint_rows_aside(const krel_pixel_surface &surface, const paint_colours &colours, int w, int h,
                                     int y0, const frame_look &frame, bool *frame_intact) {
  const int inset = text_inset(h);
  const int lh = store.line_height;
  // The rows the erasing in place walks: up to the first at or above the inset.
  int rows = 1;
  for (int y = y0; y > inset; y -= lh) ++rows;
  if (rows > row_extent_count) return false;
  // The band is one line high, so a taller glyph would not fit. That can happen with a compact
  // font, whose line is a pixel lower than its 'f'.
  for (const krel_pixel_surface *cell : font->glyph_set().cells)
    if (cell && cell->height > lh) return false;
  const krel_pixel_surface band = row_band.surface(surface.width, lh);
  if (!band.data) return false;
  // Erasing the bottom row also erases the pixel row below it, which no text reaches.
  const int64_t spill_end = std::min<int64_t>(surface.width, int64_t{inset} + row_extent[0] + 1);
  if (row_extent[0] > 0 && y0 + lh >= 0 && y0 + lh < h && spill_end > inset) {
    band.fill_rectangle(inset, 0, static_cast<int>(spill_end - 1), 0, colours.background);
    krel_stream_pixels(reinterpret_cast<uint32_t *>(surface.pixel(inset, y0 + lh)),
                       reinterpret_cast<const uint32_t *>(band.pixel(inset, 0)), spill_end - inset);
  }
  // Inside the frame, left of its right edge, whatever no row covers is the
  // background: every pixel that a row painted is erased by the next paint.
  const int limit = std::max(inset, w - inset);
  // The frame's rows above the inset are drawn into the rows that reach them where the
  // frame is as plain as that (its widths make up the inset).
  const bool frame_aside =
      frame.outer_width >= 0 && frame.inner_width >= 0 && frame.outer_width + frame.inner_width == inset;
  bool past_limit = false;
  int32_t index = store.bottom_line;
  // Bottom row first, which keeps row_extent[k + 1] at its old value while row k still needs it.
  // Rows above the store's first line get an index below 0 and are only erased.
  for (int k = 0, y = y0; k < rows; ++k, y -= lh, --index) {
    // Erasing a row in place also erases the first pixel row of the row below.
    row_extent[k] =
        paint_row_aside(surface, band, colours, index, y, row_extent[k], k + 1 < rows ? row_extent[k + 1] : 0, limit,
                        frame_aside && frame.shown ? &frame : nullptr, &past_limit);
  }
  *frame_intact = frame_aside && !past_limit;
  return true;
}

// Builds one row in five steps: background into the band, pixels worth keeping copied from the
// surface, text, the frame's rows above the inset, and the copy to the surface. Returns the text
// width, which becomes the row's extent for the next paint.
int32_t krel_textctrl::paint_row_aside(const krel_pixel_surface &surface, const krel_pixel_surface &band,
                                       const paint_colours &colours, int index, int y, int32_t erased,
                                       int32_t erased_above, int limit, const frame_look *frame, bool *past_limit) {
  const int inset = text_inset(surface.height);
  const krel_textctrl_render_line *line = index >= 0 ? store.line(index) : nullptr;
  const int32_t text_width = line_width(line);
  const int64_t text_end = inset + static_cast<int64_t>(text_width);
  auto shown = [&](int r) { return y + r >= 0 && y + r < surface.height; };
  // What erasing in place clears of pixel row r: [inset, erased_end(r)).
  auto erased_end = [&](int r) -> int64_t {
    const int64_t e = r == 0 ? std::max(erased, erased_above) : erased;
    // An old extent of 240 at inset 3 gives 244, so columns 3 to 243 are cleared, as the inclusive
    // fill does in place.
    return e > 0 ? std::min<int64_t>(surface.width, inset + e + 1) : inset;
  };
  // The columns of pixel row r that the band puts on the surface: [inset, end(r)).
  auto end = [&](int r) { return std::min<int64_t>(surface.width, std::max(erased_end(r), text_end)); };
  for (int r = 0; r < band.height; ++r) {
    if (!shown(r)) continue;
    // A row running into the right frame edge damages it, so the caller has to paint the frame
    // again.
    if (end(r) > limit) *past_limit = true;
    // Of those, the pixels that erasing does not clear keep what the surface holds,
    // which is the background inside the frame.
    const bool inside = y + r >= inset && y + r < surface.height - inset;
    // With inset 3, limit 580, an old extent of 100 and text up to 243, a row inside the frame
    // gets background up to 243 and reads nothing back. In the inset rows the background stops at
    // 104, and columns 104 to 242 keep what the surface shows.
    const int64_t ground = std::min(end(r), std::max<int64_t>(erased_end(r), inside ? limit : inset));
    if (ground > inset) band.fill_rectangle(inset, r, static_cast<int>(ground - 1), r, colours.background);
    auto *to = reinterpret_cast<uint32_t *>(band.pixel(0, r));
    const auto *from = reinterpret_cast<const uint32_t *>(surface.pixel(0, y + r));
    for (int64_t c = std::max<int64_t>(ground, inset); c < end(r); ++c) to[c] = from[c];
  }
  int end_x = inset;
  paint_line(band, colours, line, index, inset, 0, &end_x);
  for (int r = 0; r < band.height; ++r) {
    if (!shown(r) || end(r) <= inset) continue;
    if (frame && y + r < inset) {
      // The frame's outer rows, then its inner ones, as paint_frame draws them between
      // its side edges.
      const int64_t x2 = std::min<int64_t>(end(r), limit);
      if (x2 > inset)
        band.fill_rectangle(inset, r, static_cast<int>(x2 - 1), r,
                            y + r < frame->outer_width ? frame->outer : frame->inner);
    }
    krel_stream_pixels(reinterpret_cast<uint32_t *>(surface.pixel(inset, y + r)),
                       reinterpret_cast<const uint32_t *>(band.pixel(inset, r)), end(r) - inset);
  }
  return text_width;
}

// Coordinates are inclusive. The side bars start below the top bar and stop above the bottom one:
// with w = 600, h = 200 and an outer width of 2, the top takes rows 0 to 1, the bottom 198 to 199,
// the sides 2 to 197. The inner ring starts where the outer one ends; a width below 1 draws
// nothing.
void krel_textctrl::paint_frame(const krel_pixel_surface &surface, const paint_colours &colours, int w, int h) {
  const int locked = store.scroll_locked;
  if (frame_only_when_locked && !locked) return;
  const text_display_style &s = get_style();
  const int o = s.outer_width;
  const int i = s.inner_width;
  const krel_rgb outer = colours.of(locked ? s.outer_locked : s.outer);
  const krel_rgb inner = colours.of(locked ? s.inner_locked : s.inner);
  if (o == 1) {
    surface.line(0, 0, w - 1, 0, outer);
    surface.line(0, h - 1, w - 1, h - 1, outer);
    surface.line(0, 0, 0, h - 1, outer);
    surface.line(w - 1, 0, w - 1, h - 1, outer);
  } else if (o > 1) {
    surface.fill_rectangle(0, 0, w - 1, o - 1, outer);
    surface.fill_rectangle(0, h - o, w - 1, h - 1, outer);
    surface.fill_rectangle(0, o, o - 1, h - 1 - o, outer);
    surface.fill_rectangle(w - o, o, w - 1, h - 1 - o, outer);
  }
  const int oo = std::max(0, o);
  if (i == 1) {
    surface.line(oo, oo, w - 1 - oo, oo, inner);
    surface.line(oo, h - 1 - oo, w - 1 - oo, h - 1 - oo, inner);
    surface.line(oo, oo, oo, h - 1 - oo, inner);
    surface.line(w - 1 - oo, oo, w - 1 - oo, h - 1 - oo, inner);
  } else if (i > 1) {
    surface.fill_rectangle(oo, oo, w - 1 - oo, oo + i - 1, inner);
    surface.fill_rectangle(oo, h - oo - i, w - 1 - oo, h - 1 - oo, inner);
    surface.fill_rectangle(oo, oo + i, oo + i - 1, h - 1 - oo - i, inner);
    surface.fill_rectangle(w - oo - i, oo + i, w - 1 - oo, h - 1 - oo - i, inner);
  }
}

// ---- scrolling ----

int krel_textctrl::rows() const {
  return std::max(1, GetSize().GetHeight() / store.line_height);
}

void krel_textctrl::set_bottom_line(int n) {
  int64_t top = store.top_anchored ? store.last_line : static_cast<int64_t>(store.last_line) + rows();
  store.bottom_line = static_cast<int32_t>(std::clamp<int64_t>(n, 0, top));
  refresh();
}

void krel_textctrl::update_scroll_bar() {
  int r = rows();
  if (store.top_anchored) {
    int range = store.last_line + r + 1;
    scroll_bar->SetScrollbar(store.bottom_line - 1, r, range, r, true);
    scroll_bar->SetScrollbar(store.bottom_line, r, range, r, true);
    return;
  }
  int position = store.bottom_line - r;
  scroll_bar->SetScrollbar(position - 1, r, store.last_line, r, true);
  scroll_bar->SetScrollbar(position, r, store.last_line, r, true);
}

int krel_textctrl::scroll_position() const {
  // The toolkit holds the thumb within its range, as update_scroll_bar sets it.
  const int r = rows();
  if (store.top_anchored) return std::clamp(store.bottom_line, 0, store.last_line + 1);
  return std::clamp(store.bottom_line - r, 0, std::max(0, store.last_line - r));
}

void krel_textctrl::move_to_position(int position) {
  set_bottom_line(store.top_anchored ? position : position + rows());
}

void krel_textctrl::move_to_end() {
  set_bottom_line(store.top_anchored ? store.last_line + 1 - rows() : store.last_line);
}

// Moves the view only: following and the scroll lock stay as they were, unlike with scroll_by and
// the scroll bar.
void krel_textctrl::set_scroll_position(int position) {
  move_to_position(position);
  update_scroll_bar();
  refresh();
}

void krel_textctrl::scroll_to_end() {
  move_to_end();
  update_scroll_bar();
}

void krel_textctrl::follow_newest() {
  if (!following) resume_following();
}

void krel_textctrl::enter_scrollback() {
  if (following) stop_following();
}

// With noscroll set the view goes on following, but the subclass is still notified.
void krel_textctrl::stop_following() {
  if (!noscroll) {
    following = 0;
    store.scroll_locked = 1;
  }
  refresh();
  notify_scroll_lock_change();
}

void krel_textctrl::resume_following() {
  following = 1;
  store.scroll_locked = 0;
  scroll_to_end();
  refresh();
  notify_scroll_lock_change();
}

// Moves by d lines and sets the lock by where that ends. With last_line 100, 16 rows and a
// bottom-anchored view at 100, d = -8 stops following and goes to 92; d = 20 from there aims at
// 112, so following resumes at 100. A text shorter than the view has its lower limit beyond
// newest, so it does not scroll up.
void krel_textctrl::scroll_by(int d) {
  int r = rows();
  int64_t newest = store.top_anchored ? static_cast<int64_t>(store.last_line) + 1 - r : store.last_line;
  int64_t floor_line = store.top_anchored ? 0 : r - 1;
  int64_t target = std::max<int64_t>(static_cast<int64_t>(store.bottom_line) + d, floor_line);
  int64_t chosen = std::min(target, newest);
  if (target < newest) {
    if (following) stop_following();
  } else if (!following) {
    resume_following();
  }
  set_bottom_line(static_cast<int>(chosen));
  update_scroll_bar();
}

// n is held between 1 and half the view: 16 rows allow 8 at most, so three wheel notches in one
// event (9 lines) still move by 8.
void krel_textctrl::page_up(int n) {
  scroll_by(-std::clamp(n, 1, std::max(1, rows() / 2)));
}

void krel_textctrl::page_down(int n) {
  scroll_by(std::clamp(n, 1, std::max(1, rows() / 2)));
}

void krel_textctrl::half_page_up() {
  int r = GetSize().GetHeight() / store.line_height;
  scroll_by(-(r <= 1 ? 1 : r / 2));
}

void krel_textctrl::half_page_down() {
  int r = GetSize().GetHeight() / store.line_height;
  scroll_by(r <= 1 ? 1 : r / 2);
}

void krel_textctrl::set_scrollbar_enabled(int on) {
  if (on == show_scroll_bar) return;
  show_scroll_bar = on;
  redraw(true);
}

void krel_textctrl::on_scroll(wxScrollEvent &event) {
  int p = scroll_bar->GetThumbPosition();
  if (store.top_anchored) {
    if (store.last_line > 0) {
      set_bottom_line(p);
      if (following) stop_following();
    } else {
      store.bottom_line = p;
      if (!following) resume_following();
    }
  } else if (store.last_line > rows()) {
    set_bottom_line(p + rows());
    // set_bottom_line has clamped the value, so this compares the line really shown: dragging the
    // thumb to the end resumes following.
    if (store.bottom_line < store.last_line) {
      if (following) stop_following();
    } else if (!following) {
      resume_following();
    }
  } else {
    store.bottom_line = p;
    if (!following) resume_following();
  }
  event.Skip(false);
}

// ---- styles, flashes ----

void krel_textctrl::set_style(const text_display_style &s) {
  if (!style) style = new text_display_style{};
  *style = s;
}

// The view goes back to the shared style. As with set_style, repainting is left to the caller.
void krel_textctrl::drop_style() {
  delete style;
  style = nullptr;
}

const text_display_style &krel_textctrl::get_style() const {
  return style ? *style : get_text_display_style();
}

void krel_textctrl::set_url_hotlinking(int on) {
  url_hotlinking = on;
}

int krel_textctrl::get_url_hotlinking() {
  return url_hotlinking;
}

void krel_textctrl::parse_colorflash(const char *text) {
  int32_t fires = flashes.parse(text);
  if (fires == 0) return;
  background = flashes.evaluate(base_background);
  reset_row_extents();
  refresh();
  if (flash_timer && flash_timer->idle) tick_timer_start_count(flash_timer, fires, flash_period);
}

void krel_textctrl::flash_timer_fired(void *view, tick_timer *timer) {
  auto *self = static_cast<krel_textctrl *>(view);
  if (self->flashes.empty()) {
    tick_timer_stop(timer);
    return;
  }
  self->background = self->flashes.evaluate(self->base_background);
  self->reset_row_extents();
  self->refresh();
}

// ---- selection and mouse ----

void krel_textctrl::clear_selection() {
  selection = {};
  copy_pending = 0;
  refresh();
}

// Turns a point into a line and the character under it. In a bottom-anchored view 200 high with
// 12-pixel lines the bottom row is taken to start at 188: y = 190 gives bottom_line, y = 180 the
// line above. Points outside are clamped to the first or last line, which dragging relies on.
void krel_textctrl::translate_xy_to_line_and_offset(int x, int y, int32_t *out_line, int32_t *out_offset) const {
  const int lh = store.line_height;
  int64_t index = store.top_anchored
                      ? static_cast<int64_t>(std::max(0, store.bottom_line)) + floor_div(y, lh)
                      : static_cast<int64_t>(store.bottom_line) + floor_div(y - (GetSize().GetHeight() - lh), lh);
  index = std::clamp<int64_t>(index, 0, store.last_line);
  const krel_textctrl_render_line *line = store.line(static_cast<int32_t>(index));
  if (!line) {
    if (index != 0 && krel_debug_level > 1)
      krel_log_printf("Error in krel_textctrl::translate_xy_to_line_and_offset(), null line %d\n",
                      static_cast<int>(index));
    *out_line = store.last_line;
    *out_offset = 0;
    return;
  }
  *out_line = static_cast<int32_t>(index);
  int32_t target = std::max(0, x);
  int32_t sum = 0;
  int32_t offset = 0;
  bool found = false;
  krel_text_store::for_each_piece(line, [&](const krel_text_piece &piece) {
    for (int32_t i = 0; i < piece.length && !found; ++i, ++offset) {
      // With glyphs 8 wide and x = 20 the sums are 8, 16, 24, so the third character is hit and
      // the offset becomes 2. A point left of the text hits the first character.
      sum += store.glyph_width[static_cast<unsigned char>(piece.text[i])];
      if (sum >= target) found = true;
    }
  });
  // The loop counts the hit character too; past the end the offset is the length.
  *out_offset = found ? offset - 1 : offset;
}

int krel_textctrl::url_clicked_on(int32_t index, int32_t offset) {
  const krel_textctrl_render_line *line = store.line(index);
  if (!line) {
    if (index != 0 && krel_debug_level > 1) krel_log_printf("Error in url_clicked_on(), null line %d.\n", index);
    return 0;
  }
  krel_string_buffer text;
  text.set_quiet(1);
  // The pieces are joined first, so a link whose colour changes midway is still found whole.
  krel_text_store::for_each_piece(line, [&](const krel_text_piece &piece) {
    for (int32_t i = 0; i < piece.length; ++i) text.append_char(piece.text[i]);
  });
  krel_string_buffer url;
  url.set_quiet(1);
  int start = 0;
  int end = 0;
  if (!find_url_at_position(&url, text.text(), offset, &start, &end)) return 0;
  handle_url_click(url.text());
  selection.present = 1;
  selection.start_line = selection.anchor_line = index;
  selection.start_offset = selection.anchor_offset = start;
  selection.end_line = selection.cursor_line = index;
  selection.end_offset = selection.cursor_offset = end;
  copy_selection_to_clipboard();
  refresh();
  // Tells on_mouse to swallow the rest of this click, up to the release of the button.
  link_click_pending = 1;
  return 1;
}

void krel_textctrl::update_selection(int copy_now) {
  krel_textctrl_selection &s = selection;
  bool anchor_first =
      s.anchor_line < s.cursor_line || (s.anchor_line == s.cursor_line && s.anchor_offset < s.cursor_offset);
  if (anchor_first) {
    s.start_line = s.anchor_line;
    s.start_offset = s.anchor_offset;
    s.end_line = s.cursor_line;
    s.end_offset = s.cursor_offset;
  } else {
    s.start_line = s.cursor_line;
    s.start_offset = s.cursor_offset;
    s.end_line = s.anchor_line;
    s.end_offset = s.anchor_offset;
  }
  // Motion and auto-scroll update the selection many times a tick; the primary
  // selection only needs the last of them.
  if (copy_now) {
    copy_selection_to_clipboard();
  } else {
    copy_pending = 1;
    schedule_deferred();
  }
  refresh();
}

void krel_textctrl::copy_selection_to_clipboard() {
  copy_pending = 0;
  const krel_textctrl_selection &s = selection;
  std::string text;
  for (int32_t index = s.start_line; index <= s.end_line; ++index) {
    const krel_textctrl_render_line *line = store.line(index);
    if (!line) {
      if (krel_debug_level > 1) krel_log_printf("Error in copy_selection_to_clipboard(), line %d NULL.\n", index);
      return;
    }
    int64_t from = index == s.start_line ? s.start_offset : 0;
    int64_t to = index == s.end_line ? s.end_offset : INT64_MAX;
    int64_t position = 0;
    krel_text_store::for_each_piece(line, [&](const krel_text_piece &piece) {
      for (int32_t i = 0; i < piece.length; ++i, ++position)
        if (position >= from && position <= to) text += piece.text[i];
    });
    // A line wrapped only for width has no newline of its own, so its text runs on into the next.
    if (index < s.end_line && line->ends_with_newline) text += '\n';
  }
  // This conversion maps each byte to one character; the length is passed so that a zero byte does
  // not end the text.
  set_clipboard_data(wxString(text.data(), wxConvISO8859_1, text.size()));
}

void krel_textctrl::on_mouse(wxMouseEvent &event) {
  // Each mouse event ends the auto-scroll unless the motion branch below sets a speed again;
  // drag_timer_fired stops its timer on finding 0.
  drag_speed = 0;
  const wxEventType type = event.GetEventType();
  int notches = 0;
  if (type == wxEVT_MOUSEWHEEL) {
    // Touchpads send small rotations: act on whole notches only.
    int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    wheel_rotation += event.GetWheelRotation();
    notches = wheel_rotation / delta;
    // The rest is carried over with its sign: with a delta of 120, three rotations of 50 add up to
    // 150, which is one notch and 30 left.
    wheel_rotation -= notches * delta;
    if (notches == 0) return;
  }
  const bool left = event.LeftIsDown();
  if (left || event.MiddleIsDown() || event.RightIsDown() || notches != 0) {
    if (link_click_pending) {
      if (type == wxEVT_LEFT_UP) link_click_pending = 0;
      return;
    }
    if (notches > 0) {
      page_up(3 * notches);
      return;
    }
    if (notches < 0) {
      page_down(-3 * notches);
      return;
    }
  } else {
    if (type != wxEVT_LEFT_UP) return;
    if (link_click_pending) {
      link_click_pending = 0;
      return;
    }
  }
  if (event.RightIsDown()) {
    if (krel_debug_level > 1) krel_log_printf("mouse right button down\n");
    if (!following) resume_following();
    return;
  }
  if (type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_DCLICK) {
    handle_middle_mouse_click();
    return;
  }
  if (!left && type != wxEVT_LEFT_UP) return;

  const int x = event.GetX();
  const int y = event.GetY();
  wxSize size = GetSize();
  int32_t hit_line = 0;
  int32_t hit_offset = 0;
  // Left of the view a drag counts as the end of the line above, so the line under the pointer is
  // not taken in.
  if (x < 0)
    translate_xy_to_line_and_offset(size.GetWidth(), y - store.line_height, &hit_line, &hit_offset);
  else
    translate_xy_to_line_and_offset(x, y, &hit_line, &hit_offset);

  krel_textctrl_selection &s = selection;
  if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
    if (url_hotlinking && url_clicked_on(hit_line, hit_offset)) return;
    s.anchor_line = s.cursor_line = hit_line;
    s.anchor_offset = s.cursor_offset = hit_offset;
    s.present = 0;
    // The capture brings motion and the release even from outside the window; the flag keeps it to
    // one capture per release.
    if (!mouse_captured) {
      mouse_captured = 1;
      CaptureMouse();
    }
    refresh();
    return;
  }
  if (type == wxEVT_MOTION) {
    s.cursor_line = hit_line;
    s.cursor_offset = hit_offset;
    const int h = std::max(1, size.GetHeight());
    if (y < 0 || y > h) {
      // Lines per timer run, growing with the distance: 50 pixels above a view 200 high with
      // 12-pixel lines gives 12 * -50 * 2 / 200 = -6. A distance too small for one line gives 0,
      // which ends the timer.
      drag_speed = y < 0 ? (store.line_height * y * 2) / h : ((y - h) * store.line_height * 2) / h;
      if (drag_timer && drag_timer->idle) tick_timer_start(drag_timer, drag_period);
      translate_xy_to_line_and_offset(0, y < 0 ? 0 : 2 * h, &s.cursor_line, &s.cursor_offset);
    } else if (s.cursor_line == s.anchor_line && s.cursor_offset == s.anchor_offset) {
      if (s.present) update_selection(0);
      return;
    } else if (following) {
      stop_following();
    }
  } else if (type == wxEVT_LEFT_UP) {
    if (mouse_captured) {
      mouse_captured = 0;
      s.cursor_line = hit_line;
      s.cursor_offset = hit_offset;
      if (HasCapture()) ReleaseMouse();
    }
  }
  const bool copy_now = type == wxEVT_LEFT_UP;
  if (s.cursor_line != s.anchor_line || s.cursor_offset != s.anchor_offset) {
    s.present = 1;
    update_selection(copy_now);
  } else if (s.present) {
    update_selection(copy_now);
  }
}

void krel_textctrl::on_mouse_capture_lost(wxMouseCaptureLostEvent &) {
  if (krel_debug_level > 1) krel_log_printf("krel_textctrl::mouse_capture_lost_handler()\n");
  // What is selected is copied before the highlight goes. The mouse is not released here, as the
  // capture is already gone.
  if (selection.present) update_selection(1);
  mouse_captured = 0;
  selection.present = 0;
}

// Scrolls while the pointer is held outside the view. The cursor is set again after each scroll,
// to the top row or past the bottom one, so the selection grows with the lines that come into
// view.
void krel_textctrl::drag_timer_fired(void *view, tick_timer *timer) {
  auto *self = static_cast<krel_textctrl *>(view);
  krel_textctrl_selection &s = self->selection;
  const int h = self->GetSize().GetHeight();
  if (self->drag_speed == 0) {
    tick_timer_stop(timer);
    return;
  }
  if (self->drag_speed < 0) {
    self->page_up(-self->drag_speed);
    self->translate_xy_to_line_and_offset(0, 0, &s.cursor_line, &s.cursor_offset);
  } else {
    self->page_down(self->drag_speed);
    self->translate_xy_to_line_and_offset(0, 4 * h, &s.cursor_line, &s.cursor_offset);
  }
  self->update_selection(0);
  self->refresh();
}
