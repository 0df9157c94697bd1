#pragma once
// The scroll-back store of a text view: every piece of text added since the view was
// made or cleared. The text is kept once, as source runs in the view's text journal
// (text_journal.h): each run is the text of one call up to and including a line end, in
// one colour, exactly as it was added, and never changed. Under an ANSI display the
// render list of the game logs reads the same journal, and the runs that both need are
// written once for both. Display lines do not copy the text: each one is a span of the
// run text (where it starts, how many bytes), word-wrapped to a width in pixels and
// measured with a per-byte width table. A width or font change throws the display
// lines away and lays the runs out again, so the display lines can always be rebuilt
// from the source.
//
// Within one display line the bytes are contiguous in the view's runs, apart from the
// run headers (and runs only the log reads) between them: a newline ends a display
// line (and is not part of it), and a wrap cuts a line at a byte, so each line starts
// where the one before it stopped. Readers walk a line's runs with for_each_piece, one
// piece per run it touches.
//
// The store knows nothing of windows or fonts: the view hands it the glyph widths, the
// line height and the width to wrap at, and reads the display lines to paint them.
// One byte is one character; nothing here interprets escape sequences.
//
// Main (GUI) thread only. `mutex` serialises adding, clearing and re-wrapping (which
// take it themselves) against painting (which the view brackets with it); scrolling
// and hit tests read the line table on the same thread without it.

#include <pthread.h>

#include <cstdint>

#include "krel_rgb.h"
#include "text_journal.h"

// One display line: a span of the run text.
struct krel_textctrl_render_line {
  // The run holding the line's first byte and its offset there; null for a line that
  // holds nothing yet.
  const krel_text_run *run;
  int32_t offset;
  // Bytes in the line (its newline not counted).
  int32_t length;
  // Sum of the glyph widths of the line's bytes.
  int32_t width;
  // 1 once a newline ended the line; 0 for the line being filled and wrapped lines.
  int32_t ends_with_newline;
};
static_assert(sizeof(krel_textctrl_render_line) == 24, "render lines are 24-byte records in the line arrays");

// The part of a display line that lies in one run: what a painter draws in one call.
struct krel_text_piece {
  const char *text;
  int32_t length;
  krel_rgb colour;
};

class krel_text_store {
 public:
  static constexpr int32_t line_table_step = 65536;
  // Bytes gathered before they become one source run; a longer run without a line end
  // continues in a further run of the same source line.
  static constexpr int32_t staging_capacity = 5999;
  static constexpr int32_t tab_width = 8;
  // Display lines are kept in arrays of line_table_step records, each mapped from the
  // system on its own and given back when the store is cleared.
  static constexpr size_t line_array_bytes = line_table_step * sizeof(struct krel_textctrl_render_line);
  // Each array is a mapping of its own size, in whole pages.
  static constexpr size_t line_array_mapping = line_array_bytes;
  static_assert(line_array_mapping % 4096 == 0);

  krel_text_store();
  ~krel_text_store();
  krel_text_store(const krel_text_store &) = delete;
  krel_text_store &operator=(const krel_text_store &) = delete;

  // Appends text (null is ignored). The first text after construction or clearing
  // loses its leading newlines; tabs become spaces up to the next multiple of 8
  // columns; newline and carriage return each end a source run, only a newline ends a
  // display line.
  void add_text(const char *text);
  // Forgets all text and gives its memory back to the system: the journal's blocks that
  // no reader needs any more, and every line array but the first, whose pages go back
  // too, unless they hold a page of lines at most: those are emptied in place, so that
  // a display cleared at every diversion of a packed block pays for its text alone. One
  // empty line 0 remains.
  void clear();
  // Lays every source run out again with the current widths, wrap flag and wrap
  // width. Linear in the whole scroll-back.
  void rewrap();

  // The per-byte widths (256 entries) and line height (at least 1) of the font in use.
  // Takes effect for text laid out from now on; call rewrap to apply it to the rest.
  void set_metrics(const int32_t *widths, int line_height);
  // The width in pixels that a line must stay below, unless its one byte is as wide;
  // 0 or less never breaks a line. Text laid out from now on takes it at once.
  void set_wrap_width(int width) { wrap_width = width; }
  void set_word_wrap(int on) { word_wrap = on ? 1 : 0; }

