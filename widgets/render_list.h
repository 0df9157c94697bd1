#pragma once
// The render list of an ANSI display: every run of text it received, with the colour
// and attribute the run had, in arrival order. It is what a game log is written from
// (game_log_writer.h) and what a suspended view is filled from when it resumes. Text is
// gathered into the current run until it arrives in another colour or attribute (runs
// are compared by RGB value and attribute, not by colour code); a run holds at most
// render_run_capacity bytes, and longer text of one colour goes on in further runs of
// the same colour, so nothing is lost. The list grows until it is cleared. GUI thread
// only.

#include <cstddef>
#include <cstdint>

// One run. The run and its text are carved from the list's blocks (the first of
// render_block_size bytes, the others of render_large_block_size), so taking in text
// costs no allocation per run; clearing keeps the first block for the runs that come
// next.
struct krel_render_list {
  krel_render_list *next;
  char *text;
  int32_t r, g, b;
  uint8_t attrs;
  uint8_t code;
};
static_assert(sizeof(krel_render_list) == 32);

constexpr int render_run_capacity = 5999;
constexpr size_t render_block_size = 256 * 1024;
constexpr size_t render_large_block_size = 2 * 1024 * 1024;

class krel_render_runs {
 public:
  krel_render_runs() = default;
  ~krel_render_runs();
  krel_render_runs(const krel_render_runs &) = delete;
  krel_render_runs &operator=(const krel_render_runs &) = delete;

  // The state for text that comes next; while nothing is gathered the current run
  // takes it too.
  void set_colour(uint32_t rgb, int32_t code, int32_t attrs);
  // Adds text (null as "(null)") to the current run, closing the run first when the
  // state changed, and whenever the run is full.
  void append(const char *text);
  // Closes the current run into the list; an empty run is logged and not recorded.
  void flush();
  void flush_if_not_empty() {
    if (run_length > 0) flush();
  }
  // Frees every run and forgets the gathered text; the colour state stays.
  void clear();

  const krel_render_list *head() const { return render_head; }
  // The link that the next run will be stored through: where a replay of the runs
  // recorded from now on starts.
  krel_render_list **tail_link() const { return render_tail; }
  size_t count() const { return run_count; }
  // Blocks the runs are carved from (for tests of the memory bound).
  size_t block_count() const { return blocks_held; }
  bool gathering() const { return run_length > 0; }
  // The text gathered for the current run, not yet in the list.
  const char *gathered_text() const { return run_text; }
  int gathered_length() const { return run_length; }

 private:
  // Returns size bytes (8-aligned) from the current block, starting a new block when
  // it does not fit; null when memory is out.
  void *carve(size_t size);

  struct block;
  block *first_block = nullptr;  // blocks in order; each links to the next
  block *last_block = nullptr;
  size_t block_used = 0;  // bytes carved from last_block
  size_t blocks_held = 0;
  krel_render_list *render_head = nullptr;
  krel_render_list **render_tail = &render_head;
  size_t run_count = 0;
  char run_text[render_run_capacity + 1] = {};
  int run_length = 0;
  int32_t run_attrs = 0, run_code = 0, next_attrs = 0, next_code = 0;
  uint32_t run_rgb = 0, next_rgb = 0;
};
