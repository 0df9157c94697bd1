#include "text_store.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "runtime/mapped_block.h"
#include "runtime/report.h"

namespace {

// Storage that the store cannot do without: like the pools, it ends the process when
// the system has nothing left.
[[noreturn]] void out_of_memory() {
  notify_hook("krel_text_store: out of memory.\n", krel_log_hardfail, krel_fac_core);
  exit(1);
}

void *must_allocate(size_t bytes) {
  void *p = malloc(bytes);
  if (!p) out_of_memory();
  return p;
}

// A line array. It takes pages as its lines come, so a quiet window holds little and a
// long scroll-back holds what its lines fill: a huge-page block would hold a quarter
// more than the array's 1.5 MiB, resident however few lines it has.
krel_textctrl_render_line *map_line_array() {
  void *at =
      mmap(nullptr, krel_text_store::line_array_mapping, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) out_of_memory();
  return static_cast<krel_textctrl_render_line *>(at);
}

int32_t measure(const int32_t *widths, const char *text, int32_t length) {
  int32_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum += widths[static_cast<unsigned char>(text[i])];
  return sum;
}

// The width of text, and the byte count up to and including its last blank (0 when it
// has none). Selects rather than branches, so that it costs little more than measuring.
int32_t measure_to_blank(const int32_t *widths, const char *text, int32_t length, int32_t *after_blank) {
  int32_t sum = 0;
  int32_t at = 0;
  for (int32_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    sum += widths[byte];
    at = byte == ' ' ? i + 1 : at;
  }
  *after_blank = at;
  return sum;
}

void reset_line(krel_textctrl_render_line *line) {
  line->run = nullptr;
  line->offset = 0;
  line->length = 0;
  line->width = 0;
  line->ends_with_newline = 0;
}

}  // namespace

krel_text_store::krel_text_store()
    : first_text(1),
      word_wrap(1),
      wrap_width(0),
      line_height(1),
      glyph_width(),
      text_colour{255, 255, 255},
      source_lines(0),
      source_line_number(0),
      column(0),
      line_capacity(0),
      bottom_line(0),
      last_line(0),
      scroll_locked(0),
      top_anchored(0),
      line_arrays(nullptr),
      line_array_slots(0),
      line_arrays_made(0) {
  pthread_mutex_init(&mutex, nullptr);
  make_line(0);
}

krel_text_store::~krel_text_store() {
  for (int32_t i = 0; i < line_arrays_made; ++i) krel_unmap_block(line_arrays[i], line_array_mapping);
  free(line_arrays);
  pthread_mutex_destroy(&mutex);
}

int32_t krel_text_store::text_width(const char *text) const {
  return text ? measure(glyph_width, text, static_cast<int32_t>(strlen(text))) : 0;
}

int32_t krel_text_store::text_width(const char *text, int32_t length) const {
  return text ? measure(glyph_width, text, length) : 0;
}

void krel_text_store::set_metrics(const int32_t *widths, int height) {
  memcpy(glyph_width, widths, sizeof(glyph_width));
  line_height = height < 1 ? 1 : height;
}

bool krel_text_store::can_share(const char *text) const {
  const krel_rgb &log = journal.log.colour;
  return log.r == text_colour.r && log.g == text_colour.g && log.b == text_colour.b && !strchr(text, '\t');
}

void krel_text_store::add_text(const char *text) {
  if (!text) return;
  const char *given = text;
  if (first_text) {
    while (*text == '\n') ++text;
    first_text = 0;
  }
  if (journal.offered == given && can_share(text)) {
    add_shared(given, text);
    return;
  }
  pthread_mutex_lock(&mutex);
  char staging[staging_capacity + 1];
  int32_t length = 0;
  // A full staging buffer becomes a source run of its own and the line goes on in the
  // next one, so no byte of a long line is lost.
  auto put = [&](char c) {
    if (length == staging_capacity) {
      add_run(staging, length);
      length = 0;
    }
    staging[length++] = c;
  };
  // The column only steers tab stops; it stops counting far below overflow.
  auto advance_column = [this] {
    if (column < INT32_MAX - 2 * tab_width) ++column;
  };
  for (const char *p = text; *p; ++p) {
    char c = *p;
    if (c == '\t') {
      int32_t stop = (column / tab_width) * tab_width + tab_width;
      while (column < stop) {
        put(' ');
        ++column;
      }
    } else if (c == '\n' || c == '\r') {
      put(c);
      add_run(staging, length);
      length = 0;
      ++source_line_number;
      column = 0;
    } else {
      put(c);
      advance_column();
    }
  }
  if (length > 0) add_run(staging, length);
  pthread_mutex_unlock(&mutex);
}

