#pragma once
// The scroll-back store of a text view: every piece of text added since the view was
// made or cleared, kept twice. Source chunks hold the text exactly as it was added
// (newlines included) and never change; display chunks hold the same text cut into
// display lines, word-wrapped to a width in pixels and measured with a per-byte width
// table. A width or font change throws the display lines away and lays the source
// chunks out again, so the display lines can always be rebuilt from the source.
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
#include "runtime/pointer_array.h"

// One run of text in one colour.
struct krel_textctrl_chunk {
  // Heap copy, NUL-terminated, owned by the chunk.
  char *text;
  // The following chunk of the same line, or null.
  krel_textctrl_chunk *next;
  krel_rgb colour;
  // Sum of the glyph widths of text (0 for source chunks, which are never measured).
  int32_t width;
};
static_assert(sizeof(krel_textctrl_chunk) == 32, "chunks are pooled as 32-byte records");

// One display line.
struct krel_textctrl_render_line {
  // First display chunk, or null for an empty line.
  krel_textctrl_chunk *first;
  // Where the next chunk is linked in: the last chunk's next, or first while empty.
  krel_textctrl_chunk **tail;
  // 1 once a newline ended the line; 0 for the line being filled and wrapped lines.
  int32_t ends_with_newline;
  // Sum of the chunk widths, kept so that appending to a line of many short chunks
  // (a flood of carriage returns, say) does not walk the line each time.
  int32_t width;
};
static_assert(sizeof(krel_textctrl_render_line) == 24, "render lines are pooled as 24-byte records");

class krel_text_store {
 public:
  static constexpr int32_t line_table_step = 65536;
  // Bytes gathered before they become one source chunk; a longer run without a line
  // end continues in a further chunk of the same source line.
  static constexpr int32_t staging_capacity = 5999;
  static constexpr int32_t tab_width = 8;

  krel_text_store();
  ~krel_text_store();
  krel_text_store(const krel_text_store &) = delete;
  krel_text_store &operator=(const krel_text_store &) = delete;

  // Appends text (null is ignored). The first text after construction or clearing
  // loses its leading newlines; tabs become spaces up to the next multiple of 8
  // columns; newline and carriage return each end a source run, only a newline ends a
  // display line.
  void add_text(const char *text);
  // Forgets all text; one empty line 0 remains and the table keeps its capacity.
  void clear();
  // Lays every source chunk out again with the current widths, wrap flag and wrap
  // width. Linear in the whole scroll-back.
  void rewrap();

  // The per-byte widths (256 entries) and line height (at least 1) of the font in use.
  // Takes effect for text laid out from now on; call rewrap to apply it to the rest.
  void set_metrics(const int32_t *widths, int line_height);
  // The width in pixels that a line must stay below; 0 or less never breaks a line.
  void set_wrap_width(int width) { wrap_width = width; }
  void set_word_wrap(int on) { word_wrap = on ? 1 : 0; }

  // The display line at index, or null when it has none.
  krel_textctrl_render_line *line(int32_t index) const {
    return index >= 0 && index < line_capacity ? lines[index] : nullptr;
  }
  // Sum of the chunk widths of a line; 0 for a missing line.
  int32_t line_width(int32_t index) const {
    const krel_textctrl_render_line *l = line(index);
    return l ? l->width : 0;
  }
  // Sum of glyph_width over the bytes of text.
  int32_t text_width(const char *text) const;
  int32_t source_line_count() const { return source_lines.count; }
  // First source chunk of a source line, or null.
  const krel_textctrl_chunk *source_line(int32_t index) const;

  pthread_mutex_t mutex;
  // Layout state.
  int32_t first_text;
  int32_t word_wrap;
  int32_t wrap_width;
  int32_t line_height;
  int32_t glyph_width[256];
  // The colour given to new source chunks.
  krel_rgb text_colour;
  // Source state: the cells of source lines (each holds the line's first chunk), where
  // the next source chunk is linked in, the current source line and its tab column.
  krel_pointer_array source_lines;
  krel_textctrl_chunk **source_tail;
  int32_t source_line_number;
  int32_t column;
  // Display state. While the view is scroll-locked or top-anchored, new lines leave
  // bottom_line where it is.
  krel_textctrl_render_line **lines;
  int32_t line_capacity;
  int32_t bottom_line;
  int32_t last_line;
  int32_t scroll_locked;
  int32_t top_anchored;

 private:
  void add_run(const char *text, int32_t length);
  void lay_out_chunk(const krel_textctrl_chunk *chunk);
  void append_piece(const char *text, int32_t length, const krel_rgb &colour);
  void break_and_advance_line();
  void advance_line();
  krel_textctrl_render_line *make_line(int32_t index);
  void release_display_lines();
  void release_source_lines();
};

// Chunks come from one process-wide pool; releasing frees the text and returns the
// record.
krel_textctrl_chunk *krel_textctrl_chunk_take(const char *text, int32_t length, const krel_rgb &colour, int32_t width);
void krel_textctrl_chunk_release(krel_textctrl_chunk *chunk);
// Releases a chunk and every chunk after it.
void krel_textctrl_chunk_release_list(krel_textctrl_chunk *chunk);
