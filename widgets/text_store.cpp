#include "text_store.h"

#include <cstdlib>
#include <cstring>

#include "runtime/logfile.h"
#include "runtime/object_pool.h"
#include "runtime/report.h"

struct krel_text_block {
  krel_text_block *next;
  // Bytes of runs carved after this header.
  int64_t used;
  krel_text_run *at(int64_t offset) {
    return reinterpret_cast<krel_text_run *>(reinterpret_cast<char *>(this + 1) + offset);
  }
};

namespace {

krel_object_pool render_line_pool("class krel_textctrl_render_line", sizeof(krel_textctrl_render_line), 0x40000);

constexpr int64_t block_room = krel_text_store::block_bytes - static_cast<int64_t>(sizeof(krel_text_block));

// Heap storage that the store cannot do without: like the pools, it ends the process
// when the system has nothing left.
[[noreturn]] void out_of_memory() {
  notify_hook("krel_text_store: out of memory.\n", krel_log_hardfail, krel_fac_core);
  exit(1);
}

void *must_allocate(size_t bytes) {
  void *p = malloc(bytes);
  if (!p) out_of_memory();
  return p;
}

// Bytes a run of length bytes takes in its block, header and padding included.
int64_t run_footprint(int32_t length) {
  constexpr int64_t align = alignof(krel_text_run);
  return static_cast<int64_t>(sizeof(krel_text_run)) + (length + align - 1) / align * align;
}

int32_t measure(const int32_t *widths, const char *text, int32_t length) {
  int32_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum += widths[static_cast<unsigned char>(text[i])];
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

const krel_text_run *krel_text_run::following() const {
  auto *next = reinterpret_cast<const krel_text_run *>(reinterpret_cast<const char *>(this) + run_footprint(length));
  if (next->length >= 0) return next;
  // A block end: the next block's first run is kept in the bytes after the length.
  const krel_text_run *continuation = nullptr;
  memcpy(&continuation, reinterpret_cast<const char *>(next) + 8, sizeof continuation);
  return continuation;
}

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
      lines(static_cast<krel_textctrl_render_line **>(
          calloc(static_cast<size_t>(line_table_step), sizeof(krel_textctrl_render_line *)))),
      line_capacity(line_table_step),
      bottom_line(0),
      last_line(0),
      scroll_locked(0),
      top_anchored(0),
      first_block(nullptr),
      newest_block(nullptr),
      block_count(0),
      first_run(nullptr),
      newest_run(nullptr) {
  pthread_mutex_init(&mutex, nullptr);
  if (!lines) out_of_memory();
  make_line(0);
}

krel_text_store::~krel_text_store() {
  for (int32_t i = 0; i < line_capacity; ++i)
    if (lines[i]) render_line_pool.give_back(lines[i]);
  free(lines);
  release_blocks();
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

void krel_text_store::add_text(const char *text) {
  if (!text) return;
  if (first_text) {
    while (*text == '\n') ++text;
    first_text = 0;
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

krel_text_run *krel_text_store::carve_run(int32_t length) {
  // Room is always left for the end marker of the block after the run.
  const int64_t needed = run_footprint(length) + static_cast<int64_t>(sizeof(krel_text_run));
  if (!newest_block || newest_block->used + needed > block_room) {
    auto *block = static_cast<krel_text_block *>(must_allocate(static_cast<size_t>(block_bytes)));
    block->next = nullptr;
    block->used = 0;
    if (newest_block) {
      krel_text_run *end = newest_block->at(newest_block->used);
      end->length = -1;
      const krel_text_run *continuation = block->at(0);
      memcpy(reinterpret_cast<char *>(end) + 8, &continuation, sizeof continuation);
      newest_block->next = block;
    } else {
      first_block = block;
    }
    newest_block = block;
    ++block_count;
  }
  krel_text_run *run = newest_block->at(newest_block->used);
  newest_block->used += run_footprint(length);
  return run;
}

void krel_text_store::add_run(const char *text, int32_t length) {
  // Line ends only ever follow a run, so the current source line is at most one past
  // the last one.
  if (source_line_number >= source_lines) ++source_lines;
  krel_text_run *run = carve_run(length);
  run->length = length;
  run->colour = text_colour;
  memcpy(const_cast<char *>(run->text()), text, static_cast<size_t>(length));
  if (!first_run) first_run = run;
  newest_run = run;
  lay_out_run(run);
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
}

void krel_text_store::append_piece(const krel_text_run *run, int32_t offset, int32_t length) {
  krel_textctrl_render_line *current = make_line(last_line);
  // The pieces of a line follow each other in the run text, so only the first one
  // says where the line starts.
  if (current->length == 0) {
    current->run = run;
    current->offset = offset;
  }
  current->length += length;
  current->width += measure(glyph_width, run->text() + offset, length);
  if (word_wrap && wrap_width > 0 && current->width >= wrap_width) break_and_advance_line();
}

void krel_text_store::break_and_advance_line() {
  const int32_t limit = wrap_width;
  for (;;) {
    krel_textctrl_render_line *current = lines[last_line];
    // Find the first character with which the running width reaches the limit, and
    // the position after the last blank before it.
    int32_t blank = -1;
    int32_t hit = -1;
    int32_t sum = 0;
    int32_t position = 0;
    for_each_piece(current, [&](const krel_text_piece &piece) {
      for (int32_t i = 0; i < piece.length && hit < 0; ++i, ++position) {
        unsigned char byte = static_cast<unsigned char>(piece.text[i]);
        sum += glyph_width[byte];
        if (sum >= limit) {
          hit = position;
          break;
        }
        if (byte == ' ' || byte == '\t') blank = position + 1;
      }
    });
    if (hit < 0) return;
    // The break goes after the last blank, else before the character that reached the
    // limit (which is also the end of the run before it, when it starts one); the
    // line's very first character alone stays as it is.
    int32_t split = blank >= 0 ? blank : hit;
    if (split == 0) return;

    // Where the rest starts in the run text, and how wide it is.
    const krel_text_run *run = current->run;
    int32_t offset = current->offset;
    int32_t skip = split;
    while (skip > 0) {
      if (offset >= run->length) {
        run = run->following();
        offset = 0;
        continue;
      }
      int32_t take = run->length - offset < skip ? run->length - offset : skip;
      skip -= take;
      offset += take;
    }
    krel_textctrl_render_line rest{run, offset, current->length - split, 0, 0};
    for_each_piece(&rest,
                   [&](const krel_text_piece &piece) { rest.width += measure(glyph_width, piece.text, piece.length); });
    current->length = split;
    current->width -= rest.width;

    advance_line();
    krel_textctrl_render_line *next_line = lines[last_line];
    if (next_line->length) {
      if (krel_debug_level > 1)
        krel_log_printf("Error in krel_textctrl::break_and_advance_line(), next line has stuff in it?\n");
      reset_line(next_line);
    }
    *next_line = rest;
    if (rest.width < limit) return;
  }
}

krel_textctrl_render_line *krel_text_store::make_line(int32_t index) {
  if (index >= line_capacity) {
    // Indexes grow by one at a time, so one step always covers the new one.
    int64_t grown = static_cast<int64_t>(line_capacity) + line_table_step;
    if (grown > INT32_MAX) out_of_memory();
    auto **table = static_cast<krel_textctrl_render_line **>(
        calloc(static_cast<size_t>(grown), sizeof(krel_textctrl_render_line *)));
    if (!table) out_of_memory();
    memcpy(table, lines, static_cast<size_t>(line_capacity) * sizeof(krel_textctrl_render_line *));
    free(lines);
    lines = table;
    line_capacity = static_cast<int32_t>(grown);
  }
  krel_textctrl_render_line *made = lines[index];
  if (!made) {
    made = static_cast<krel_textctrl_render_line *>(render_line_pool.take());
    reset_line(made);
    lines[index] = made;
  }
  return made;
}

void krel_text_store::release_display_lines() {
  for (int32_t i = 0; i <= last_line && i < line_capacity; ++i)
    if (lines[i]) reset_line(lines[i]);
}

void krel_text_store::release_blocks() {
  while (first_block) {
    krel_text_block *next = first_block->next;
    free(first_block);
    first_block = next;
  }
  newest_block = nullptr;
  block_count = 0;
  first_run = nullptr;
  newest_run = nullptr;
  source_lines = 0;
}

void krel_text_store::clear() {
  pthread_mutex_lock(&mutex);
  source_line_number = 0;
  column = 0;
  first_text = 1;
  release_display_lines();
  bottom_line = 0;
  last_line = 0;
  release_blocks();
  make_line(0);
  pthread_mutex_unlock(&mutex);
}

void krel_text_store::rewrap() {
  pthread_mutex_lock(&mutex);
  release_display_lines();
  bottom_line = 0;
  last_line = 0;
  make_line(0);
  for (const krel_text_run *run = first_run; run; run = run == newest_run ? nullptr : run->following())
    lay_out_run(run);
  pthread_mutex_unlock(&mutex);
}