void krel_text_store::note_run() {
  // Line ends only ever end a run, so the current source line is at most one past the
  // last one.
  if (source_line_number >= source_lines) ++source_lines;
}

void krel_text_store::add_run(const char *text, int32_t length) {
  note_run();
  lay_out_run(journal.append(text, length, krel_text_run::in_view, text_colour, 0, 0));
}

// The text that the render list just took, shared: the newlines that the first text
// loses are the log's alone; the rest is written once for both, cut at each line end as
// the view's runs are (the log's runs go on across them).
void krel_text_store::add_shared(const char *offered, const char *text) {
  const char *end = offered + journal.offered_length;
  journal.offered = nullptr;
  if (text > offered) journal.write_log(offered, static_cast<int32_t>(text - offered), 0, [](const krel_text_run *) {});
  pthread_mutex_lock(&mutex);
  auto made = [this](const krel_text_run *run) {
    note_run();
    lay_out_run(run);
  };
  while (text < end) {
    const char *stop = text;
    while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
    bool line_end = stop < end;
    if (line_end) ++stop;
    auto length = static_cast<int32_t>(stop - text);
    journal.write_log(text, length, krel_text_run::in_view, made);
    if (line_end) {
      ++source_line_number;
      column = 0;
    } else {
      // The column only steers tab stops; it stops counting far below overflow.
      constexpr int32_t most = INT32_MAX - 2 * tab_width;
      column = length < most - column ? column + length : most;
    }
    text = stop;
  }
  pthread_mutex_unlock(&mutex);
}

void krel_text_store::lay_out_run(const krel_text_run *run) {
  const char *text = run->text();
  int32_t start = 0;
  for (;;) {
    const void *found = memchr(text + start, '\n', static_cast<size_t>(run->length - start));
    if (!found) {
      if (start < run->length) append_piece(run, start, run->length - start);
      return;
    }
    int32_t newline = static_cast<int32_t>(static_cast<const char *>(found) - text);
    if (newline > start) append_piece(run, start, newline - start);
    if (krel_textctrl_render_line *current = line(last_line)) current->ends_with_newline = 1;
    advance_line();
    start = newline + 1;
  }
}

void krel_text_store::advance_line() {
  ++last_line;
  make_line(last_line);
  if (!scroll_locked && !top_anchored) bottom_line = last_line;
  fill = {};
}

void krel_text_store::append_piece(const krel_text_run *run, int32_t offset, int32_t length) {
  const char *text = run->text();
  int32_t after_blank = 0;
  const int32_t width = measure_to_blank(glyph_width, text + offset, length, &after_blank);
  layout_work += length;
  krel_textctrl_render_line *current = make_line(last_line);
  // Appending looks at the piece alone, never back at the line: a piece that keeps the
  // line below the width joins it whole (its last blank noted), and one that does not
  // is laid out byte by byte. Tabs became blanks when the text was added.
  if (!word_wrap || wrap_width <= 0 || current->width + width < wrap_width) {
    if (after_blank > 0) fill = {run, offset, offset + after_blank, current->length + after_blank, current->width};
    extend_line(current, run, offset, length, width);
    return;
  }
  for (int32_t i = offset; i < offset + length; ++i) {
    const char byte = text[i];
    const int32_t byte_width = glyph_width[static_cast<unsigned char>(byte)];
    // The byte that brings the line to the width starts a new line, together with what
    // followed the line's last blank; a line's first byte stays however wide it is.
    while (current->length > 0 && current->width + byte_width >= wrap_width) current = break_line();
    extend_line(current, run, i, 1, byte_width);
    if (byte == ' ') fill = {run, i + 1, i + 1, current->length, current->width};
  }
}

