#include "app/quiet_repeating_timer.h"

#include <glib.h>
#include <wx/app.h>

void krel_quiet_repeating_timer::start(int32_t period_ms) {
  stop();
  if (period_ms < 1) period_ms = 1;
  source = g_timeout_add_full(firing_priority, (guint)period_ms, (GSourceFunc)&krel_quiet_repeating_timer::on_source,
                              this, nullptr);
}

void krel_quiet_repeating_timer::stop() {
  if (source) g_source_remove(source);
  source = 0;
}

void krel_quiet_repeating_timer::fire_soon() {
  if (soon_source) return;
  // The toolkit's own idle work runs at this priority too, so a chain of these firings
  // starves neither its paints nor its idle processing.
  soon_source = g_idle_add_full(G_PRIORITY_LOW, (GSourceFunc)&krel_quiet_repeating_timer::on_soon, this, nullptr);
}

void krel_quiet_repeating_timer::cancel_soon() {
  if (soon_source) g_source_remove(soon_source);
  soon_source = 0;
}

int krel_quiet_repeating_timer::on_soon(void *timer) {
  krel_quiet_repeating_timer *self = static_cast<krel_quiet_repeating_timer *>(timer);
  // Cleared first: the firing may ask for the next one, or destroy the timer.
  self->soon_source = 0;
  self->run_firing_as(true);
  return G_SOURCE_REMOVE;
}

int krel_quiet_repeating_timer::on_source(void *timer) {
  static_cast<krel_quiet_repeating_timer *>(timer)->run_firing();
  // The firing may have stopped the timer; the source then is already removed.
  return G_SOURCE_CONTINUE;
}

bool krel_quiet_repeating_timer::run_firing() {
  return run_firing_as(false);
}

bool krel_quiet_repeating_timer::run_firing_as(bool soon) {
  bool destroyed = false;
  destroyed_flag = &destroyed;
  soon_firing = soon;
  fire(user_data);
  if (destroyed) return false;
  soon_firing = false;
  destroyed_flag = nullptr;
  wxAppConsole *app = wxAppConsole::GetInstance();
  bool wake = app && (app->HasPendingEvents() || ++firings_since_idle_pass >= idle_pass_firings);
  if (wake) {
    firings_since_idle_pass = 0;
    app->WakeUpIdle();
  }
  return wake;
}
