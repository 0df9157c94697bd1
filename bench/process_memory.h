#pragma once
// Where a process's resident memory goes, from /proc/PID/smaps: each mapping's resident
// size added to the group its name falls in (the heap, other anonymous memory, the
// shared-memory images, fonts, and the libraries by the part of the program that loads
// them), and the largest mappings by name. For the memory figures of the benchmarks
// that run the client as a program.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct process_memory {
  double rss_kib = 0;
  // Of it, the clean pages of mapped files (libraries' code and read-only data, fonts):
  // the kernel shares them with every process that maps the same files and may drop
  // them at any time, reading them again when touched. And of those mapped files, the
  // executable code alone.
  double file_clean_kib = 0;
  double file_code_kib = 0;
  // Per group, in the order of the group table; names from process_memory_group_names.
  std::vector<double> group_kib;
  // Resident KiB per mapping name (the file's base name, or the kind of anonymous
  // memory), largest first.
  std::vector<std::pair<std::string, double>> by_name;
};

// The groups' names, in the order of process_memory::group_kib.
const std::vector<std::string> &process_memory_group_names();

// The breakdown of the process now; rss_kib stays 0 when its smaps cannot be read.
process_memory read_process_memory(pid_t pid);
