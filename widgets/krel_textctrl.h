#pragma once
// The read-only scroll-back text view of the client: an owner-drawn child window that
// shows the display lines of its text store (text_store.h) terminal-like, the newest
// line at the bottom, painted with the pre-rendered glyphs of a krel_font. The player
// scrolls it (keys through the owner, the wheel, the scroll bar, dragging a selection
// out of it), selects and copies text into the primary selection, and clicks links;
// the owner learns of link clicks, middle clicks and scroll-lock changes through three
// virtual hooks. The background can run colour flashes (colour_flash.h).
//
// While the view follows the newest text every new line scrolls it up by a row; once
// the player scrolls back it is scroll-locked and new lines leave it where it is, until
// a scroll reaches the newest line again, a right click, follow_newest, or a redraw.
//
// Work that bursts of events would repeat is done at most once per application tick:
// re-wrapping after resizes and display font changes, and copying a selection that is
// being dragged. Painting is incremental: only what the last painting drew is erased,
// unless a full repaint is due. Painted at once (paint_now), the view paints onto the
// shared segment the X server copies from, in the server's byte order; in a view that
// stacks its lines from the bottom, each row is erased and painted aside (row_band.h)
// and streamed there, with the same pixels.
//
// Main (GUI) thread only; the store's mutex brackets painting against adding text.

#include <wx/scrolbar.h>

#include <cstdint>

#include "colour_flash.h"
#include "embedded_window.h"
#include "krel_rgb.h"
#include "premixed_glyphs.h"
#include "row_band.h"
#include "text_display_style.h"
#include "text_store.h"
#include "tick_timer.h"

class krel_font;
struct krel_pixel_surface;

// Display-line positions of a selection; offsets count characters within the line.
struct krel_textctrl_selection {
  int32_t present;
  int32_t start_line;
  int32_t start_offset;
  int32_t end_line;
  int32_t end_offset;
  int32_t anchor_line;
  int32_t anchor_offset;
  int32_t cursor_line;
  int32_t cursor_offset;
};

class krel_textctrl : public krel_embedded_window {
 public:
  // Period of the drag auto-scroll and of colour flashes, in ms.
  static constexpr int drag_period = 60;
  static constexpr int flash_period = 60;

  krel_textctrl(wxWindow *parent, wxWindowID id, const wxString &name, const wxPoint &position = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = 0);
  ~krel_textctrl() override;

  // Base slots.
  void redraw(bool size_changed) override;
  void paint(krel_bitmap &target) override;
  bool paints_server_order() const override { return true; }
  void paint_server_order(const krel_pixel_surface &surface) override;
  // A backing made anew is painted whole.
  void backing_renewed() override { reset_row_extents(); }
  void display_font_changed() override;
  void text_style_changed() override;

  // Owner hooks; the defaults only log.
  virtual void handle_url_click(const char *url);
  virtual void handle_middle_mouse_click();
  virtual void notify_scroll_lock_change();

  // The store.
  void add_text(const char *text) { store.add_text(text); }
  void clear_text();
  void set_word_wrap(int on);
  void set_font(krel_font *font);
  void set_text_colors(const krel_rgb &fg, const krel_rgb &bg);
  void set_background(const krel_rgb &bg);
  void get_cell_size(int *w, int *h) const;
  int text_width(const char *s) const { return store.text_width(s); }

  // Scrolling.
  void set_scrollbar_enabled(int on);
  int get_scrollbar_enabled() const { return show_scroll_bar; }
  int get_scrollbar_position() const { return scroll_bar->GetThumbPosition(); }
  void set_scroll_position(int position);
  void scroll_to_end();
  // The position the scroll bar shows once it is up to date, and the two scrolls above
  // without the scroll bar, which the owner's next refresh brings up to date: a burst
  // of scrolls in one tick sets the toolkit's scroll bar once.
  int scroll_position() const;
  void move_to_position(int position);
  void move_to_end();
  void follow_newest();
  void enter_scrollback();
  int is_following() const { return following; }
  void set_noscroll(int on) { noscroll = on; }
  void page_up(int n);
  void page_down(int n);
  void half_page_up();
  void half_page_down();
  // Visible rows: the window height in lines, at least 1.
  int rows() const;

  // Selection.
  int has_selection() const { return selection.present; }
  void clear_selection();
  const krel_textctrl_selection &get_selection() const { return selection; }

  // Frame style.
  void set_style(const text_display_style &s);
  void drop_style();
  const text_display_style &get_style() const;

  void parse_colorflash(const char *text);
  static void set_url_hotlinking(int on);
  static int get_url_hotlinking();

  // The width the lines are wrapped at: the client width less the scroll bar's strip
  // when the scroll bar is switched on (also while the view is too short to show it)
  // and the frame inset on both sides.
  int wrap_width() const;
  // The text inset of a framed view of height h.
  int text_inset(int h) const;

