#include "runtime/leak_check.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define KREL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KREL_LEAK_CHECK 1
#endif
#endif

#if defined(KREL_LEAK_CHECK)
// LeakSanitizer's own entry (sanitizer/lsan_interface.h), weak: present only where its
// run-time is linked in. It checks unless detect_leaks=0, at most once a process, and on
// a leak reports and ends the process with the sanitizer's exit status.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();
extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();
#endif

namespace {

#if defined(KREL_LEAK_CHECK)
bool on_main_thread() {
  return syscall(SYS_gettid) == getpid();
}

// Whether a tracer (strace, a debugger) is attached: the check stops the threads by
// attaching to them itself, which a traced process refuses; it would fail and end the
// process with the sanitizer's status though it found nothing.
bool traced() {
  FILE *status = fopen("/proc/self/status", "re");
  if (!status) return false;
  char line[256];
  long tracer = 0;
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, "TracerPid:", 10) == 0) {
      tracer = strtol(line + 10, nullptr, 10);
      break;
    }
  }
  fclose(status);
  return tracer != 0;
}

// Whether the sanitizer's options turn the check off (detect_leaks=0, the last setting
// of ASAN_OPTIONS, then of LSAN_OPTIONS, counting): then nothing is looked at, not even
// whether a tracer is attached (a file opened at the very end, which a test that holds
// the end's opens would see).
bool turned_off_in(const char *options, bool off) {
  if (!options) return off;
  static const char name[] = "detect_leaks=";
  for (const char *at = strstr(options, name); at; at = strstr(at + 1, name)) {
    if (at != options && !strchr(": ,\t", at[-1])) continue;
    const char value = at[sizeof name - 1];
    off = value == '0' || value == 'f' || value == 'n';
  }
  return off;
}

bool turned_off() {
  return turned_off_in(getenv("LSAN_OPTIONS"), turned_off_in(getenv("ASAN_OPTIONS"), false));
}

// Where the planted block's address was kept, cleared right after: a pointer only in a
// stack slot or register below the caller's could be read as a root.
void *volatile planted = nullptr;

__attribute__((noinline)) void plant() {
  planted = malloc(24);
  if (planted) memset(planted, 0x5a, 24);
  planted = nullptr;
}
#endif

}  // namespace

krel_leak_check_ignored::krel_leak_check_ignored() {
#if defined(KREL_LEAK_CHECK)
  if (__lsan_disable && __lsan_enable) __lsan_disable();
#endif
}

krel_leak_check_ignored::~krel_leak_check_ignored() {
#if defined(KREL_LEAK_CHECK)
  if (__lsan_disable && __lsan_enable) __lsan_enable();
#endif
}

bool krel_leak_check_built_in() {
#if defined(KREL_LEAK_CHECK)
  return __lsan_do_leak_check != nullptr && !turned_off();
#else
  return false;
#endif
}

void krel_leak_check_at_end() {
#if defined(KREL_LEAK_CHECK)
  if (!krel_leak_check_built_in() || !on_main_thread() || traced()) return;
  // The watchdog's alarm: see the header.
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  __lsan_do_leak_check();
#endif
}

void krel_leak_check_plant_test_leak() {
#if defined(KREL_LEAK_CHECK)
  const char *asked = getenv("VELLMORA_TEST_LEAK");
  if (krel_leak_check_built_in() && asked && strcmp(asked, "1") == 0) plant();
#endif
}
