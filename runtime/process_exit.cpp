#include "runtime/process_exit.h"

#include <unistd.h>

#include <cstdio>

void krel_exit_process(int status) {
  fflush(nullptr);
  _exit(status);
}
