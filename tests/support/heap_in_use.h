#pragma once
// The bytes the process holds allocated on its heap now: what the sanitizer's allocator
// counts in a sanitizer build, the C library's count otherwise. Tests compare two
// readings to show that work repeated thousands of times keeps nothing.

#include <malloc.h>

#include <cstdint>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (its allocator interface; the compiler ships no
// header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

inline int64_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}