  // The display line at index, or null beyond the table.
  krel_textctrl_render_line *line(int32_t index) const {
    return index >= 0 && index < line_capacity ? &line_arrays[index / line_table_step][index % line_table_step]
                                               : nullptr;
  }
  // Sum of the glyph widths of a line; 0 for a missing line.
  int32_t line_width(int32_t index) const {
    const krel_textctrl_render_line *l = line(index);
    return l ? l->width : 0;
  }
  // Calls visit(const krel_text_piece &) for each run that a line touches, in order;
  // every piece holds at least one byte. Nothing for a null line.
  template <typename Visit>
  static void for_each_piece(const krel_textctrl_render_line *line, Visit visit) {
    if (!line) return;
    const krel_text_run *run = line->run;
    int32_t offset = line->offset;
    int32_t left = line->length;
    while (left > 0) {
      if (offset >= run->length) {
        run = run->following(krel_text_run::in_view);
        offset = 0;
        continue;
      }
      int32_t take = run->length - offset < left ? run->length - offset : left;
      visit(krel_text_piece{run->text() + offset, take, run->colour()});
      left -= take;
      offset += take;
    }
  }
  // Calls visit(const krel_text_piece &, int32_t source_line) for every source run in
  // the order it was added.
  template <typename Visit>
  void for_each_source_run(Visit visit) const {
    int32_t source_line = 0;
    for (const krel_text_run *run = journal.first(krel_text_run::in_view); run;
         run = journal.next(run, krel_text_run::in_view)) {
      visit(krel_text_piece{run->text(), run->length, run->colour()}, source_line);
      char last = run->text()[run->length - 1];
      if (last == '\n' || last == '\r') ++source_line;
    }
  }
  // Sum of glyph_width over the bytes of text.
  int32_t text_width(const char *text) const;
  int32_t text_width(const char *text, int32_t length) const;
  int32_t source_line_count() const { return source_lines; }
  // Bytes mapped for the journal's blocks (headers, text and unused block ends).
  int64_t block_memory() const { return static_cast<int64_t>(journal.mapped_bytes()); }
  // Bytes mapped for the line arrays.
  // Times clearing gave the first line array's pages back to the system.
  int64_t line_pages_returned = 0;
  int64_t line_memory() const {
    return static_cast<int64_t>(line_arrays_made) * static_cast<int64_t>(line_array_mapping);
  }

  // The text, shared with the render list of an ANSI display (text_journal.h).
  krel_text_journal journal;

  pthread_mutex_t mutex;
  // Layout state.
  int32_t first_text;
  int32_t word_wrap;
  int32_t wrap_width;
  int32_t line_height;
  int32_t glyph_width[256];
  // The colour given to new source runs (runs keep each component within 0..255).
  krel_rgb text_colour;
  // Source state: the number of source lines, the current source line and its tab
  // column.
  int32_t source_lines;
  int32_t source_line_number;
  int32_t column;
  // Display state. While the view is scroll-locked or top-anchored, new lines leave
  // bottom_line where it is. line_capacity counts the lines the arrays have room for.
  int32_t line_capacity;
  int32_t bottom_line;
  int32_t last_line;
  int32_t scroll_locked;
  int32_t top_anchored;
  // Bytes that laying out text has looked at, a bounded number of times each: work that
  // grows with the text laid out, never with the length of the line being filled.
  int64_t layout_work = 0;

 private:
  void add_run(const char *text, int32_t length);
  bool can_share(const char *text) const;
  void add_shared(const char *offered, const char *text);
  void note_run();
  void lay_out_run(const krel_text_run *run);
  void append_piece(const krel_text_run *run, int32_t offset, int32_t length);
  void extend_line(krel_textctrl_render_line *current, const krel_text_run *run, int32_t offset, int32_t length,
                   int32_t width);
  // Ends the line being filled after its last blank, else at its end; answers the new
  // line, which holds what followed the blank.
  krel_textctrl_render_line *break_line();
  void advance_line();
  krel_textctrl_render_line *make_line(int32_t index);
  void release_display_lines();
  void release_line_arrays();

  // Where the line being filled may break: just after its last blank, at offset in
  // run, with after_blank bytes before it (0 while the line has no blank); the line
  // was width_before wide where run's bytes from measured_from on began, so the width
  // up to the blank is measured only when the line breaks there.
  struct break_point {
    const krel_text_run *run;
    int32_t measured_from;
    int32_t offset;
    int32_t after_blank;
    int32_t width_before;
  };
  break_point fill{};

  // The line arrays: room for line_array_slots pointers, line_arrays_made made.
  krel_textctrl_render_line **line_arrays;
  int32_t line_array_slots;
  int32_t line_arrays_made;
};
