#include "runtime/process_exit.h"

#include <unistd.h>

#include <cstdio>

#include "runtime/log_summary.h"

void krel_exit_process(int status) {
  krel_log_summary_flush();
  fflush(nullptr);
  _exit(status);
}
