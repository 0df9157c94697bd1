#pragma once
// The base of every child window that the program draws itself: the text views, the
// buttons, the tab strips, the panels and the automap display. A subclass draws its
// whole content into the window's backing bitmap; the base copies that bitmap to the
// screen on every paint, whatever region was invalidated, and never lets the toolkit
// erase the window first, so a repaint does not flicker. (A window that can paint in the
// X server's byte order paints at once onto the shared segment instead, and its bitmap
// is brought up to date only when something reads or paints it; see
// paints_server_order.) The backing bitmap always has the window's size (at least
// 1 x 1), which is why windows are placed only through set_size and resize. A window
// that the player sees only now and then (a pop-up window's display) may make its
// bitmap on demand instead: then it holds none of its size until it is first painted,
// and gives it back while it cannot be seen (set_backing_on_demand, release_backing).
//
// Every live embedded window is in embedded_window_registry, so that a change of the
// shared fonts, the button theme, the text style or the tool-tip switch reaches all of
// them (broadcast_* below). A broadcast skips windows destroyed by an earlier hook of the
// same broadcast and windows created during it. Main thread only.

#include <wx/window.h>

#include <cstdint>

#include "krel_bitmap.h"
#include "runtime/pointer_array.h"
#include "screen_copy.h"
#include "tick_timer.h"

class krel_void_pointer_container;

class krel_embedded_window : public wxWindow {
 public:
  krel_embedded_window(wxWindow *parent, wxWindowID id, const wxString &name,
                       const wxPoint &position = wxDefaultPosition, const wxSize &size = wxDefaultSize, long style = 0);
  ~krel_embedded_window() override;
  krel_embedded_window(const krel_embedded_window &) = delete;
  krel_embedded_window &operator=(const krel_embedded_window &) = delete;

  // Brings cached state up to date after a size change or a forced redraw, and calls
  // refresh() when the visible content changed.
  virtual void redraw(bool size_changed) = 0;
  // Draws the whole window, starting from a clear, into target (the backing bitmap).
  virtual void paint(krel_bitmap &target) = 0;
  // Change hooks, called by the broadcasts; the base ignores the changes.
  virtual void button_font_changed() {}
  virtual void button_theme_changed() {}
  virtual void display_font_changed() {}
  virtual void text_style_changed() {}
  // Places the window; sizes below 1 become 1. The backing bitmap is replaced, and
  // redraw told so, exactly when the size differs from the bitmap's.
  virtual void set_size(int x, int y, int w, int h);
  // As set_size, keeping the window's position.
  virtual void resize(int w, int h);
  virtual void force_redraw() { redraw(true); }
  // Shows what changed since the owner put the repaint off to its tick: a window fed in
  // bursts (a text display, a panel a text block packs thousands of messages for) takes
  // each change at once and comes to the screen here, once for the burst. The base
  // repaints.
  virtual void show_deferred_changes() { refresh(); }

  void Refresh(bool erase = true, const wxRect *rect = nullptr) override;
  // Repaints asked for so far: work that a burst of server messages must not repeat for
  // each message that changes nothing.
  int64_t repaint_requests = 0;
  // Asks for a repaint of the whole window without erasing: the only way new content
  // reaches the screen.
  void refresh() { Refresh(false, nullptr); }
  // Paints the window now and puts it straight on its own X window (one given by
  // krel_screen_copy::paint_directly), without a round of the toolkit's paint machinery:
  // for repaints that come often and must show at once (text arriving). Where that
  // cannot be done (hidden, another display system, a size change still pending, inside
  // a paint) it asks for a normal repaint as refresh() does. True when painted now.
  bool paint_now();

  // Null empties the tool tip; an 8-bit text is taken in the toolkit's default conversion.
  void set_tooltip_text(const char *text);
  void set_tooltip_enabled(int on);
  // Shows the tool tip when the global switch, this window's switch and a text all say
  // so; removes it otherwise.
  void apply_tooltip();
  // apply_tooltip on every live embedded window, after the global switch changed.
  static void broadcast_tooltip_state();
  // Frees the window's shared segment, first taking into the backing what was painted
  // onto the segment only; the next copy to the screen makes a new one.
  void release_screen_copy();
  // The backing bitmap (and the shared segment) of the window's size is made when the
  // window is painted, not when it is sized: a window kept hidden holds a bitmap of
  // 1 x 1 whatever its size.
  void set_backing_on_demand(bool on);
  // A window whose backing is made on demand gives it and its shared segment back until
  // its next paint, which then paints everything anew; others keep theirs.
  void release_backing();
  bool get_backing_on_demand() const { return backing_on_demand; }

