#pragma once
// What the status panels ask of the main frame: the keyboard focus hand-over, the
// scroll-back state of the main display and its return to the newest text, and the
// built-in images. The panels sit below the main frame, so they name only these
// operations; the frame installs its own answer when it is built. Until then a stand-in
// answers: the focus cannot be handed over, scroll-back is not locked, no images.
// Main thread only.

class krel_bitmap;

class krel_panel_host {
 public:
  virtual ~krel_panel_host() = default;

  // Gives the keyboard focus to the command line; 0 when that was not possible.
  virtual int transfer_focus_main() = 0;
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
