/*
 * Keeps a bitmap for a child window that draws itself and brings what the subclass paints to the
 * screen: in the toolkit's paint event, by a direct copy in paint_now, or by painting straight
 * onto the shared segment. The last route leaves the bitmap stale, which backing_behind records,
 * so the bitmap is read or painted only after bring_backing_up_to_date. Replacing the bitmap also
 * releases the screen copy, since both must have the same size. The constructor and destructor
 * keep the registry that the broadcasts walk.
 */
#include "embedded_window.h"

#include <wx/dcclient.h>
#include <wx/region.h>
#include <wx/strconv.h>

#include <algorithm>

#include "application_services.h"
#include "registry_walk.h"
#include "runtime/void_pointer_container.h"

namespace {

// Serial of the next window to register; a broadcast calls only windows below the
// value it saw when it began.
uint64_t next_serial = 0;

template <class Hook>
void broadcast(Hook hook) {
  // The call through a member pointer is still virtual, so a hook named on the base class reaches
  // the subclass's override.
  krel_registry_walk<krel_embedded_window>(embedded_window_registry(), next_serial,
                                           [hook](krel_embedded_window *window) { (window->*hook)(); });
}

}  // namespace

krel_void_pointer_container &embedded_window_registry() {
  static krel_void_pointer_container registry;
  return registry;
}

// The default size of -1 by -1 gives a 1 by 1 bitmap. backing_size reads backing, so backing must
// stay declared before it.
krel_embedded_window::krel_embedded_window(wxWindow *parent, wxWindowID id, const wxString &name,
                                           const wxPoint &position, const wxSize &size, long style)
    : registry_serial(next_serial++),
      tooltip_enabled(1),
      backing(new krel_bitmap(std::max(1, size.GetWidth()), std::max(1, size.GetHeight()))),
      backing_size(backing->GetWidth(), backing->GetHeight()) {
  // Set before the native window exists, so that the toolkit never paints a background
  // of its own under ours.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Create(parent, id, position, size, style, name);
  embedded_window_registry().add(static_cast<void *>(this));
}

krel_embedded_window::~krel_embedded_window() {
  // Frees without removing entries, so the index stays valid through the loop.
  for (int32_t i = 0; i < owned_timers.count; ++i) tick_timer_free(static_cast<tick_timer *>(owned_timers.data[i]));
  embedded_window_registry().remove(static_cast<void *>(this));
  delete backing;
  backing = nullptr;
}

void krel_embedded_window::place(int x, int y, int w, int h, int flags) {
  w = std::max(1, w);
  h = std::max(1, h);
  // Compared with the bitmap, not the toolkit window: a window built with the default
  // size is larger than its 1 x 1 bitmap, and the first set_size to that size must
  // still give it a bitmap that covers it.
  bool size_changed = w != backing_size.GetWidth() || h != backing_size.GetHeight();
  if (size_changed) {
    // The segment holds pixels of the old size, so they are dropped, not read back; redraw(true)
    // below has the subclass prepare its content anew.
    backing_behind = false;
    screen_copy.release();
    delete backing;
    backing_size = wxSize(w, h);
    // Made on demand, a 300 by 200 window gets a 1 by 1 bitmap here, while backing_size keeps 300
    // by 200 for make_backing_if_due.
    backing = backing_on_demand ? new krel_bitmap(1, 1) : new krel_bitmap(w, h);
  }
  SetSize(x, y, w, h, flags);
  redraw(size_changed);
}

void krel_embedded_window::set_size(int x, int y, int w, int h) {
  place(x, y, w, h, wxSIZE_AUTO);
}

void krel_embedded_window::resize(int w, int h) {
  place(wxDefaultCoord, wxDefaultCoord, w, h, wxSIZE_USE_EXISTING);
}

tick_timer *krel_embedded_window::create_owned_timer() {
  tick_timer *timer = tick_timer_create();
  // A timer without a record would not be freed by the destructor, so it is given up at once.
  if (timer != nullptr && !own_timer(timer)) {
    tick_timer_free(timer);
    return nullptr;
  }
  return timer;
}

