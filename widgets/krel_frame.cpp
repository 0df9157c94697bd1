#include "krel_frame.h"

#include <wx/dc.h>
#include <wx/iconbndl.h>

#include "application_services.h"

krel_frame::krel_frame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &position,
                       const wxSize &size, long style)
    : wxFrame(parent, id, title, position, size, style, title) {
  SetName("krel frame " + title);
  const wxIconBundle *icons = get_app_icon_bundle();
  if (icons != nullptr) SetIcons(*icons);
}

void krel_frame::on_size(wxSizeEvent &) {
  notify_of_resize();
}

void paint_overlay_hook(wxDC &) {}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_frame, wxFrame)
  EVT_SIZE(krel_frame::on_size)
wxEND_EVENT_TABLE()
