#pragma once
// What the status panels ask of the main frame: the keyboard focus hand-over, the
// scroll-back state of the main display and its return to the newest text, and the
// built-in images. The panels sit below the main frame, so they name only these
// operations; the frame installs its own answer when it is built. Until then a stand-in
// answers: the focus cannot be handed over, scroll-back is not locked, no images.
// Main thread only.

class krel_bitmap;
class wxKeyEvent;
class wxWindow;

class krel_panel_host {
 public:
  virtual ~krel_panel_host() = default;

  // Gives the keyboard focus from window to the command line; 0 when that was not
  // possible (a window in a floating frame keeps it).
  virtual int transfer_focus_main(wxWindow *window) = 0;
  // Non-zero while the main display is not following the newest text.
  virtual int main_display_scroll_locked() = 0;
  // Moves the main display to the newest text, which ends the scroll lock.
  virtual void scroll_to_bottom() = 0;
  // Entry index of the built-in images (0..4 the status icons, 5 the scroll-lock
  // mark), or null when it is missing.
  virtual const krel_bitmap *embedded_image(int index) = 0;
};

// The installed host, or the stand-in; never null.
krel_panel_host *krel_get_panel_host();
// Installs host (null: the stand-in again) and answers the one replaced (null for the
// stand-in).
krel_panel_host *krel_install_panel_host(krel_panel_host *host);

// A key pressed in a panel that takes no keys of its own: offered to the command line,
// which then has the focus for the keys that follow; a key it does not take goes on.
void krel_offer_key_to_command_line(wxWindow *window, wxKeyEvent &event);
