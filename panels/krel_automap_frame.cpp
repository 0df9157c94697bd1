/*
 * Keeps the window for reuse when the player closes it: the close is vetoed, then the hook decides
 * what happens, or the frame hides itself.
 */
#include "panels/krel_automap_frame.h"

krel_automap_frame::krel_automap_frame(wxWindow *parent, wxWindowID id, const wxString &title)
    : krel_frame(
          parent, id, title, wxDefaultPosition, wxDefaultSize,
          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW | wxCLIP_CHILDREN) {
  SetBackgroundColour(*wxBLACK);
}

void krel_automap_frame::on_close(wxCloseEvent &event) {
  // A forced close cannot be vetoed, but the hook or the hiding still runs.
  if (event.CanVeto()) event.Veto();
  if (close_hook) {
    close_hook();
  } else {
    Hide();
  }
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_automap_frame, krel_frame)
  EVT_CLOSE(krel_automap_frame::on_close)
wxEND_EVENT_TABLE()
