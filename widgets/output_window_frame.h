#pragma once
// What an output window (the main display and every pop-up window's display) asks of
// the main frame: a clicked link to open, the primary selection to paste into the
// command line, and the status bar to repaint when the view's scroll lock changes. The
// frame installs itself here; until then (and in runs without a frame) a stand-in
// opens links through the browser launcher at once and ignores the rest, so no caller
// needs a null test. GUI thread only.

class krel_output_window_frame {
 public:
  virtual ~krel_output_window_frame() = default;

  // Opens url in the web browser (the frame keeps it for its next tick).
  virtual void open_url(const char *url) = 0;
  virtual void paste_to_input() = 0;
  virtual void refresh_status_bar() = 0;
};

// The installed frame, or the stand-in; never null.
krel_output_window_frame *krel_output_frame();
// Installs frame (null: the stand-in) and answers the frame it replaces (null: none).
krel_output_window_frame *krel_install_output_frame(krel_output_window_frame *frame);
