/*
 * Returns the finished key set if one exists for this build of the tool, and otherwise runs the
 * tool and publishes the result by renaming it.
 */
#include "support/shared_key_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "runtime/key_directory.h"
#include "support/run_program.h"
#include "support/test_output.h"

std::string shared_key_set() {
  struct stat tool;
  if (stat(VELLMORA_KEY_TOOL, &tool) != 0) return "";
  std::string tool_path = VELLMORA_KEY_TOOL;
  std::string directory = test_output_directory();
  std::error_code ignored;
  if (directory.empty())
    directory = tool_path.substr(0, tool_path.rfind('/'));
  else
    std::filesystem::create_directories(directory, ignored);
  // A rebuilt tool has a new modification time and so gets a new set: a time of 1700000000 gives
  // rpc_test_keys_1700000000.
  std::string set = directory + "/rpc_test_keys_" + std::to_string(tool.st_mtime);
  struct stat existing;
  if (stat((set + "/" + krel_key_file_server_pass).c_str(), &existing) == 0) return set;
  // The process id keeps programs that make a set at the same moment out of each other's
  // directory.
  std::string making = set + ".making." + std::to_string(getpid());
  program_result made = run_program({VELLMORA_KEY_TOOL, making});
  if (made.status != 0) return "";
  if (rename(making.c_str(), set.c_str()) != 0) {
    // Another test program got there first: use its set.
    run_program({"rm", "-rf", making});
  }
  return set;
}
