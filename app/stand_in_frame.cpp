/*
 * Lets a toolkit timer drive the runtime: building the frame starts the timer and makes the first
 * connection attempt, and closing it undoes this in order.
 */
#include "app/stand_in_frame.h"

#include <wx/app.h>

#include "app/krel_wx.h"
#include "client/connection_life.h"
#include "net/main_loop.h"

namespace {

constexpr int frame_tick_timer_id = 1;

}  // namespace

krel_stand_in_frame::krel_stand_in_frame()
    : krel_frame(nullptr, wxID_ANY, krel_main_frame_title, wxDefaultPosition,
                 wxSize(krel_main_frame_width, krel_main_frame_height)),
      frame_tick(this, frame_tick_timer_id) {
  frame_tick.Start(krel_frame_tick_ms, wxTIMER_CONTINUOUS);
  set_tick_period(krel_frame_tick_ms);
  krel_mw_connect(&connection, 0);
}

krel_stand_in_frame::~krel_stand_in_frame() {
  frame_tick.Stop();
}

void krel_stand_in_frame::on_frame_tick(wxTimerEvent &) {
  krel_main_loop_iteration();
}

void krel_stand_in_frame::on_close(wxCloseEvent &) {
  // Stopped first, so that no tick runs a loop pass on a runtime already shut down.
  frame_tick.Stop();
  krel_main_shutdown();
  Destroy();
}

void krel_create_main_frame() {
  // Not deleted by hand: Destroy() in on_close hands the deletion to wxWidgets.
  krel_stand_in_frame *frame = new krel_stand_in_frame;
  frame->Show(true);
  wxTheApp->SetTopWindow(frame);
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_stand_in_frame, krel_frame)
  EVT_TIMER(frame_tick_timer_id, krel_stand_in_frame::on_frame_tick)
  EVT_CLOSE(krel_stand_in_frame::on_close)
wxEND_EVENT_TABLE()
