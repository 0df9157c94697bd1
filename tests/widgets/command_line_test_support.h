#pragma once
// A command line (or a class built on it) shown in a frame of its own, with the ways the
// tests reach it: key events straight into the control (press, release), real key events
// and pointer drags through the X server (xdotool), and the brightest pixel the control
// shows on the screen.

#include <wx/frame.h>
#include <wx/imagpng.h>
#include <wx/panel.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_support/picture_file.h"
#include "support/run_program.h"
#include "window_test_support.h"

template <class Line>
struct shown_command_line {
  wxFrame *frame;
  Line *line;

  shown_command_line() {
    frame = new wxFrame(nullptr, wxID_ANY, "command line", wxPoint(0, 0), wxSize(520, 140));
    line = new Line(new wxPanel(frame), wxID_ANY, "input", 100);
    line->SetSize(10, 10, 480, 60);
    frame->Show();
    pump_a_while();
  }
  ~shown_command_line() {
    frame->Destroy();
    pump_a_while();
  }
  shown_command_line(const shown_command_line &) = delete;
  shown_command_line &operator=(const shown_command_line &) = delete;

  // A key pressed and let go (or held: no key-up follows) straight into the control;
  // answers whether the control passed it on to the native control.
  bool press(int code, int modifiers = wxMOD_NONE, bool held = false) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = code;
    down.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    down.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    down.m_altDown = (modifiers & wxMOD_ALT) != 0;
    down.SetEventObject(line);
    line->ProcessWindowEvent(down);
    if (!held) release(code);
    return down.GetSkipped();
  }
  void release(int code) {
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = code;
    up.SetEventObject(line);
    line->ProcessWindowEvent(up);
  }
  // The text, typed or set, with the caret at the end, then Enter.
  void submit(const std::string &text) {
    line->ChangeValue(wxString::FromUTF8(text));
    line->SetInsertionPointEnd();
    press(WXK_RETURN);
  }
  std::string value() const { return std::string(line->GetValue().utf8_str().data()); }

  // Real key events through the X server to the control, by xdotool's key names
  // ("ctrl+Return", "shift+Home", "KP_Up").
  bool real_keys(const std::vector<std::string> &names) {
    focus();
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "15"};
    argv.insert(argv.end(), names.begin(), names.end());
    bool sent = run_program(argv).status == 0;
    pump_a_while();
    pump_a_while();
    return sent;
  }
  bool real_type(const std::string &text) {
    focus();
    bool sent = run_program({"xdotool", "type", "--delay", "15", text}).status == 0;
    pump_a_while();
    pump_a_while();
    return sent;
  }
  // A press at one x of the control's first line and a release at another.
  bool real_drag(int from_x, int to_x) {
    focus();
    wxPoint from = line->ClientToScreen(wxPoint(from_x, 10));
    wxPoint to = line->ClientToScreen(wxPoint(to_x, 10));
    bool sent = run_program({"xdotool", "mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1",
                             "mousemove", std::to_string(to.x), std::to_string(to.y), "mouseup", "1"})
                    .status == 0;
    pump_a_while();
    return sent;
  }
  void focus() {
    frame->Raise();
    line->SetFocus();
    pump_a_while();
    // Without a window manager the keyboard follows the pointer.
    wxPoint inside = line->ClientToScreen(wxPoint(line->GetSize().GetWidth() - 5, 5));
    run_program({"xdotool", "mousemove", std::to_string(inside.x), std::to_string(inside.y)});
    pump_a_while();
  }

  // The brightest channel value the control shows on the screen; the shot is saved as
  // an artefact.
  int brightest_pixel(const std::string &artefact) {
    frame->Raise();
    line->Refresh();
    pump_a_while();
    wxImage shot = grab_screen(wxRect(line->ClientToScreen(wxPoint(0, 0)), line->GetSize()));
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    save_png(shot, artefact_path(artefact));
    int brightest = 0;
    const unsigned char *data = shot.GetData();
    for (int i = 0; i < shot.GetWidth() * shot.GetHeight() * 3; ++i) brightest = std::max<int>(brightest, data[i]);
    return brightest;
  }
};
