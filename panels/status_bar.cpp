/*
 * Connects the server's sky and icon messages, the latency figure and the mouse to the bar's
 * values and drawing functions. Setters write into values and ask for a repaint; redraw recomputes
 * the geometry and places the sky bar; paint and on_mouse read that geometry, so a layout must
 * come before positions mean anything.
 */
#include "status_bar.h"

#include <memory>

#include "client/wendle_rpc_messages.pb.h"
#include "panel_host.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/shared_fonts.h"

namespace {

// Has to equal icon_count: redraw fetches the mark by this constant, paint by the last index of
// its loop.
constexpr int scroll_mark_image = 5;

}  // namespace

krel_status_bar::krel_status_bar(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_status_display_base(parent, id, name), sky_bar(new krel_sky_bar(this, id, name)), sky_bar_enabled(1) {
  edge_flags = krel_bitmap::edge_top | krel_bitmap::edge_right | krel_bitmap::edge_bottom | krel_bitmap::edge_left;
  reset();
}

void krel_status_bar::reset() {
  values.reset();
  Hide();
  sky_bar->Show(sky_bar_enabled != 0);
}

void krel_status_bar::set_sky_bar_enabled(int32_t on) {
  sky_bar_enabled = on != 0;
  sky_bar->Show(sky_bar_enabled != 0);
}

void krel_status_bar::set_sky_and_time(const wendle_rpc::sky_and_time &message) {
  values.set_time_text(message.printed_time_of_day_string().c_str());
  sky_bar->set_sky_state(message.outdoors(), message.sky_visible(), message.overcast(), message.sky_aux(),
                         message.time_of_day());
  refresh();
}

void krel_status_bar::set_icon_states(const wendle_rpc::icon_bar_data &message) {
  const int32_t states[krel_status_bar_values::icon_count] = {message.icon1(), message.icon2(), message.icon3(),
                                                              message.icon4(), message.icon5()};
  for (int i = 0; i < krel_status_bar_values::icon_count; ++i) values.icon_states[i] = states[i];
  refresh();
}

void krel_status_bar::set_latency(int32_t milliseconds) {
  if (milliseconds == values.latency) return;
  values.latency = milliseconds;
  // Only the figure: a repaint of the whole bar would repaint the sky bar in it too.
  const krel_status_bar_geometry &g = values.geometry;
  // latency_right itself belongs to the figure's place, hence the + 1: 300 to 350 is 51 pixels.
  RefreshRect(wxRect(g.latency_x, 0, g.latency_right - g.latency_x + 1, backing->GetHeight()), false);
}

void krel_status_bar::redraw(bool) {
  const krel_bitmap *mark = krel_get_panel_host()->embedded_image(scroll_mark_image);
  // The layout needs a width even when the image is null, so 21 pixels are reserved then.
  int mark_width = mark != nullptr ? mark->GetWidth() : 21;
  int height = backing->GetHeight();
  krel_status_bar_layout(get_button_font().glyph_set(), backing->GetWidth(), height, mark_width, &values.geometry);
  // Needs the layout above, which has just written sky_width.
  sky_bar->set_size(krel_status_bar_values::sky_x, krel_status_bar_values::sky_y, values.geometry.sky_width,
                    height - 2);
  refresh();
}

void krel_status_bar::paint(krel_bitmap &target) {
  krel_panel_host *host = krel_get_panel_host();
  // The images lend their pixels for the length of this paint only.
  std::unique_ptr<krel_bitmap_pixels> lent[krel_status_bar_values::icon_count + 1];
  krel_status_bar_images images;
  // Runs one past the icons: indexes 0 to 4 are icons, 5 is the mark. An image that is null or not
  // ok leaves its entry null, which the drawing skips. images holds pointers into lent, so lent
  // must live until the drawing call returns.
  for (int i = 0; i <= krel_status_bar_values::icon_count; ++i) {
    const krel_bitmap *image = host->embedded_image(i);
    if (image == nullptr) continue;
    lent[i] = std::make_unique<krel_bitmap_pixels>(*image);
    if (!lent[i]->ok()) continue;
    if (i < krel_status_bar_values::icon_count)
      images.icons[i] = &lent[i]->surface();
    else
      images.scroll_mark = &lent[i]->surface();
  }
  krel_bitmap_pixels pixels(target, "paint");
  krel_draw_status_bar_panel(pixels.surface(), get_button_font().glyph_set(), values, images,
                             host->main_display_scroll_locked(), edge_flags, flash_state);
}

void krel_status_bar::on_mouse(wxMouseEvent &event) {
  krel_panel_host *host = krel_get_panel_host();
  krel_status_bar_mouse_action action =
      krel_status_bar_mouse(values, event.GetX(), host->main_display_scroll_locked(), event.LeftIsDown());
  if (action.scroll_to_bottom)
    host->scroll_to_bottom();
  else
    show_tooltip(action.tooltip);
  event.Skip();
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_status_bar, krel_status_display_base)
  EVT_MOUSE_EVENTS(krel_status_bar::on_mouse)
wxEND_EVENT_TABLE()
