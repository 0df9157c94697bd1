#pragma once
// The text view that game text is written to: a scroll-back text view (krel_textctrl)
// with the ANSI display's core (ansi_display_core.h) feeding it. The core parses ANSI
// and tilde colour codes, keeps the render list for logs and replay and feeds the line
// hook; this class is the window side of it: the core writes into this view, takes the
// colours of the selected table (ansi_colors.h) and learns how many rows the view
// shows. A derived class sees every finished line through line_hook.
//
// The view is framed; the owner repaints it after each batch of text with
// refresh_display, and only when new_text says that text arrived. Main (GUI) thread
// only.

#include <chrono>
#include <cstdint>

#include "client/widget_services.h"
#include "widgets/ansi_display_core.h"
#include "widgets/krel_textctrl.h"

class krel_ansi_display : public krel_textctrl, public krel_ansi_display_services {
 public:
  krel_ansi_display(wxWindow *parent, wxWindowID id, const wxString &name, const wxPoint &position = wxDefaultPosition,
                    const wxSize &size = wxDefaultSize);
  ~krel_ansi_display() override;

  // Each finished line as displayed (codes removed, no newline); the base ignores it.
  // Text a hook displays reaches the view and the render list, not the hooks. The hook
  // runs inside the parser's walk over a text block: it must not destroy this display or
  // flush its line hook; a hook that wants either defers it to the frame's tick.
  virtual void line_hook(krel_string_buffer *line);

  // Server text with ESC sequences; len 0 does nothing; the one-argument forms take a
  // NUL-terminated text.
  void display_ansi_text(const char *text, int len) { core.display_ansi_text(text, len); }
  void display_ansi_text(const char *text) { core.display_ansi_text(text); }
  // Chat text with "~X" colour codes.
  void display_tilde_text(const char *text, int len) { core.display_tilde_text(text, len); }
  void display_tilde_text(const char *text) { core.display_tilde_text(text); }
  // Plain text, no parsing; null is ignored.
  void display_text(const char *text) { core.display_text(text); }

  // White with no attribute again (before client messages).
  void reset_colors() { core.reset_colors(); }
  // Two packed SGR values in turn (krel_ansi_display_services).
  void set_colors(int32_t first, int32_t second) override { core.set_colors(first, second); }
  // A font of the view's own (null: the shared display font); the colour state is
  // applied again with it.
  void set_display_font(krel_font *font);
  // Repaints at once where it can (paint_now) unless it did so less than a tick ago,
  // then asks for an ordinary paint; then brings the scroll bar up to date
  // (krel_ansi_display_services).
  void refresh_display() override;
  // refresh_display calls so far: the owner repaints once per batch or tick, never once
  // per server message.
  int64_t refreshes = 0;
  // What the owner's tick shows of a burst: the text, the view and the scroll bar.
  void show_deferred_changes() override { refresh_display(); }
  // Empties the scroll-back and the render list and resets the colours.
  void clear() { core.clear(); }

  void flush_line_hook() { core.flush_line_hook(); }
  int has_partial_line() const { return core.has_partial_line(); }

  // While suspended the view shows nothing new; resuming replays what came meanwhile
  // and moves the view to its end, and the next refresh_display shows it.
  void suspend_updates() { core.suspend_updates(); }
  void resume_updates() { core.resume_updates(); }
  int is_suspended() const { return core.is_suspended(); }

  // The game logs: a krel_log_save_result (1 when the file holds the whole log, 0 when
  // it could not be opened, -1 when writing failed, below that when something other
  // than a file stands at the path). The HTML log lists the default table's colours
  // whatever table is selected.
  int save_html_log(const char *path);
  int save_text_log(const char *path) { return core.save_text(path); }

  // Set by every call of either parser; the owner clears it once it repainted.
  int32_t new_text() const { return core.new_text; }
  void clear_new_text() { core.new_text = 0; }

  // The "//debugfill" test: 20,000 lines of random words in random colours straight
  // into the view (the render list is bypassed), then the count of characters.
  void debug_fill();

  const krel_ansi_display_core &display_core() const { return core; }

 private:
  // The core's view of this window.
  class view_host : public ansi_display_host {
   public:
    explicit view_host(krel_ansi_display &display) : display(display) {}
    void set_text_colors(const krel_rgb &foreground, const krel_rgb &background) override;
    void add_text(const char *text) override;
    void clear_text() override;
    void scroll_to_end() override;
    int visible_rows() override;
    const uint32_t *color_table() override;
    void line_hook(krel_string_buffer *line) override;
    krel_text_journal *shared_journal() override;

   private:
    krel_ansi_display &display;
  };

  view_host host;
  krel_ansi_display_core core;
  // When the last repaint at once ended.
  std::chrono::steady_clock::time_point last_paint_now{};
};
