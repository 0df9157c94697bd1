#include "app/krel_wx.h"

#include <wx/debug.h>

#include <clocale>

#include "app/app_widget_services.h"
#include "app/client_boot.h"
#include "app/dconfig_view_settings.h"
#include "app/display_loss.h"
#include "app/krel_mw.h"
#include "runtime/log_summary.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/tick_timer.h"

namespace {

krel_wx *application = nullptr;

// A toolkit assertion is logged and the program goes on: the toolkit's own handler
// opens a modal dialog, which would hang a run without a player.
void log_toolkit_assert(const wxString &file, int line, const wxString &function, const wxString &condition,
                        const wxString &message) {
  if (krel_debug_level <= 1) return;
  krel_log_printf("Warning in log_toolkit_assert(), assertion '%s' failed in %s (%s:%d): %s\n",
                  condition.utf8_str().data(), function.utf8_str().data(), file.utf8_str().data(), line,
                  message.utf8_str().data());
}

}  // namespace

krel_wx::krel_wx() : tick_timer([](void *app) { static_cast<krel_wx *>(app)->tick.on_tick(); }, this) {
  application = this;
  tick_timer_set_start_hook([] {
    if (application) application->tick.wake();
  });
}

krel_wx::~krel_wx() {
  if (application != this) return;
  application = nullptr;
  tick_timer_set_start_hook(nullptr);
}

bool krel_wx::OnInit() {
  wxSetAssertHandler(log_toolkit_assert);
  // The toolkit has opened its display, and GDK installed its handlers of a lost one
  // and of X errors.
  krel_install_display_loss_handler();
  // The toolkit's start-up took the user's locale; number parsing and date texts
  // must not follow it.
  setlocale(LC_NUMERIC, "C");
  setlocale(LC_TIME, "C");
  krel_install_app_widget_services();
  krel_install_dconfig_view_settings();
  tick.reset();
  client_boot();
  if (krel_mw *frame = krel_mw_frame()) krel_watch_main_window_destroyed(frame);
  tick.start_if_set();
  return true;
}

int krel_wx::FilterEvent(wxEvent &event) {
  if (event.GetEventCategory() == wxEVT_CATEGORY_USER_INPUT) {
    if (krel_mw *frame = krel_mw_frame()) frame->wake_tick();
  }
  return -1;
}

int krel_wx::OnExit() {
  krel_log_program_exit();
  return 0;
}

void krel_wx::set_tick_period(int32_t period_ms) {
  tick.set_tick_period(period_ms);
}

void krel_wx::start_repeating(int32_t period_ms) {
  tick_timer.start(period_ms);
}

void krel_wx::stop() {
  tick_timer.stop();
}

wxAppConsole *create_krel_wx() {
  wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "vellmora");
  return new krel_wx;
}

krel_wx *krel_application() {
  return application;
}

void set_tick_period(int32_t period_ms) {
  if (application) application->set_tick_period(period_ms);
}

void krel_log_program_exit() {
  // The counts of lines left out come before the banner that closes the log.
  krel_log_summary_flush();
  if (krel_debug_level > 1) krel_log_printf("--------------------------- PROGRAM EXIT --------------------------\n");
}