int krel_embedded_window::own_timer(tick_timer *timer) {
  if (timer == nullptr) return 0;
  for (int32_t i = 0; i < owned_timers.count; ++i) {
    // A second entry for the same timer would make the destructor free it twice.
    if (owned_timers.data[i] == timer) return 1;
  }
  return owned_timers.append(timer);
}

// The caller must clear its own pointer afterwards, because restart_owned_timer takes any non-null
// slot for a live timer.
int krel_embedded_window::free_owned_timer(tick_timer *timer) {
  for (int32_t i = 0; i < owned_timers.count; ++i) {
    if (owned_timers.data[i] != timer) continue;
    owned_timers.remove_at(i);
    tick_timer_free(timer);
    return 1;
  }
  return 0;
}

tick_timer *krel_embedded_window::restart_owned_timer(tick_timer **slot, tick_timer_callback callback, int fires,
                                                      int period) {
  if (*slot == nullptr) *slot = create_owned_timer();
  tick_timer *timer = *slot;
  if (timer == nullptr) return nullptr;
  // Set on a reused timer too, and before the start, so that the first fire finds the new
  // callback.
  timer->user_data = this;
  timer->callback = callback;
  tick_timer_start_count(timer, fires, period);
  return timer;
}

void krel_embedded_window::Refresh(bool erase, const wxRect *rect) {
  repaint_requests++;
  wxWindow::Refresh(erase, rect);
}

void krel_embedded_window::set_tooltip_text(const char *text) {
  // Tool-tip texts come from the server as 8-bit text: Latin-1, whatever the locale.
  tooltip_text = text != nullptr ? wxString(text, wxConvISO8859_1) : wxString();
  apply_tooltip();
}

void krel_embedded_window::set_tooltip_enabled(int on) {
  tooltip_enabled = on;
  apply_tooltip();
}

void krel_embedded_window::apply_tooltip() {
  if (tooltips_enabled() != 0 && tooltip_enabled != 0 && !tooltip_text.empty())
    SetToolTip(tooltip_text);
  else
    UnsetToolTip();
}

void krel_embedded_window::broadcast_tooltip_state() {
  broadcast(&krel_embedded_window::apply_tooltip);
}

void krel_embedded_window::on_paint(wxPaintEvent &) {
  // The device context is opened for a hidden window too: the paint must be
  // acknowledged either way.
  wxPaintDC dc(this);
  if (!IsShown() || under_children(GetUpdateRegion())) return;
  // Comes before the read-back: a new bitmap clears backing_behind, so pixels of another size are
  // not read into it.
  make_backing_if_due();
  bring_backing_up_to_date();
  // Forgets the areas of the previous paint; unless paint calls note_changed_areas, the copy below
  // gets -1 and no list.
  changed_area_count = -1;
  painting = true;
  paint(*backing);
  painting = false;
  screen_copy.copy(dc, *backing, 0, 0, changed_area_count >= 0 ? changed_areas : nullptr, changed_area_count);
}

// Subtracts each shown child's rectangle and looks for a remainder. A 10 by 10 region inside a 100
// by 20 child leaves nothing, so the answer is true. An empty region answers false, and the paint
// goes ahead.
bool krel_embedded_window::under_children(const wxRegion &region) const {
  if (region.IsEmpty()) return false;
  wxRegion uncovered(region);
  for (const wxWindow *child : GetChildren())
    if (child->IsShown() && !child->IsTopLevel()) uncovered.Subtract(child->GetRect());
  return uncovered.IsEmpty();
}

