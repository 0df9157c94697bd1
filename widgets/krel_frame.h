#pragma once
// The base of the program's top-level frames (the main frame, the pop-up windows, the
// automap frame): every size event of the frame goes to notify_of_resize, where the
// subclass lays out its children itself; the toolkit's own frame layout never runs.
// Size events can arrive while the subclass is still being built, which the subclass
// must allow for. Main thread only.

#include <wx/frame.h>

class wxDC;

class krel_frame : public wxFrame {
 public:
  // The window name becomes "krel frame " and the title; the frame takes the
  // application's icons when it has any.
  krel_frame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &position = wxDefaultPosition,
             const wxSize &size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

  virtual void notify_of_resize() = 0;

 private:
  void on_size(wxSizeEvent &event);

  wxDECLARE_EVENT_TABLE();
};

// Called by the main frame's repaint with its paint device context after everything
// else is drawn: a place for a drawing over the whole frame, which draws nothing.
void paint_overlay_hook(wxDC &dc);
