#include "text_store.h"

#include <cstdlib>
#include <cstring>

#include "runtime/logfile.h"
#include "runtime/object_pool.h"
#include "runtime/report.h"

namespace {

krel_object_pool chunk_pool("class krel_textctrl_chunk", sizeof(krel_textctrl_chunk), 0x40000);
krel_object_pool render_line_pool("class krel_textctrl_render_line", sizeof(krel_textctrl_render_line), 0x40000);

// Heap storage that the store cannot do without: like the pools, it ends the process
// when the system has nothing left.
void *must_allocate(size_t bytes) {
  void *p = malloc(bytes);
  if (!p) {
    notify_hook("krel_text_store: out of memory.\n", krel_log_hardfail, krel_fac_core);
    exit(1);
  }
  return p;
}

char *copy_text(const char *text, int32_t length) {
  char *copy = static_cast<char *>(must_allocate(static_cast<size_t>(length) + 1));
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  return copy;
}

int32_t measure(const int32_t *widths, const char *text, int32_t length) {
  int32_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum += widths[static_cast<unsigned char>(text[i])];
  return sum;
}

void reset_line(krel_textctrl_render_line *line) {
  krel_textctrl_chunk_release_list(line->first);
  line->first = nullptr;
  line->tail = &line->first;
  line->ends_with_newline = 0;
  line->width = 0;
}

}  // namespace

krel_textctrl_chunk *krel_textctrl_chunk_take(const char *text, int32_t length, const krel_rgb &colour, int32_t width) {
  auto *chunk = static_cast<krel_textctrl_chunk *>(chunk_pool.take());
  chunk->text = copy_text(text, length);
  chunk->next = nullptr;
  chunk->colour = colour;
  chunk->width = width;
  return chunk;
}

void krel_textctrl_chunk_release(krel_textctrl_chunk *chunk) {
  free(chunk->text);
  chunk_pool.give_back(chunk);
}

void krel_textctrl_chunk_release_list(krel_textctrl_chunk *chunk) {
  while (chunk) {
    krel_textctrl_chunk *next = chunk->next;
    krel_textctrl_chunk_release(chunk);
    chunk = next;
  }
}

krel_text_store::krel_text_store()
    : first_text(1),
      word_wrap(1),
      wrap_width(0),
      line_height(1),
      glyph_width(),
      text_colour{255, 255, 255},
      source_tail(nullptr),
      source_line_number(0),
      column(0),
      lines(static_cast<krel_textctrl_render_line **>(
          calloc(static_cast<size_t>(line_table_step), sizeof(krel_textctrl_render_line *)))),
      line_capacity(line_table_step),
      bottom_line(0),
      last_line(0),
      scroll_locked(0),
      top_anchored(0) {
  pthread_mutex_init(&mutex, nullptr);
  if (!lines) must_allocate(SIZE_MAX);
  make_line(0);
}

krel_text_store::~krel_text_store() {
  for (int32_t i = 0; i < line_capacity; ++i) {
    if (!lines[i]) continue;
    krel_textctrl_chunk_release_list(lines[i]->first);
    render_line_pool.give_back(lines[i]);
  }
  free(lines);
  release_source_lines();
  pthread_mutex_destroy(&mutex);
}

int32_t krel_text_store::text_width(const char *text) const {
  return text ? measure(glyph_width, text, static_cast<int32_t>(strlen(text))) : 0;
}

const krel_textctrl_chunk *krel_text_store::source_line(int32_t index) const {
  if (index < 0 || index >= source_lines.count || !source_lines.data[index]) return nullptr;
  return *static_cast<krel_textctrl_chunk **>(source_lines.data[index]);
}

void krel_text_store::set_metrics(const int32_t *widths, int height) {
  memcpy(glyph_width, widths, sizeof(glyph_width));
  line_height = height < 1 ? 1 : height;
}

