#include "client/key_set_help.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "runtime/files.h"
#include "runtime/key_directory.h"
#include "runtime/string_buffer.h"

namespace {

// Where the build puts the key tool, beside the program.
constexpr char key_tool_beside_program[] = "tools/vellmora-keytool";
// The same in a Release build, named from the top of the source tree.
constexpr char key_tool_in_release_build[] = "build/release/tools/vellmora-keytool";

void append_absolute_key_directory(krel_string_buffer *out) {
  krel_string_buffer directory;
  krel_key_directory(&directory);
  char here[PATH_MAX];
  if (directory.text()[0] != '/' && krel_getcwd(here, (int)sizeof here)) {
    out->append(here);
    if (strcmp(directory.text(), ".") == 0) return;
    out->append_char('/');
  }
  out->append(directory.text());
}

// The key tool beside the running program, when it is there: 1 with its path in out.
int append_key_tool_beside_program(krel_string_buffer *out) {
  char program[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return 0;
  program[length] = 0;
  char *slash = strrchr(program, '/');
  if (!slash) return 0;
  slash[1] = 0;
  krel_string_buffer tool;
  tool.append(program);
  tool.append(key_tool_beside_program);
  if (tool.is_full() || access(tool.text(), X_OK) != 0) return 0;
  out->append(tool.text());
  return 1;
}

}  // namespace

void krel_append_key_set_help(krel_string_buffer *out) {
  if (!out) return;
  krel_string_buffer directory;
  append_absolute_key_directory(&directory);
  out->append("\nThe client looked for its key set in ");
  out->append(directory.text());
  out->append(" (VELLMORA_KEY_DIR names another directory).");
  out->append("\nscripts/run makes a development set there when it holds none; or make one with the key tool:");
  out->append("\n    ");
  if (!append_key_tool_beside_program(out)) out->append(key_tool_in_release_build);
  out->append(" ");
  out->append(directory.text());
  // A new set alone does not let the client in: a server that started with another set
  // refuses it, and the client then distrusts the server's certificate.
  out->append("\nThe client and the game server must use the same set: scripts/run starts its local test server");
  out->append(" with this directory's set, so run scripts/run again after making one (a server that is already");
  out->append(" running keeps the set it started with).");
}