  const wxString &get_tooltip_text() const { return tooltip_text; }
  int get_tooltip_enabled() const { return tooltip_enabled; }
  // The backing bitmap, brought up to what the window shows first when the last paints
  // went onto the shared segment (paint_server_order).
  const krel_bitmap &get_backing() const;

  // Tick timers whose callbacks reach this window (flashes, blinks, auto-scroll): the
  // window frees them when it is destroyed, so that none fires on a window that is gone.
  // An owned timer is freed only through the window, never with tick_timer_free.
  // A new idle timer owned by the window; null when memory is out.
  tick_timer *create_owned_timer();
  // Takes over a timer made elsewhere; owning it twice changes nothing. 0 when the
  // window could not keep a record of it (memory out): the caller still owns it then.
  int own_timer(tick_timer *timer);
  // Frees an owned timer before the window goes (also from inside the timer's own
  // callback); 0, freeing nothing, when the window does not own it.
  int free_owned_timer(tick_timer *timer);
  // Starts the owned timer in *slot (made first when *slot is null) for fires fires,
  // period ms apart, with callback and this window as its context, and answers it;
  // null when no timer can be had. A timer still running there starts over: a server
  // that repeats a flash request keeps one timer busy, not one more per request for
  // every tick to walk. The callback sets *slot to null when it frees the timer.
  tick_timer *restart_owned_timer(tick_timer **slot, tick_timer_callback callback, int fires, int period);

  // Order of registration, so that a broadcast can tell windows created during it.
  const uint64_t registry_serial;

 protected:
  wxString tooltip_text;
  int32_t tooltip_enabled;
  // Owned; never null while the window lives.
  krel_bitmap *backing;

  // Called from paint() or paint_server_order(): the surface painted differs from what
  // the previous paint left only inside these rectangles (at most max_changed_areas), so
  // the copy to the screen need convert and put no more. Without the call a paint counts
  // as changing everything.
  static constexpr int max_changed_areas = 4;
  void note_changed_areas(const wxRect *areas, int count);

  // A window whose paint can run on any surface says so here: paint_now then paints its
  // changes straight onto the shared segment the X server copies from, in the server's
  // byte order (every colour with red and blue swapped; the primitives work per channel,
  // so the pixels come out as the bitmap's would, swapped), and skips both the bitmap and
  // the conversion of what changed. The surface holds what the previous paint left, as
  // the backing would.
  virtual bool paints_server_order() const { return false; }
  virtual void paint_server_order(const krel_pixel_surface &) {}
  // Told when a backing made on demand is new, before it is painted: it holds nothing of
  // what earlier paints left, so a window that paints only what changed paints all.
  virtual void backing_renewed() {}

 private:
  krel_pointer_array owned_timers;
  // How paints reach the X server; keeps a shared segment of the backing's size.
  krel_screen_copy screen_copy;
  wxRect changed_areas[max_changed_areas];
  // -1 while the paint has not said what it changed.
  int changed_area_count = -1;
  // Set while paint() runs, so that a repaint asked for from inside it waits.
  bool painting = false;
  // The size the backing has (or, made on demand, gets at the next paint).
  wxSize backing_size;
  bool backing_on_demand = false;
  // The last paints went onto the shared segment: the backing lacks them until
  // bring_backing_up_to_date.
  mutable bool backing_behind = false;

  void bring_backing_up_to_date() const;
  // A backing made on demand gets its window's size.
  void make_backing_if_due();
  bool paint_onto_segment();

  void place(int x, int y, int w, int h, int flags);
  // Whether shown child windows cover all of region: a repaint there (an editor's
  // blinking cursor) is theirs, and painting and copying the window under them would
  // be wasted (at rest, it would make the shared segment anew).
  bool under_children(const wxRegion &region) const;
  void on_paint(wxPaintEvent &event);
  void on_size(wxSizeEvent &event);
  void on_erase_background(wxEraseEvent &event);

  wxDECLARE_EVENT_TABLE();
};

// Every live embedded window.
krel_void_pointer_container &embedded_window_registry();

// Call the hook of the same name on every live embedded window, in registry order.
void broadcast_button_font_changed();
void broadcast_button_theme_changed();
void broadcast_display_font_changed();
void broadcast_text_style_changed();
// Every live embedded window gives its shared segment back (the client rests): the next
// copy to the screen makes a new one.
void broadcast_screen_copy_release();
