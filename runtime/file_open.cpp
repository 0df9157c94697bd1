#include "runtime/file_open.h"

#include <atomic>

namespace {

std::atomic<krel_fopen_fn> open_hook{nullptr};
std::atomic<krel_fclose_fn> close_hook{nullptr};

}  // namespace

FILE *krel_fopen(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  krel_fopen_fn fn = open_hook.load(std::memory_order_acquire);
  return fn ? fn(path, mode) : fopen(path, mode);
}

int krel_fclose(FILE *file) {
  if (!file) return 0;
  krel_fclose_fn fn = close_hook.load(std::memory_order_acquire);
  return fn ? fn(file) : fclose(file);
}

void krel_set_fopen_hook(krel_fopen_fn fn) {
  open_hook.store(fn, std::memory_order_release);
}

void krel_set_fclose_hook(krel_fclose_fn fn) {
  close_hook.store(fn, std::memory_order_release);
}
