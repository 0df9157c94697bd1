#pragma once
// Large blocks of memory taken straight from the kernel rather than from the heap.
//
// A block of several megabytes taken page by page costs one page fault per 4 KiB on
// first touch; on a virtual machine each fault is several microseconds, so filling a
// 50 MB buffer pays thousands of them. A mapped block is offered to the kernel as
// transparent huge pages (one fault per 2 MiB) where the kernel has them, and it goes
// back to the system whole when it is unmapped, which heap arenas do not promise.
//
// Blocks are zero-filled. Any thread may map and unmap; the calls keep no state.

#include <cstddef>

// The huge page size the blocks are aligned to.
constexpr size_t krel_huge_page_size = 2 * 1024 * 1024;

// Maps size bytes (rounded up to whole pages). A block of at least krel_huge_page_size
// bytes starts on a huge-page boundary and is advised for huge pages. Null when the
// system refuses.
void *krel_map_block(size_t size);

// Unmaps a block of krel_map_block; size is the size it was mapped with.
void krel_unmap_block(void *block, size_t size);