bool krel_embedded_window::paint_now() {
  // Must precede the size test, which a 1 by 1 placeholder would fail each time.
  if (!painting && IsShownOnScreen()) make_backing_if_due();
  const wxSize size = GetClientSize();
  if (painting || !IsShownOnScreen() || size.GetWidth() != backing->GetWidth() ||
      size.GetHeight() != backing->GetHeight()) {
    refresh();
    return false;
  }
  if (paint_onto_segment()) return true;
  bring_backing_up_to_date();
  changed_area_count = -1;
  painting = true;
  paint(*backing);
  painting = false;
  if (!screen_copy.copy_to_own_window(this, *backing, changed_area_count >= 0 ? changed_areas : nullptr,
                                      changed_area_count)) {
    // What was painted reaches the screen in the toolkit's paint; the backing holds it.
    refresh();
    return false;
  }
  return true;
}

bool krel_embedded_window::paint_onto_segment() {
  krel_pixel_surface segment;
  // On false nothing has been painted, and paint_now goes on with the bitmap.
  if (!paints_server_order() || !screen_copy.begin_server_order_paint(this, *backing, &segment)) return false;
  changed_area_count = -1;
  painting = true;
  paint_server_order(segment);
  painting = false;
  backing_behind = true;
  screen_copy.end_server_order_paint(changed_area_count >= 0 ? changed_areas : nullptr, changed_area_count);
  return true;
}

const krel_bitmap &krel_embedded_window::get_backing() const {
  bring_backing_up_to_date();
  return *backing;
}

void krel_embedded_window::release_screen_copy() {
  // Must come first, as the segment may hold the only copy of the last paints.
  bring_backing_up_to_date();
  screen_copy.release();
}

void krel_embedded_window::set_backing_on_demand(bool on) {
  backing_on_demand = on;
  // Switching off makes no bitmap here; the next paint gives it its full size.
  if (on) release_backing();
}

void krel_embedded_window::release_backing() {
  if (!backing_on_demand) return;
  // Skips the read-back because the next paint starts from a new bitmap anyway.
  backing_behind = false;
  screen_copy.release();
  if (backing->GetWidth() == 1 && backing->GetHeight() == 1) return;
  delete backing;
  backing = new krel_bitmap(1, 1);
}

void krel_embedded_window::make_backing_if_due() {
  if (backing->GetWidth() == backing_size.GetWidth() && backing->GetHeight() == backing_size.GetHeight()) return;
  backing_behind = false;
  screen_copy.release();
  delete backing;
  backing = new krel_bitmap(backing_size.GetWidth(), backing_size.GetHeight());
  // Called once the new bitmap is in place and before the paint, so a subclass can drop its record
  // of what was already drawn.
  backing_renewed();
}

void krel_embedded_window::bring_backing_up_to_date() const {
  if (!backing_behind) return;
  screen_copy.read_back(*backing);
  backing_behind = false;
}

void krel_embedded_window::note_changed_areas(const wxRect *areas, int count) {
  // With a limit of 4, a fifth area makes the whole surface count as changed, since leaving one
  // out would keep old pixels on screen. A count of 0 is valid and means nothing changed.
  if (count < 0 || count > max_changed_areas) {
    changed_area_count = -1;
    return;
  }
  for (int i = 0; i < count; ++i) changed_areas[i] = areas[i];
  changed_area_count = count;
}

void krel_embedded_window::on_size(wxSizeEvent &) {}

// Handling the event without drawing or skipping it keeps the toolkit from erasing.
void krel_embedded_window::on_erase_background(wxEraseEvent &) {}

void broadcast_button_font_changed() {
  broadcast(&krel_embedded_window::button_font_changed);
}

void broadcast_button_theme_changed() {
  broadcast(&krel_embedded_window::button_theme_changed);
}

void broadcast_display_font_changed() {
  broadcast(&krel_embedded_window::display_font_changed);
}

void broadcast_text_style_changed() {
  broadcast(&krel_embedded_window::text_style_changed);
}

// The method called here is not virtual, so every window runs the base code.
void broadcast_screen_copy_release() {
  broadcast(&krel_embedded_window::release_screen_copy);
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_embedded_window, wxWindow)
  EVT_PAINT(krel_embedded_window::on_paint)
  EVT_SIZE(krel_embedded_window::on_size)
  EVT_ERASE_BACKGROUND(krel_embedded_window::on_erase_background)
wxEND_EVENT_TABLE()
