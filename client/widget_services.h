#pragma once
// The widgets and text views as the connection code sees them. The widget layer sits
// beside the client library, so the client names only these operations; the real
// views implement them (or are adapted to them) and the main frame hands them out.
// Main thread only.

#include <cstdint>

// An owner-drawn window.
class krel_embedded_window_services {
 public:
  virtual ~krel_embedded_window_services() = default;

  // Repaints the window without erasing its background.
  virtual void refresh() = 0;
};

// A scroll-back text view that understands the ANSI colour steps.
class krel_ansi_display_services {
 public:
  virtual ~krel_ansi_display_services() = default;

  // Repaints the text without erasing it and brings the scroll bar up to date.
  virtual void refresh_display() = 0;
  // Applies first and then second as colour steps for the text written afterwards
  // (0 reset, 1 bright, 2 dim, 5 blink, 7 reverse, 34 normal, '1'..'7' a colour slot).
  virtual void set_colors(int32_t first, int32_t second) = 0;
};

// The command line with its named history sets.
class krel_command_line_input_services {
 public:
  virtual ~krel_command_line_input_services() = default;

  // Keeps the place in the current history set and makes the set called name current
  // (created empty when new).
  virtual void switch_history(const char *name) = 0;
};
