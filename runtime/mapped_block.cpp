/*
 * Maps anonymous private memory, rounding each size to whole pages and trimming larger mappings to
 * a huge-page boundary.
 */
#include "runtime/mapped_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

size_t whole_pages(size_t size) {
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  // Works because a page is a power of two: with 4096, 5000 becomes 8192.
  return (size + page - 1) & ~(page - 1);
}

}  // namespace

void *krel_map_block(size_t size) {
  if (size == 0) return nullptr;
  size = whole_pages(size);
  if (size < krel_huge_page_size) {
    void *at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
  }
  // A huge page needs its own alignment: map one huge page more and give back the ends.
  size_t wide_size = size + krel_huge_page_size;
  void *wide = mmap(nullptr, wide_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) return nullptr;
  uintptr_t start = (uintptr_t)wide;
  // For 2 MiB mapped at 3 MiB, the block starts at 4 MiB; 1 MiB goes back at each end.
  uintptr_t aligned = (start + krel_huge_page_size - 1) & ~(uintptr_t)(krel_huge_page_size - 1);
  if (aligned > start) munmap(wide, aligned - start);
  uintptr_t end = aligned + size;
  if (end < start + wide_size) munmap((void *)end, start + wide_size - end);
  madvise((void *)aligned, size, MADV_HUGEPAGE);
  return (void *)aligned;
}

void krel_unmap_block(void *block, size_t size) {
  // Rounds as the mapping did, so the last partial page goes too.
  if (block != nullptr && size > 0) munmap(block, whole_pages(size));
}
