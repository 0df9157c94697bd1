#include "krel_frame.h"

#include <gtk/gtk.h>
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

void krel_frame::show_first_at_own_size() {
  GtkWidget *window = GetHandle();
  GtkAllocation allotted;
  gtk_widget_get_allocation(window, &allotted);
  // A window not yet made has the toolkit's allotment of 1 by 1 pixels; one made or
  // allotted already keeps what it has.
  if (!gtk_widget_get_realized(window) && allotted.width <= 1 && allotted.height <= 1) {
    const wxSize size = GetSize();
    allotted = {0, 0, size.GetWidth(), size.GetHeight()};
    gtk_widget_set_allocation(window, &allotted);
  }
  Show(true);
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
