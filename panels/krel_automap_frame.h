#pragma once
// The small floating window that holds the automap panel while the player has not
// docked it into the main window. Closing it only hides the automap (the main frame
// supplies what that means through the close hook); the panel inside is placed by the
// main frame. Main thread only.

#include "widgets/krel_frame.h"

class krel_automap_frame : public krel_frame {
 public:
  // A caption, system menu and close box; floats over its parent as a tool window;
  // black background. The main frame titles it "Vellmora Map".
  krel_automap_frame(wxWindow *parent, wxWindowID id, const wxString &title);

  // The frame lays out nothing itself.
  void notify_of_resize() override {}

  // Called instead of destroying the frame when the player closes it; null hides it.
  void set_close_hook(void (*hook)()) { close_hook = hook; }

 private:
  void (*close_hook)() = nullptr;

  void on_close(wxCloseEvent &event);

  wxDECLARE_EVENT_TABLE();
};
