/*
 * Parses the command line, then has the key set written into a directory aside and moved into
 * place only when every file succeeded. Bad usage exits with 2, a failed run with 1.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/report.h"
#include "tools/key_tool/key_tool.h"

namespace {

const char usage[] = "usage: vellmora-keytool [--force] DIRECTORY\n";

// The library's failures go to standard error; its information stays quiet.
int report_to_stderr(const char *text, uint32_t level, int32_t) {
  if (level & (krel_log_info | krel_log_debug)) return 0;
  fprintf(stderr, "vellmora-keytool: %s\n", text ? text : "(null)");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool force = false;
  const char *directory = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--force") == 0) {
      force = true;
    } else if (argv[i][0] != '-' && !directory) {
      // A second directory, like an unknown option, falls through to the usage message.
      directory = argv[i];
    } else {
      fputs(usage, stderr);
      return 2;
    }
  }
  if (!directory || !*directory) {
    fputs(usage, stderr);
    return 2;
  }
  krel_set_notify_hook(report_to_stderr);
  key_set_target target;
  if (!begin_key_set(directory, force, &target)) return 1;
  // The chain stops at the first failure, and the partly filled directory aside is then removed.
  if (!make_rpc_keys(target.aside) || !make_tls_files(target.aside) || !put_key_set_in_place(&target)) {
    abandon_key_set(&target);
    return 1;
  }
  printf("Development key set written to %s\n", directory);
  return 0;
}
