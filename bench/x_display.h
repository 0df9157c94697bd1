#pragma once
// Shared pieces of the benchmarks that draw on a real X server (run under xvfb-run -a):
// starting the toolkit on the display and waiting until a window is on the screen.

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Starts the toolkit on the X server that DISPLAY names. Without one, says why the
// program skips its cases and answers false.
inline bool bench_start_toolkit(const char *program, char *argv0) {
  const char *display = getenv("DISPLAY");
  if (!display || !*display) {
    fprintf(stderr, "%s: skipped, no X display (DISPLAY is unset); run it under xvfb-run -a.\n", program);
    return false;
  }
  setenv("GDK_BACKEND", "x11", 0);
  wxApp::SetInstance(new wxApp);
  int toolkit_argc = 1;
  char *toolkit_argv[] = {argv0, nullptr};
  if (!wxEntryStart(toolkit_argc, toolkit_argv)) {
    fprintf(stderr, "%s: skipped, the toolkit could not open the display \"%s\".\n", program, display);
    return false;
  }
  return true;
}

// Shows the frame and waits (about three seconds at most) until the window is mapped on
// the X server, then lets the first paints settle; answers whether it was shown.
inline bool bench_show_and_wait(wxFrame *frame, wxWindow *window) {
  frame->Show();
  for (int i = 0; i < 300 && !window->IsShownOnScreen(); ++i) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 20; ++i) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return window->IsShownOnScreen();
}
