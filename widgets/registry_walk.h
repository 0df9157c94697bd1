#pragma once
// Walking a registry of live windows while the walk itself may destroy or create
// windows: a change hook may close a window, or open a new one that lands at the
// address of one just closed. The walk works on a copy of the registry taken when it
// begins, and calls a window only when it is still registered at its turn and was
// registered before the walk began (its serial is older than the walk). Main thread only.

#include <cstdint>

#include "runtime/pointer_array.h"
#include "runtime/void_pointer_container.h"

// Window must carry a uint64_t registry_serial, given from a counter that only grows.
template <class Window, class Visit>
void krel_registry_walk(const krel_void_pointer_container &registry, uint64_t serial_at_start, Visit visit) {
  krel_pointer_array windows;
  registry.copy_to_array(&windows);
  for (int32_t i = 0; i < windows.count; ++i) {
    void *entry = windows.data[i];
    if (!registry.contains(entry)) continue;
    auto *window = static_cast<Window *>(entry);
    if (window->registry_serial >= serial_at_start) continue;
    visit(window);
  }
}
