#pragma once
// Gives the C library's free heap pages back to the system. The start (the key import,
// the toolkit's first paints, the log-in's texts) and every burst of work leave freed
// memory in the heap's arenas, where it stays resident until a later allocation reuses
// it; an idle client need not hold it. The frame calls this when its tick goes to rest,
// and the pages go back only when enough lies free to be worth the heap walk. Main
// thread only (the C library locks its arenas itself).

#include <cstddef>

// The free bytes in the arenas from which a return is made.
inline constexpr size_t krel_heap_return_threshold = 1024 * 1024;

// Returns the free pages when at least the threshold lies free -> whether it did.
bool krel_return_free_heap();
