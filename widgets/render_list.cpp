#include "widgets/render_list.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "runtime/logfile.h"
#include "runtime/report.h"

void krel_render_runs::set_colour(uint32_t rgb, int32_t code, int32_t attrs) {
  next_rgb = rgb;
  next_attrs = attrs;
  next_code = code;
  if (run_length == 0) {
    run_rgb = rgb;
    run_attrs = attrs;
    run_code = code;
  }
}

void krel_render_runs::append(const char *text) {
  if (text == nullptr) text = "(null)";
  if (run_attrs != next_attrs || run_rgb != next_rgb) flush_if_not_empty();
  size_t left = strlen(text);
  while (left > 0) {
    if (run_length == render_run_capacity) flush();
    size_t room = (size_t)(render_run_capacity - run_length);
    size_t n = left < room ? left : room;
    memcpy(run_text + run_length, text, n);
    run_length += (int)n;
    text += n;
    left -= n;
  }
}

// A block's header; its runs follow it.
struct krel_render_runs::block {
  block *next;
  size_t size;  // of the whole mapping, header included
  char *bytes() { return (char *)(this + 1); }
  size_t room() const { return size - sizeof(block); }
};

namespace {

// The first block is small, so a quiet window holds little; the blocks after it are
// 2 MiB and offered to the kernel as huge pages. Taking fresh memory page by page costs
// a fault per 4 KiB page, which was most of the cost of taking in a burst of text; a
// huge page is one fault. Where huge pages are not to be had, the block is still good.
void *map_block(size_t size) {
  if (size < render_large_block_size) {
    void *at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
  }
  // A huge page needs its own alignment: map twice the size and give back the ends.
  void *wide = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) return nullptr;
  uintptr_t start = (uintptr_t)wide;
  uintptr_t aligned = (start + size - 1) & ~(uintptr_t)(size - 1);
  if (aligned > start) munmap(wide, aligned - start);
  if (aligned + size < start + 2 * size) munmap((void *)(aligned + size), start + 2 * size - (aligned + size));
  madvise((void *)aligned, size, MADV_HUGEPAGE);
  return (void *)aligned;
}

}  // namespace

krel_render_runs::~krel_render_runs() {
  clear();
  if (first_block != nullptr) munmap(first_block, first_block->size);
}

void *krel_render_runs::carve(size_t size) {
  size = (size + 7) & ~(size_t)7;
  if (last_block == nullptr || last_block->room() - block_used < size) {
    block *fresh = last_block != nullptr ? last_block->next : first_block;
    if (fresh == nullptr) {
      size_t block_size = first_block == nullptr ? render_block_size : render_large_block_size;
      fresh = (block *)map_block(block_size);
      if (fresh == nullptr) return nullptr;
      fresh->next = nullptr;
      fresh->size = block_size;
      blocks_held++;
      if (last_block != nullptr)
        last_block->next = fresh;
      else
        first_block = fresh;
    }
    last_block = fresh;
    block_used = 0;
  }
  void *at = last_block->bytes() + block_used;
  block_used += size;
  return at;
}

void krel_render_runs::flush() {
  if (run_length == 0) {
    if (krel_debug_level > 1) krel_log_printf("krel_ansi_display - render_flush() - temp space was empty, WTF?\n");
    return;
  }
  // The run and its text side by side: one carve, never split across blocks.
  auto *run = (krel_render_list *)carve(sizeof(krel_render_list) + (size_t)run_length + 1);
  if (run == nullptr) {
    // Out of memory: the run is lost, the list stays whole.
    if (krel_debug_level > 0) krel_log_printf("Error in krel_ansi_display::render_flush(), out of memory.\n");
  } else {
    char *copy = (char *)(run + 1);
    memcpy(copy, run_text, (size_t)run_length);
    copy[run_length] = 0;
    *run = {nullptr,
            copy,
            (int32_t)((run_rgb >> 16) & 0xff),
            (int32_t)((run_rgb >> 8) & 0xff),
            (int32_t)(run_rgb & 0xff),
            (uint8_t)run_attrs,
            (uint8_t)run_code};
    *render_tail = run;
    render_tail = &run->next;
    run_count++;
  }
  run_length = 0;
  run_rgb = next_rgb;
  run_attrs = next_attrs;
  run_code = next_code;
}

void krel_render_runs::clear() {
  // The first block stays for the runs that come next; the rest go back.
  if (first_block != nullptr) {
    block *extra = first_block->next;
    while (extra != nullptr) {
      block *next = extra->next;
      munmap(extra, extra->size);
      extra = next;
    }
    first_block->next = nullptr;
    blocks_held = 1;
  }
  last_block = first_block;
  block_used = 0;
  render_head = nullptr;
  render_tail = &render_head;
  run_count = 0;
  run_length = 0;
  run_rgb = next_rgb;
  run_attrs = next_attrs;
  run_code = next_code;
}
