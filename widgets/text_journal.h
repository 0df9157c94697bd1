#pragma once
// The text journal: the one copy of a display's text, kept for its two readers, the
// scroll-back store of the view (text_store.h) and the render list of the game logs
// (render_list.h). Text is written as runs, one after another, into blocks mapped
// straight from the system; a run is an 8-byte header (length, colour, attribute,
// colour code, and which readers it belongs to) followed by its bytes. Most runs belong
// to both readers: the view lays them out and the log writes them, from the same bytes.
// Where the readers differ (tabs the view expands, leading newlines the view drops, text
// the view does not show while suspended, text written into the view alone) each reader
// gets runs of its own, in the order both see text.
//
// Each reader reads from where it was last cleared. Clearing a reader moves its start to
// the end of the journal; blocks that no reader reads any more go back to the system
// whole (munmap), so a cleared display holds nothing of its text.
//
// GUI thread only; the store's mutex brackets the view's reading against writing.

#include <cstddef>
#include <cstdint>

#include "krel_rgb.h"

// One run: this header, then `length` bytes of text (no terminator), padded to an even
// size.
struct krel_text_run {
  static constexpr uint8_t in_view = 1;    // laid out by the view
  static constexpr uint8_t in_log = 2;     // written to the game logs
  static constexpr uint8_t log_start = 4;  // begins a run of the render list
  static constexpr uint8_t block_end = 8;  // ends its block; the next block's first run follows
  static constexpr int32_t longest = 0xffff;

  uint16_t length;
  uint8_t flags;
  uint8_t attrs;
  uint8_t code;
  uint8_t r, g, b;

  const char *text() const { return reinterpret_cast<const char *>(this + 1); }
  krel_rgb colour() const { return {r, g, b}; }
  uint32_t rgb() const { return (uint32_t)r << 16 | (uint32_t)g << 8 | b; }
  // The run after this one in the journal, whoever reads it, following a block end to
  // the next block; only valid while this is not the newest run.
  const krel_text_run *following() const;
  // Of a block end: the next block's first run.
  const krel_text_run *continuation() const;
  // The next run after this one that has flag; only valid while there is one.
  const krel_text_run *following(uint8_t flag) const {
    const krel_text_run *run = following();
    while (!(run->flags & flag)) run = run->following();
    return run;
  }
};
static_assert(sizeof(krel_text_run) == 8, "run headers are 8 bytes");

struct krel_text_journal_block;

// Maps size bytes from the system (ending the process when it has none); a mapping of
// krel_text_journal::block_bytes is aligned to its size and offered to the kernel as a
// huge page. Given back with munmap.
void *krel_text_map_block(size_t size);

// The render list's run being written: a run of the log is one colour and attribute and
// at most log_run_capacity bytes, and may span several journal runs (each view run ends
// at a line end), of which the first carries krel_text_run::log_start.
struct krel_log_run_state {
  bool open = false;
  int32_t bytes = 0;
  krel_rgb colour = {0, 0, 0};
  uint8_t attrs = 0;
  uint8_t code = 0;
  // Runs of the log begun since it was last cleared.
  size_t runs = 0;
};

class krel_text_journal {
 public:
  // The first block is small, so a quiet window holds little; the blocks after it are
  // 2 MiB and offered to the kernel as huge pages (a fault per 2 MiB, not per 4 KiB).
  static constexpr size_t first_block_bytes = 256 * 1024;
  static constexpr size_t block_bytes = 2 * 1024 * 1024;

  static constexpr int32_t log_run_capacity = 5999;

  // Where a reader starts: a block and an offset in it (which may be its end).
  struct position {
    krel_text_journal_block *block = nullptr;
    size_t offset = 0;
    // The journal's emptyings before the position was taken: a position from before
    // the blocks went back to the system points into none of them.
    uint64_t generation = 0;
  };

  krel_text_journal() = default;
  ~krel_text_journal();
  krel_text_journal(const krel_text_journal &) = delete;
  krel_text_journal &operator=(const krel_text_journal &) = delete;

  // Appends a run of length bytes (0 .. krel_text_run::longest); returns it. Ends the
  // process when the system has no memory left, as the pools do.
  const krel_text_run *append(const char *text, int32_t length, uint8_t flags, krel_rgb colour, uint8_t attrs,
                              uint8_t code);
  // The first run with flag at or after from, or null; from the start when the journal
  // was emptied since from was taken (everything it holds came later).
  const krel_text_run *first_from(position from, uint8_t flag) const;
  // The first run with flag that the reader of flag has not cleared, or null.
  const krel_text_run *first(uint8_t flag) const {
    return first_from(flag == krel_text_run::in_log ? log_start : view_start, flag);
  }
  // The next run with flag after run, or null when run is the newest such.
  const krel_text_run *next(const krel_text_run *run, uint8_t flag) const;
  const krel_text_run *newest() const { return newest_run; }
  // The end of the journal: runs written from now on are at or after it.
  position end() const;

  // Writes length bytes as text of the log in its open run's colour, starting a new run
  // of the log whenever none is open or the open one is full; each journal run written
  // also carries extra (krel_text_run::in_view when the view shares it) and is handed to
  // made(const krel_text_run *).
  template <typename Made>
  void write_log(const char *text, int32_t length, uint8_t extra, Made made) {
    while (length > 0) {
      if (log.bytes == log_run_capacity) close_log_run();
      int32_t n = length < log_run_capacity - log.bytes ? length : log_run_capacity - log.bytes;
      uint8_t flags = krel_text_run::in_log | extra;
      if (!log.open) {
        flags |= krel_text_run::log_start;
        log.open = true;
        ++log.runs;
      }
      made(append(text, n, flags, log.colour, log.attrs, log.code));
      log.bytes += n;
      text += n;
      length -= n;
    }
  }
  void close_log_run() {
    log.open = false;
    log.bytes = 0;
  }

  // Clears a reader (krel_text_run::in_view or in_log): it starts at the end from now
  // on. Blocks that no reader needs any more go back to the system.
  void clear_reader(uint8_t flag);
  // Which readers this journal has; a reader it does not have never holds a block.
  void set_readers(bool view, bool log) {
    view_reader = view;
    log_reader = log;
  }

  // The log's run being written.
  krel_log_run_state log;
  // Text that the render list took and offers to the view, which shares it when it
  // adds the same text in the log's colour (render_list.h); null when none.
  const char *offered = nullptr;
  int32_t offered_length = 0;

  // Bytes mapped for blocks now (the store's own count of its memory).
  size_t mapped_bytes() const { return mapped; }
  // Bytes of run headers and text written into the blocks that are still held.
  size_t written_bytes() const { return written; }

 private:
  void release_before(krel_text_journal_block *keep);
  void release_all();
  bool at_end(position p) const;

  krel_text_journal_block *first_block = nullptr;
  krel_text_journal_block *newest_block = nullptr;
  const krel_text_run *newest_run = nullptr;
  position view_start;
  position log_start;
  bool view_reader = true;
  bool log_reader = false;
  size_t mapped = 0;
  size_t written = 0;
  uint64_t generation = 0;
};
