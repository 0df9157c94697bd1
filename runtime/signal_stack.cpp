#include "runtime/signal_stack.h"

#include <sys/mman.h>

krel_signal_stack::~krel_signal_stack() {
  detach();
}

int krel_signal_stack::attach() {
  if (memory) return 1;
  void *mapped = mmap(nullptr, krel_signal_stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return 0;
  stack_t stack = {};
  stack.ss_sp = mapped;
  stack.ss_size = krel_signal_stack_bytes;
  if (sigaltstack(&stack, &previous) != 0) {
    munmap(mapped, krel_signal_stack_bytes);
    return 0;
  }
  memory = mapped;
  return 1;
}

void krel_signal_stack::detach() {
  if (!memory) return;
  stack_t none = {};
  none.ss_flags = SS_DISABLE;
  // The stack it had before, or none: a previous stack that was off is given back off.
  sigaltstack((previous.ss_flags & SS_DISABLE) ? &none : &previous, nullptr);
  munmap(memory, krel_signal_stack_bytes);
  memory = nullptr;
}

void krel_signal_stack_attach_main() {
  // Never destroyed: a fault may come at any time until the process ends.
  static krel_signal_stack *const main_stack = new krel_signal_stack;
  main_stack->attach();
}
