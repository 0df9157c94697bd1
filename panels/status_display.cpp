/*
 * Copies server messages into values, the one object that layout, painting and the tool tip lookup
 * share. The setters turn each message into plain arrays or strings and leave it to values to
 * report whether anything changed; redraw passes values to krel_status_layout for the current size
 * and font before asking for a repaint.
 */
#include "status_display.h"

#include "client/wendle_rpc_messages.pb.h"
#include "status_drawing.h"
#include "status_layout.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/shared_fonts.h"

krel_status_display::krel_status_display(wxWindow *parent, wxWindowID id, const wxString &name)
    : krel_status_display_base(parent, id, name) {
  reset();
}

void krel_status_display::reset() {
  values.reset();
  Hide();
}

void krel_status_display::set_vitals(const wendle_rpc::hpbar_data &message) {
  // Order matters: current value and maximum alternate for hp, mana and move.
  const int32_t vitals[krel_status_values::vital_count] = {message.hp(),       message.hp_max(), message.mana(),
                                                           message.mana_max(), message.move(),   message.move_max()};
  if (values.set_vitals(vitals)) refresh();
}

void krel_status_display::set_enemy(const wendle_rpc::enemy_hp_data *message, int32_t enemy_hpbar_enable,
                                    int32_t hpbar_enable, int32_t exp_display) {
  if (message != nullptr && !message->enemy_name().empty()) {
    if (values.set_enemy(message->enemy_name().c_str(), message->health_percent())) refresh();
    // Runs whether or not a value changed, so a hidden window or new settings are caught up with
    // even for the same enemy.
    Show(enemy_hpbar_enable != 0 || hpbar_enable != 0 || exp_display != 0);
    return;
  }
  values.clear_enemy();
  // The window is not hidden here. With the enemy group enabled it repaints at once; otherwise
  // just the flag is dropped and no repaint is asked for.
  if (enemy_hpbar_enable != 0)
    refresh();
  else
    values.show_enemy = 0;
}

void krel_status_display::set_exp_to_level(const wendle_rpc::exp_to_level &message) {
  // Only the first eight are read, however many the server sent.
  int count =
      message.progress_size() < krel_status_values::exp_count ? message.progress_size() : krel_status_values::exp_count;
  // Zeroed so that the entries past count hold 0 when the server sends fewer than eight.
  uint32_t received[krel_status_values::exp_count] = {};
  for (int i = 0; i < count; ++i) received[i] = message.progress(i);
  if (values.set_exp(received, count)) refresh();
}

void krel_status_display::set_show_flags(int32_t vitals, int32_t exp, int32_t enemy) {
  values.show_vitals = vitals != 0;
  values.show_exp = exp != 0;
  values.show_enemy = enemy != 0;
}

void krel_status_display::redraw(bool) {
  krel_status_layout(get_button_font().glyph_set(), backing->GetWidth(), backing->GetHeight(), &values);
  refresh();
}

void krel_status_display::paint(krel_bitmap &target) {
  krel_bitmap_pixels pixels(target, "paint");
  krel_draw_status_display(pixels.surface(), get_button_font().glyph_set(), values, edge_flags, flash_state);
}

void krel_status_display::on_mouse(wxMouseEvent &event) {
  show_tooltip(krel_status_display_tooltip(values, event.GetX(), event.GetY()));
  event.Skip();
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_status_display, krel_status_display_base)
  EVT_MOUSE_EVENTS(krel_status_display::on_mouse)
wxEND_EVENT_TABLE()