  krel_text_store store;
  int32_t framed;
  int32_t frame_only_when_locked;
  text_display_style *style;
  wxScrollBar *scroll_bar;
  tick_timer *drag_timer;
  int32_t show_scroll_bar;
  int32_t drag_speed;
  int32_t following;
  int32_t noscroll;
  int32_t link_click_pending;
  int32_t mouse_captured;
  krel_textctrl_selection selection;
  krel_rgb background;
  krel_rgb base_background;
  int32_t top_anchored() const { return store.top_anchored; }
  void set_top_anchored(int on) { store.top_anchored = on ? 1 : 0; }
  krel_font *owner_font;
  krel_font *font;
  // The wrap width of the last re-wrap.
  int32_t last_width;
  krel_colour_flash_list flashes;
  // The text's glyphs mixed over the background ahead of time.
  krel_premixed_glyphs premixed;
  // Where a paint onto the shared segment paints each row aside first.
  krel_row_band row_band;
  tick_timer *flash_timer;
  int32_t *row_extent;
  int32_t row_extent_count;
  int32_t full_redraw;

  // Work deferred to the next application tick: a re-wrap after resizes and font
  // changes, a copy of the selection after drag updates.
  tick_timer *deferred_timer;
  int32_t rewrap_pending;
  int32_t copy_pending;
  // Layouts of the whole store so far: work that grows with the scroll-back, which a
  // burst of events must not repeat.
  int64_t rewrap_count = 0;
  // Ticks a deferred re-wrap has waited for the hold (below).
  int32_t rewrap_held_ticks = 0;

  // While hold answers true (the owner still has server input to hand over, and that
  // input may change the font again: a burst of log-ins switching characters), a
  // deferred re-wrap of every view waits, and each view lays its scroll-back out once
  // when the hold ends, not at each tick of the burst. It waits at most
  // rewrap_hold_limit_ticks ticks (a second), so that an endless burst still shows its
  // text laid out for the view's font and width. Null: no hold.
  static void set_rewrap_hold(bool (*hold)());
  static constexpr int32_t rewrap_hold_limit_ticks = 50;

 protected:
  // Internal steps, reachable by derived views.
  void set_bottom_line(int n);
  void update_scroll_bar();
  void reset_row_extents();
  void scroll_by(int d);
  void stop_following();
  void resume_following();
  void translate_xy_to_line_and_offset(int x, int y, int32_t *line, int32_t *offset) const;
  int url_clicked_on(int32_t line, int32_t offset);
  void update_selection(int copy_now);
  void copy_selection_to_clipboard();

 private:
  void measure_font();
  void rewrap_now();
  void schedule_deferred();
  // The colours a paint uses, as they are or with red and blue swapped (a paint in the X
  // server's byte order).
  struct paint_colours {
    bool swapped;
    krel_rgb background;
    krel_rgb selection_background;
    static krel_rgb swap(const krel_rgb &c) { return {c.b, c.g, c.r}; }
    krel_rgb of(const krel_rgb &c) const { return swapped ? swap(c) : c; }
  };
  // Paints onto surface, which holds what the last paint left, for a window of w x h;
  // read_elsewhere: another core reads the surface (the shared segment).
  void paint_surface(const krel_pixel_surface &surface, int w, int h, const paint_colours &colours,
                     bool read_elsewhere);
  // The frame as a paint draws it.
  struct frame_look {
    bool shown = false;
    int outer_width = 0;
    int inner_width = 0;
    krel_rgb outer{};
    krel_rgb inner{};
    int w = 0;
    int h = 0;
    bool operator==(const frame_look &) const = default;
  };
  frame_look frame_now(const paint_colours &colours, int w, int h) const;
  // The frame that the last paint left on the shared segment, while no other paint came
  // since: the next paint onto the segment need not draw it again.
  frame_look kept_frame;
  bool frame_kept = false;
  // The rows from the bottom (the first at y0), each erased and painted aside and then
  // streamed onto the surface, with the very pixels that erasing and painting them in
  // place give. False, having done nothing, where that cannot be told without reading
  // the surface: rows that keep no extent, or glyphs taller than a row. *frame_intact
  // tells whether the rows left the frame as it draws, so that it need not be drawn again.
  bool paint_rows_aside(const krel_pixel_surface &surface, const paint_colours &colours, int w, int h, int y0,
                        const frame_look &frame, bool *frame_intact);
  // One row from the bottom at y, showing the line at index (none below 0), its extent
  // and the one above as the last paint left them; the frame, when given, is drawn over
  // its pixel rows above the inset. Answers its new extent; *past_limit is set when it
  // reached the frame's right edge.
  int32_t paint_row_aside(const krel_pixel_surface &surface, const krel_pixel_surface &band,
                          const paint_colours &colours, int index, int y, int32_t erased, int32_t erased_above,
                          int limit, const frame_look *frame, bool *past_limit);
  int32_t line_width(const krel_textctrl_render_line *line) const;
  void paint_line(const krel_pixel_surface &surface, const paint_colours &colours,
                  const krel_textctrl_render_line *line, int32_t index, int x, int y, int *end_x);
  void paint_frame(const krel_pixel_surface &surface, const paint_colours &colours, int w, int h);
  void on_mouse(wxMouseEvent &event);
  void on_mouse_capture_lost(wxMouseCaptureLostEvent &event);
  void on_scroll(wxScrollEvent &event);
  static void drag_timer_fired(void *view, tick_timer *timer);
  static void flash_timer_fired(void *view, tick_timer *timer);
  static void deferred_timer_fired(void *view, tick_timer *timer);

  int32_t wheel_rotation;
  int32_t scroll_bar_width;

  wxDECLARE_EVENT_TABLE();
};