void krel_text_store::extend_line(krel_textctrl_render_line *current, const krel_text_run *run, int32_t offset,
                                  int32_t length, int32_t width) {
  // The pieces of a line follow each other in the run text, so only the first one
  // says where the line starts.
  if (current->length == 0) {
    current->run = run;
    current->offset = offset;
  }
  current->length += length;
  current->width += width;
}

krel_textctrl_render_line *krel_text_store::break_line() {
  krel_textctrl_render_line *current = line(last_line);
  // After the line's last blank when one has text after it, else at the line's end.
  krel_textctrl_render_line rest{};
  if (fill.after_blank > 0 && fill.after_blank < current->length) {
    const int32_t width_to_blank = fill.width_before + measure(glyph_width, fill.run->text() + fill.measured_from,
                                                               fill.offset - fill.measured_from);
    rest = {fill.run, fill.offset, current->length - fill.after_blank, current->width - width_to_blank, 0};
    current->length = fill.after_blank;
    current->width = width_to_blank;
  }
  advance_line();
  krel_textctrl_render_line *next_line = line(last_line);
  *next_line = rest;
  return next_line;
}

krel_textctrl_render_line *krel_text_store::make_line(int32_t index) {
  if (index >= line_capacity) {
    // Indexes grow by one at a time, so one more array always covers the new one.
    if (static_cast<int64_t>(line_capacity) + line_table_step > INT32_MAX) out_of_memory();
    if (line_arrays_made == line_array_slots) {
      int32_t slots = line_array_slots ? 2 * line_array_slots : 16;
      auto **grown =
          static_cast<krel_textctrl_render_line **>(must_allocate(static_cast<size_t>(slots) * sizeof(void *)));
      if (line_arrays_made) memcpy(grown, line_arrays, static_cast<size_t>(line_arrays_made) * sizeof(void *));
      free(line_arrays);
      line_arrays = grown;
      line_array_slots = slots;
    }
    // Fresh pages read as zeros: every line of a new array is empty.
    line_arrays[line_arrays_made] = map_line_array();
    ++line_arrays_made;
    line_capacity += line_table_step;
  }
  return line(index);
}

void krel_text_store::release_display_lines() {
  for (int32_t i = 0; i <= last_line && i < line_capacity; ++i) reset_line(line(i));
}

void krel_text_store::release_line_arrays() {
  // Lines beyond last_line are empty: a page of lines or less is emptied in place, for
  // less than giving the page back and faulting it in again costs.
  constexpr int32_t page_of_lines = 4096 / sizeof(krel_textctrl_render_line);
  if (line_arrays_made == 1 && last_line < page_of_lines) {
    release_display_lines();
    return;
  }
  for (int32_t i = 1; i < line_arrays_made; ++i) krel_unmap_block(line_arrays[i], line_array_mapping);
  line_arrays_made = line_arrays_made > 0 ? 1 : 0;
  line_capacity = line_arrays_made * line_table_step;
  // The first array stays mapped; its pages go back and read as zeros (empty lines).
  if (line_arrays_made) {
    madvise(line_arrays[0], line_array_mapping, MADV_DONTNEED);
    line_pages_returned++;
  }
}

void krel_text_store::clear() {
  pthread_mutex_lock(&mutex);
  source_line_number = 0;
  column = 0;
  first_text = 1;
  release_line_arrays();
  bottom_line = 0;
  last_line = 0;
  fill = {};
  journal.clear_reader(krel_text_run::in_view);
  source_lines = 0;
  make_line(0);
  pthread_mutex_unlock(&mutex);
}

void krel_text_store::rewrap() {
  pthread_mutex_lock(&mutex);
  release_display_lines();
  bottom_line = 0;
  last_line = 0;
  fill = {};
  make_line(0);
  for (const krel_text_run *run = journal.first(krel_text_run::in_view); run;
       run = journal.next(run, krel_text_run::in_view))
    lay_out_run(run);
  pthread_mutex_unlock(&mutex);
}
