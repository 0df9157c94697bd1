#pragma once
// Huge-page blocks whose pages a worker thread has taken from the system ahead of need.
//
// The first write to memory the system has just handed out costs a page fault. On a
// virtual machine whose host backs the guest's memory only when it is first written,
// and takes back what the guest frees, one fresh 2 MiB huge page costs several
// milliseconds, most of it in the host. A text view filling its scroll-back in a burst
// takes a new 2 MiB block every few milliseconds, and would pay all of that on the GUI
// thread; a fresh process pays it for every block (warm ones reuse pages freed moments
// before, which the host still backs).
//
// The reserve holds up to krel_huge_block_reserve_depth blocks of krel_huge_page_size
// (runtime/mapped_block.h) whose pages a worker thread has already written in
// (MADV_POPULATE_WRITE, which leaves them zero). Each take starts the worker refilling
// it, so a taker that comes back every few milliseconds finds its pages present; a
// taker that finds none ready maps a block of its own, as without the reserve. The
// reserve starts empty and fills only after the first take, so a process that never
// needs a huge block holds none. The held blocks go back to the system when nobody has
// taken one for krel_huge_block_reserve_idle_seconds of real time (the burst is over;
// a wall clock set back does not stretch it), and at once on
// krel_release_huge_block_reserve (a cleared text view calls it).
//
// Any thread may take and release. The worker is started at the first take and lives
// as long as the process, blocked while the reserve is full.

#include <cstddef>

// Deep enough to cover the worker's wake-up on a busy machine: a burst takes a block
// every 5 to 10 ms, and writing one in costs 3 to 7 ms of the worker's time.
constexpr int krel_huge_block_reserve_depth = 4;
constexpr int krel_huge_block_reserve_idle_seconds = 1;

// A zero-filled block of krel_huge_page_size bytes on a huge-page boundary, from the
// reserve when it holds one; null when the system refuses. Give it back with
// krel_unmap_block(block, krel_huge_page_size).
void *krel_take_huge_block();

// Gives the blocks the reserve holds back to the system; it fills again after the next
// take.
void krel_release_huge_block_reserve();

// Blocks the reserve holds now (for tests and memory accounts).
int krel_huge_block_reserve_held();
