/*
 * Holds the single pointer to the installed host and answers with a static do-nothing object while
 * that pointer is null, so callers need no check of their own.
 */
#include "panel_host.h"

#include <wx/event.h>

namespace {

class stand_in_panel_host : public krel_panel_host {
 public:
  int transfer_focus_main(wxWindow *) override { return 0; }
  int main_display_scroll_locked() override { return 0; }
  void scroll_to_bottom() override {}
  const krel_bitmap *embedded_image(int) override { return nullptr; }
};

stand_in_panel_host stand_in;
krel_panel_host *installed = nullptr;

}  // namespace

krel_panel_host *krel_get_panel_host() {
  return installed != nullptr ? installed : &stand_in;
}

// Nothing here deletes a host, so its owner must install another one, or null, before destroying
// it.
krel_panel_host *krel_install_panel_host(krel_panel_host *host) {
  krel_panel_host *previous = installed;
  installed = host;
  return previous;
}

void krel_offer_key_to_command_line(wxWindow *window, wxKeyEvent &event) {
  if (!krel_get_panel_host()->transfer_focus_main(window)) event.Skip();
}
