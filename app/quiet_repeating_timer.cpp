#include "app/quiet_repeating_timer.h"

#include <glib.h>
#include <wx/app.h>

void krel_quiet_repeating_timer::start(int32_t period_ms) {
  stop();
  if (period_ms < 1) period_ms = 1;
  source = g_timeout_add((guint)period_ms, (GSourceFunc)&krel_quiet_repeating_timer::on_source, this);
}

void krel_quiet_repeating_timer::stop() {
  if (source) g_source_remove(source);
  source = 0;
}

int krel_quiet_repeating_timer::on_source(void *timer) {
  static_cast<krel_quiet_repeating_timer *>(timer)->run_firing();
  // The firing may have stopped the timer; the source then is already removed.
  return G_SOURCE_CONTINUE;
}

bool krel_quiet_repeating_timer::run_firing() {
  bool destroyed = false;
  destroyed_flag = &destroyed;
  fire(user_data);
  if (destroyed) return false;
  destroyed_flag = nullptr;
  wxAppConsole *app = wxAppConsole::GetInstance();
  bool wake = app && (app->HasPendingEvents() || ++firings_since_idle_pass >= idle_pass_firings);
  if (wake) {
    firings_since_idle_pass = 0;
    app->WakeUpIdle();
  }
  return wake;
}