void krel_text_store::add_text(const char *text) {
  if (!text) return;
  if (first_text) {
    while (*text == '\n') ++text;
    first_text = 0;
  }
  pthread_mutex_lock(&mutex);
  char staging[staging_capacity + 1];
  int32_t length = 0;
  // A full staging buffer becomes a source chunk of its own and the line goes on in the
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

void krel_text_store::add_run(const char *text, int32_t length) {
  if (source_line_number < 0 || source_line_number >= source_lines.count || !source_lines.data[source_line_number]) {
    auto **cell = static_cast<krel_textctrl_chunk **>(must_allocate(sizeof(krel_textctrl_chunk *)));
    *cell = nullptr;
    if (!source_lines.append(cell)) {
      free(cell);
      must_allocate(SIZE_MAX);
    }
    source_tail = cell;
  }
  krel_textctrl_chunk *chunk = krel_textctrl_chunk_take(text, length, text_colour, 0);
  *source_tail = chunk;
  source_tail = &chunk->next;
  lay_out_chunk(chunk);
}

void krel_text_store::lay_out_chunk(const krel_textctrl_chunk *chunk) {
  const char *piece = chunk->text;
  for (;;) {
    const char *newline = strchr(piece, '\n');
    if (!newline) {
      // An empty piece would only add an empty chunk: it draws nothing and holds no
      // character, so it is left out.
      if (*piece) append_piece(piece, static_cast<int32_t>(strlen(piece)), chunk->colour);
      return;
    }
    if (newline > piece) append_piece(piece, static_cast<int32_t>(newline - piece), chunk->colour);
    if (krel_textctrl_render_line *current = line(last_line)) current->ends_with_newline = 1;
    advance_line();
    piece = newline + 1;
  }
}

void krel_text_store::advance_line() {
  ++last_line;
  make_line(last_line);
  if (!scroll_locked && !top_anchored) bottom_line = last_line;
}

void krel_text_store::append_piece(const char *text, int32_t length, const krel_rgb &colour) {
  krel_textctrl_render_line *current = make_line(last_line);
  int32_t width = measure(glyph_width, text, length);
  krel_textctrl_chunk *chunk = krel_textctrl_chunk_take(text, length, colour, width);
  *current->tail = chunk;
  current->tail = &chunk->next;
  current->width += width;
  if (word_wrap && wrap_width > 0 && current->width >= wrap_width) break_and_advance_line();
}

void krel_text_store::break_and_advance_line() {
  const int32_t limit = wrap_width;
  for (;;) {
    krel_textctrl_render_line *current = lines[last_line];
    // Find the first character with which the running width reaches the limit, and
    // remember the last blank before it and the last non-empty chunk before its chunk.
    krel_textctrl_chunk *blank_chunk = nullptr;
    int32_t blank_offset = 0;
    krel_textctrl_chunk *earlier_chunk = nullptr;
    krel_textctrl_chunk *hit_chunk = nullptr;
    int32_t hit_offset = 0;
    int32_t sum = 0;
    for (krel_textctrl_chunk *c = current->first; c && !hit_chunk; c = c->next) {
      for (int32_t i = 0; c->text[i]; ++i) {
        unsigned char byte = static_cast<unsigned char>(c->text[i]);
        sum += glyph_width[byte];
        if (sum >= limit) {
          hit_chunk = c;
          hit_offset = i;
          break;
        }
        if (byte == ' ' || byte == '\t') {
          blank_chunk = c;
          blank_offset = i + 1;
        }
      }
      if (!hit_chunk && c->text[0]) earlier_chunk = c;
    }
    if (!hit_chunk) return;

    krel_textctrl_chunk *split = nullptr;
    int32_t offset = 0;
    if (blank_chunk) {
      split = blank_chunk;
      offset = blank_offset;
    } else if (hit_offset > 0) {
      split = hit_chunk;
      offset = hit_offset;
    } else if (earlier_chunk) {
      split = earlier_chunk;
      offset = static_cast<int32_t>(strlen(earlier_chunk->text));
    } else {
      // The line's very first character is already too wide: it stays as it is.
      return;
    }

    // The characters from the offset on, and the chunks after the split one, make the
    // new line. A remainder of no characters adds no chunk.
    krel_textctrl_chunk *moved = split->next;
    int32_t split_length = static_cast<int32_t>(strlen(split->text));
    if (offset < split_length) {
      int32_t rest_length = split_length - offset;
      int32_t rest_width = measure(glyph_width, split->text + offset, rest_length);
      krel_textctrl_chunk *rest =
          krel_textctrl_chunk_take(split->text + offset, rest_length, split->colour, rest_width);
      rest->next = moved;
      moved = rest;
      char *kept = static_cast<char *>(realloc(split->text, static_cast<size_t>(offset) + 1));
      if (kept) split->text = kept;
      split->text[offset] = 0;
      split->width -= rest_width;
    }
    split->next = nullptr;
    current->tail = &split->next;
    int32_t moved_width = 0;
    krel_textctrl_chunk **moved_tail = nullptr;
    for (krel_textctrl_chunk *c = moved; c; c = c->next) {
      moved_width += c->width;
      moved_tail = &c->next;
    }
    current->width -= moved_width;

    advance_line();
    krel_textctrl_render_line *next_line = lines[last_line];
    if (next_line->first) {
      if (krel_debug_level > 1)
        krel_log_printf("Error in krel_textctrl::break_and_advance_line(), next line has stuff in it?\n");
      reset_line(next_line);
    }
    next_line->first = moved;
    next_line->tail = moved ? moved_tail : &next_line->first;
    next_line->width = moved_width;
    if (moved_width < limit) return;
  }
}

krel_textctrl_render_line *krel_text_store::make_line(int32_t index) {
  if (index >= line_capacity) {
    // Indexes grow by one at a time, so one step always covers the new one.
    int64_t grown = static_cast<int64_t>(line_capacity) + line_table_step;
    if (grown > INT32_MAX) must_allocate(SIZE_MAX);
    auto **table = static_cast<krel_textctrl_render_line **>(
        calloc(static_cast<size_t>(grown), sizeof(krel_textctrl_render_line *)));
    if (!table) must_allocate(SIZE_MAX);
    memcpy(table, lines, static_cast<size_t>(line_capacity) * sizeof(krel_textctrl_render_line *));
    free(lines);
    lines = table;
    line_capacity = static_cast<int32_t>(grown);
  }
  krel_textctrl_render_line *made = lines[index];
  if (!made) {
    made = static_cast<krel_textctrl_render_line *>(render_line_pool.take());
    made->first = nullptr;
    made->tail = &made->first;
    made->ends_with_newline = 0;
    made->width = 0;
    lines[index] = made;
  }
  return made;
}

void krel_text_store::release_display_lines() {
  for (int32_t i = 0; i <= last_line && i < line_capacity; ++i)
    if (lines[i]) reset_line(lines[i]);
}

void krel_text_store::release_source_lines() {
  for (int32_t i = 0; i < source_lines.count; ++i) {
    auto **cell = static_cast<krel_textctrl_chunk **>(source_lines.data[i]);
    if (!cell) continue;
    krel_textctrl_chunk_release_list(*cell);
    free(cell);
  }
  source_lines.count = 0;
  source_tail = nullptr;
}

void krel_text_store::clear() {
  pthread_mutex_lock(&mutex);
  source_line_number = 0;
  column = 0;
  first_text = 1;
  release_display_lines();
  bottom_line = 0;
  last_line = 0;
  release_source_lines();
  make_line(0);
  pthread_mutex_unlock(&mutex);
}

void krel_text_store::rewrap() {
  pthread_mutex_lock(&mutex);
  release_display_lines();
  bottom_line = 0;
  last_line = 0;
  make_line(0);
  for (int32_t i = 0; i < source_lines.count; ++i) {
    auto **cell = static_cast<krel_textctrl_chunk **>(source_lines.data[i]);
    if (!cell) continue;
    for (const krel_textctrl_chunk *c = *cell; c; c = c->next) lay_out_chunk(c);
  }
  pthread_mutex_unlock(&mutex);
}
