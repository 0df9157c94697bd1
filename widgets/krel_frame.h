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

  // Shows the frame the first time, its window allotted the frame's own size before it
  // is made. A window manager that reports its frame's edges (openbox) answers the
  // toolkit's question for them with a configure event of the window's size as made;
  // the toolkit shows the window at that size until the manager places it. Made at the
  // toolkit's stand-in of 2 by 1 pixels, that is less than a menu bar's least width, and
  // the frame's first size events would bring 1-pixel layouts. Calls Show(true) alone
  // once the frame has been shown.
  void show_first_at_own_size();

 private:
  void on_size(wxSizeEvent &event);

  wxDECLARE_EVENT_TABLE();
};

// Called by the main frame's repaint with its paint device context after everything
// else is drawn: a place for a drawing over the whole frame, which draws nothing.
void paint_overlay_hook(wxDC &dc);
