#pragma once
// Helpers of the window tests: the application services as a test sets them, event
// pumping until the X server has done something, reading the screen back, and where
// screenshots go.

#include <unistd.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/tooltip.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "gui_support/screen_grab.h"
#include "support/test_output.h"
#include "widgets/application_services.h"

// Installed for the life of the object; the stand-in comes back afterwards.
class test_application_services : public krel_application_services {
 public:
  test_application_services() : previous(krel_install_application_services(this)) {}
  ~test_application_services() override { krel_install_application_services(previous); }
  test_application_services(const test_application_services &) = delete;
  test_application_services &operator=(const test_application_services &) = delete;

  int tooltips_enabled() override { return switch_on; }
  void store_tooltips_enabled(int on) override {
    switch_on = on;
    ++stores;
  }
  const wxIconBundle *get_app_icon_bundle() override { return icons; }

  int switch_on = 1;
  int stores = 0;
  const wxIconBundle *icons = nullptr;

 private:
  krel_application_services *previous;
};

// The window's tooltip text, or "(none)".
inline std::string tooltip_of(wxWindow *window) {
  wxToolTip *tip = window->GetToolTip();
  return tip != nullptr ? std::string(tip->GetTip().utf8_str()) : std::string("(none)");
}

// Lets the toolkit and the X server work until done() holds or steps short waits
// passed (the default: about five seconds, more on a loaded machine); answers done().
// The X server works at its own pace, so this waits for it in short steps rather than
// for a fixed time.
inline bool pump_until(const std::function<bool()> &done, int steps = 500) {
  for (int i = 0; i < steps; ++i) {
    wxTheApp->Yield(true);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Lets pending events run: a few passes with a short wait for the X server between them.
inline void pump_a_while() {
  for (int i = 0; i < 20; ++i) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A text view (the text control or a window built on it) of the given rows and width,
// shown in a frame of its own. A frame lays its only child out over its whole client
// area: the view sits on a panel, which make(panel) builds it on, so that it keeps the
// size it is given.
template <class View>
struct shown_text_view {
  wxFrame *frame;
  View *view;
  int lh = 0;
  int cw = 0;

  template <class Make>
  shown_text_view(const char *title, int rows, int width, Make make) {
    frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxSize(width + 40, 700));
    view = make(new wxPanel(frame));
    view->get_cell_size(&cw, &lh);
    view->set_size(0, 0, width, rows * lh);
    frame->Show();
    pump_a_while();
  }
  ~shown_text_view() {
    frame->Destroy();
    pump_a_while();
  }
  shown_text_view(const shown_text_view &) = delete;
  shown_text_view &operator=(const shown_text_view &) = delete;

  int height() const { return view->GetSize().GetHeight(); }
  // Window y of the middle of the row that shows line index.
  int row_y(int32_t index) const { return height() - lh - (view->store.bottom_line - index) * lh + lh / 2; }
  // A mouse event at window position (x, y) straight to the view; the button of a
  // right or middle press is held, the left one as left_down says.
  void mouse(wxEventType type, int x, int y, bool left_down) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = left_down;
    event.m_rightDown = type == wxEVT_RIGHT_DOWN;
    event.m_middleDown = type == wxEVT_MIDDLE_DOWN;
    event.SetEventObject(view);
    view->ProcessWindowEvent(event);
  }
};

// What window shows on the screen, read once what it shows is wanted, or after ten
// tries. Test programs run side by side on one X server, and a window of another
// program may cover ours at any moment; so each try raises the top-level window, waits
// for a fresh paint (paints counts them) and reads the screen right after it.
inline wxImage grab_window_when(wxWindow *window, const std::function<int()> &paints,
                                const std::function<bool(const wxImage &)> &wanted) {
  wxImage shot;
  for (int attempt = 0; attempt < 10; ++attempt) {
    wxGetTopLevelParent(window)->Raise();
    int before = paints();
    window->Refresh(false);
    pump_until([&] { return paints() > before; });
    shot = grab_screen(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetSize()));
    if (wanted(shot)) break;
  }
  return shot;
}
