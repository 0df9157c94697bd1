#pragma once
// An alternate signal stack of a thread's own. A fault handler (a segmentation fault, a
// bus error, a floating-point fault, an abort) runs on it, so that a thread whose stack
// has overflowed still writes its dump and ends with its status: on the overflowed
// stack the handler would fault again at once and the process would die without a word.
// The main thread gets one at boot (krel_install_signal_handlers); every thread the
// runtime's thread call starts gets one in its start and releases it when it ends.
//
// The size is the dump's: the crash_dump_hook writes a backtrace, and the sanitizer
// builds' handlers take several times the stack of a plain build.

#include <csignal>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t krel_signal_stack_bytes = 512 * 1024;
#else
constexpr size_t krel_signal_stack_bytes = 128 * 1024;
#endif

class krel_signal_stack {
 public:
  krel_signal_stack() = default;
  // Detaches.
  ~krel_signal_stack();
  krel_signal_stack(const krel_signal_stack &) = delete;
  krel_signal_stack &operator=(const krel_signal_stack &) = delete;

  // Makes the stack and makes it the calling thread's alternate signal stack in place of
  // the one it had (a sanitizer's, or none) -> 1 done, 0 when no memory could be had.
  int attach();
  // On the thread that attached: gives the thread back the stack it had before and
  // releases this one. Nothing when not attached.
  void detach();
  bool attached() const { return memory != nullptr; }

 private:
  void *memory = nullptr;
  stack_t previous = {};
};

// The main thread's, kept for the life of the process: attached on the first call.
void krel_signal_stack_attach_main();
