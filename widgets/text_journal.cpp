#include "text_journal.h"

#include <cstdlib>
#include <cstring>

#include "runtime/huge_block_reserve.h"
#include "runtime/logfile.h"
#include "runtime/mapped_block.h"
#include "runtime/report.h"

struct krel_text_journal_block {
  krel_text_journal_block *next;
  size_t size;      // of the whole mapping, this header included
  size_t used;      // bytes of runs (and the end marker) after the header
  uint64_t number;  // blocks are numbered in the order they were made
  char *bytes() { return reinterpret_cast<char *>(this + 1); }
  krel_text_run *at(size_t offset) { return reinterpret_cast<krel_text_run *>(bytes() + offset); }
  size_t room() const { return size - sizeof(krel_text_journal_block); }
};

namespace {

// An end marker: a header with the block_end flag, then the address of the next
// block's first run.
constexpr size_t end_marker_bytes = sizeof(krel_text_run) + sizeof(void *);

size_t run_footprint(int32_t length) {
  return sizeof(krel_text_run) + (static_cast<size_t>(length) + 1) / 2 * 2;
}

}  // namespace

// A block of size bytes; one of block_bytes or more starts on a huge-page boundary, so
// that the kernel can back it with huge pages (runtime/mapped_block.h). Blocks of one
// huge page come from the reserve whose pages a worker takes ahead of need
// (runtime/huge_block_reserve.h): a burst of text takes one every few milliseconds.
void *krel_text_map_block(size_t size) {
  void *at = size == krel_huge_page_size ? krel_take_huge_block() : krel_map_block(size);
  if (at == nullptr) {
    notify_hook("krel_text_journal: out of memory.\n", krel_log_hardfail, krel_fac_core);
    exit(1);
  }
  return at;
}

namespace {

uint8_t clamp_byte(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

const krel_text_run *krel_text_run::following() const {
  auto *next = reinterpret_cast<const krel_text_run *>(reinterpret_cast<const char *>(this) + run_footprint(length));
  return next->flags & block_end ? next->continuation() : next;
}

const krel_text_run *krel_text_run::continuation() const {
  const krel_text_run *first = nullptr;
  memcpy(&first, this + 1, sizeof first);
  return first;
}

krel_text_journal::~krel_text_journal() {
  release_all();
}

const krel_text_run *krel_text_journal::append(const char *text, int32_t length, uint8_t flags, krel_rgb colour,
                                               uint8_t attrs, uint8_t code) {
  const size_t footprint = run_footprint(length);
  if (!newest_block || newest_block->used + footprint + end_marker_bytes > newest_block->room()) {
    size_t size = first_block ? block_bytes : first_block_bytes;
    auto *block = static_cast<krel_text_journal_block *>(krel_text_map_block(size));
    *block = {nullptr, size, 0, newest_block ? newest_block->number + 1 : 0};
    mapped += size;
    if (newest_block) {
      krel_text_run *end = newest_block->at(newest_block->used);
      *end = {0, krel_text_run::block_end, 0, 0, 0, 0, 0};
      const krel_text_run *continuation = block->at(0);
      memcpy(end + 1, &continuation, sizeof continuation);
      newest_block->used += end_marker_bytes;
      written += end_marker_bytes;
      newest_block->next = block;
    } else {
      first_block = block;
    }
    newest_block = block;
  }
  krel_text_run *run = newest_block->at(newest_block->used);
  *run = {static_cast<uint16_t>(length), flags, attrs, code, clamp_byte(colour.r), clamp_byte(colour.g),
          clamp_byte(colour.b)};
  memcpy(const_cast<char *>(run->text()), text, static_cast<size_t>(length));
  newest_block->used += footprint;
  written += footprint;
  newest_run = run;
  return run;
}

krel_text_journal::position krel_text_journal::end() const {
  return newest_block ? position{newest_block, newest_block->used, generation} : position{nullptr, 0, generation};
}

bool krel_text_journal::at_end(position p) const {
  return !newest_block || (p.block == newest_block && p.offset >= newest_block->used);
}

const krel_text_run *krel_text_journal::first_from(position from, uint8_t flag) const {
  if (from.generation != generation) from = position{};
  if (!first_block || at_end(from)) return nullptr;
  krel_text_journal_block *block = from.block ? from.block : first_block;
  size_t offset = from.block ? from.offset : 0;
  if (offset >= block->used) return nullptr;
  const krel_text_run *run = block->at(offset);
  if (run->flags & krel_text_run::block_end) run = run->continuation();
  for (;;) {
    if (run->flags & flag) return run;
    if (run == newest_run) return nullptr;
    run = run->following();
  }
}

const krel_text_run *krel_text_journal::next(const krel_text_run *run, uint8_t flag) const {
  while (run != newest_run) {
    run = run->following();
    if (run->flags & flag) return run;
  }
  return nullptr;
}

void krel_text_journal::clear_reader(uint8_t flag) {
  (flag == krel_text_run::in_log ? log_start : view_start) = end();
  if (flag == krel_text_run::in_log) {
    close_log_run();
    log.runs = 0;
  }
  bool view_done = !view_reader || at_end(view_start);
  bool log_done = !log_reader || at_end(log_start);
  if (view_done && log_done) {
    release_all();
    return;
  }
  // Blocks before the earliest start that a reader still needs are read by nobody.
  krel_text_journal_block *keep = view_done ? log_start.block : view_start.block;
  if (!view_done && !log_done && log_start.block && view_start.block &&
      log_start.block->number < view_start.block->number)
    keep = log_start.block;
  if (!view_done && !log_done && (!log_start.block || !view_start.block)) keep = nullptr;
  if (keep) release_before(keep);
}

void krel_text_journal::release_before(krel_text_journal_block *keep) {
  while (first_block && first_block != keep) {
    krel_text_journal_block *next = first_block->next;
    mapped -= first_block->size;
    written -= first_block->used;
    krel_unmap_block(first_block, first_block->size);
    first_block = next;
  }
}

void krel_text_journal::release_all() {
  // Nothing held: the text has gone and, with it, the reason to keep pages ready.
  if (first_block) krel_release_huge_block_reserve();
  release_before(nullptr);
  newest_block = nullptr;
  newest_run = nullptr;
  view_start = {};
  log_start = {};
  written = 0;
  generation++;
}
