#pragma once
// The heart of an ANSI display, apart from its window: the two parsers' shared state,
// the colour in force, the render list with suspension and replay, the line hook and
// the log files. The display that owns a core is its host: the core writes to the
// host's text view through ansi_display_host, and the host's window code stays a thin
// layer over it.
//
// Text enters through three doors: display_ansi_text (server text with ESC sequences),
// display_tilde_text (chat text with "~X" codes) and display_text (plain text). All end
// in display_text, which hands each piece to the render list, to the view (unless
// suspended) and to the line hook. While suspended the view shows nothing new, but
// parsing, colour tracking, the render list and the line hook go on; resuming replays
// the runs gathered since into the view. GUI thread only.

#include <cstdint>

#include "runtime/string_buffer.h"
#include "widgets/ansi_color_state.h"
#include "widgets/krel_rgb.h"
#include "widgets/render_list.h"
#include "widgets/text_code_sink.h"

class ansi_display_host {
 public:
  virtual ~ansi_display_host() = default;

  // The text view.
  virtual void set_text_colors(const krel_rgb &foreground, const krel_rgb &background) = 0;
  virtual void add_text(const char *text) = 0;
  virtual void clear_text() = 0;
  virtual void scroll_to_end() = 0;
  // Rows the view shows (at least 1).
  virtual int visible_rows() = 0;
  // The 24 entries of the selected colour table.
  virtual const uint32_t *color_table() = 0;
  // Each finished line as displayed, without its newline.
  virtual void line_hook(krel_string_buffer *line) = 0;
  // The view's text journal, for the render list to share; null keeps the list's text
  // apart from the view's.
  virtual krel_text_journal *shared_journal() { return nullptr; }
};

// The background of the view while reverse is in force; black otherwise.
constexpr krel_rgb reverse_background = {64, 64, 64};

class krel_ansi_display_core : private text_code_sink {
 public:
  // The host calls reset_colors() once it is fully built, which gives the view and the
  // render list their first colour.
  explicit krel_ansi_display_core(ansi_display_host &host);
  ~krel_ansi_display_core() override = default;
  krel_ansi_display_core(const krel_ansi_display_core &) = delete;
  krel_ansi_display_core &operator=(const krel_ansi_display_core &) = delete;

  // len 0 does nothing; the NUL-terminated forms take the text's length.
  void display_ansi_text(const char *text, int len);
  void display_ansi_text(const char *text);
  void display_tilde_text(const char *text, int len);
  void display_tilde_text(const char *text);
  // Plain text, no parsing; null is ignored.
  void display_text(const char *text) override;

  // Back to white with no attribute (before client messages).
  void reset_colors();
  // Two packed SGR values in turn, for instance sgr_bright then 0x33 for bright yellow.
  void set_colors(int32_t first, int32_t second);
  // Applies the colour state again even when it did not change (after a font change).
  void force_color_state();
  // Empties the render list and the view; the parser state stays.
  void clear();

  void flush_line_hook();
  int has_partial_line() const { return line_buffer.length > 0 ? 1 : 0; }

  void suspend_updates();
  void resume_updates();
  int is_suspended() const { return suspended; }

  // The game logs of everything received since the last clear, saved whole or not at
  // all; html_palette is the 24-entry table whose colours the style sheet lists. A
  // krel_log_save_result (game_log_writer.h): 1 when the file holds the whole log.
  int save_html(const char *path, const uint32_t *html_palette);
  int save_text(const char *path);

  const krel_render_runs &render_list() const { return runs; }
  const ansi_color_state &color_state() const { return colors; }

  // Set to 1 by every call of either parser; the owner clears it once it repainted.
  int32_t new_text = 0;

 private:
  void process_ansi_m_code(int32_t value) override;
  void process_nonbracket_ansi_code(int byte) override;
  int process_tilde_code(int byte) override;
  void apply_color_state() override;
  void feed_line_hook(const char *text);
  void count_trailing_line_feeds(const char *text);
  bool may_write_reset(bool ends_block);
  // The blank lines a reset writes: twice the rows the view shows, and one.
  int32_t reset_lines();
  void write_reset_lines();
  void send_colors_to_view(uint32_t rgb, int32_t attrs);

  ansi_display_host &host;
  krel_string_buffer line_buffer;
  text_code_parse_state parse;
  ansi_color_state colors;
  int32_t suspended = 0;
  // Line feeds at the end of the text displayed since the last clear (saturating).
  int32_t trailing_line_feeds = 0;
  // Resets that wrote their blank lines in the block being parsed and in the loop
  // pass (the loop time reset_pass); a reset that wrote none for want of allowance
  // and no text came after it yet.
  static constexpr int32_t block_reset_allowance = 2;
  static constexpr int32_t pass_reset_allowance = 8;
  int32_t block_resets_written = 0;
  int32_t pass_resets_written = 0;
  int64_t reset_pass = -1;
  int32_t reset_owed = 0;
  // While suspended: where the first run to replay is; replay_all when the list was
  // cleared while suspended (the view is then cleared and replayed from the start).
  krel_text_journal::position suspend_position;
  int32_t replay_all = 0;
  krel_render_runs runs;
};
