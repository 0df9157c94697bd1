#include "bench/process_memory.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

struct memory_group {
  const char *name;
  // A mapping belongs to the first group one of whose fragments its name contains.
  std::vector<const char *> fragments;
};

// "[anon]" stands for mappings without a name; the program's own file is "vellmora".
const memory_group groups[] = {
    {"heap", {"[heap]"}},
    {"anonymous", {"[anon", "[stack"}},
    {"shm_images", {"SYSV"}},
    {"fonts", {".ttf", ".otf", ".pcf", ".cache-"}},
    {"program", {"vellmora"}},
    {"wx", {"libwx_"}},
    {"gtk_gdk", {"libgtk-", "libgdk-", "libatk", "libatspi"}},
    {"glib", {"libglib", "libgio", "libgobject", "libgmodule"}},
    {"drawing_text",
     {"libcairo", "libpango", "libharfbuzz", "libpixman", "libfreetype", "libfontconfig", "libfribidi", "libgraphite",
      "libthai", "libdatrie"}},
    {"x11", {"libX", "libxcb", "libxkb", "libICE", "libSM"}},
    {"gl", {"libGL", "libOpenGL", "libEGL", "libglapi", "libepoxy", "libdrm", "libgbm"}},
    {"tls", {"libssl", "libcrypto"}},
    {"audio", {"libportaudio", "libasound", "libjack", "libdb-", "libvorbis", "libogg", "__db", "jack"}},
    {"c_cxx_runtime", {"libc.so", "libm.so", "libstdc++", "libgcc_s", "ld-linux", "LC_", "locale"}},
    {"other_files", {"/"}},
};

// A mapping's header line begins with its address range ("start-end"); the field
// lines with a name and a colon.
bool is_header(const std::string &line) {
  const std::string range = line.substr(0, line.find(' '));
  return range.find('-') != std::string::npos && range.find_first_not_of("0123456789abcdef-") == std::string::npos;
}

std::string mapping_name(const std::string &header) {
  // Address range, permissions, offset, device, inode, then the name (may hold spaces).
  size_t at = 0;
  for (int field = 0; field < 5; field++) {
    at = header.find(' ', at);
    if (at == std::string::npos) return "[anon]";
    at = header.find_first_not_of(' ', at);
    if (at == std::string::npos) return "[anon]";
  }
  return header.substr(at);
}

std::string short_name(const std::string &name) {
  if (name[0] != '/') return name;
  if (name.find("/SYSV") == 0) return "SYSV shared memory";
  return name.substr(name.rfind('/') + 1);
}

// A file on disk, not a shared-memory segment or a memory file.
bool is_file(const std::string &name) {
  return name[0] == '/' && name.find("/SYSV") != 0 && name.find("/memfd:") != 0;
}

// The permissions field ("r-xp") follows the address range.
bool is_executable(const std::string &header) {
  const size_t at = header.find(' ');
  return at != std::string::npos && at + 3 < header.size() && header[at + 3] == 'x';
}

double kib_of(const std::string &line) {
  return atof(line.c_str() + line.find(':') + 1);
}

size_t group_of(const std::string &name) {
  const size_t count = sizeof groups / sizeof groups[0];
  for (size_t i = 0; i < count; i++)
    for (const char *fragment : groups[i].fragments)
      if (name.find(fragment) != std::string::npos) return i;
  return count - 1;
}

}  // namespace

const std::vector<std::string> &process_memory_group_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const memory_group &group : groups) all.push_back(group.name);
    return all;
  }();
  return names;
}

process_memory read_process_memory(pid_t pid) {
  process_memory memory;
  memory.group_kib.assign(process_memory_group_names().size(), 0);
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, double> by_name;
  std::string line;
  std::string name;
  bool file = false;
  bool code = false;
  while (std::getline(smaps, line)) {
    if (is_header(line)) {
      name = mapping_name(line);
      file = is_file(name);
      code = file && is_executable(line);
      continue;
    }
    if (file && (line.rfind("Shared_Clean:", 0) == 0 || line.rfind("Private_Clean:", 0) == 0))
      memory.file_clean_kib += kib_of(line);
    if (line.rfind("Rss:", 0) != 0) continue;
    const double kib = kib_of(line);
    if (code) memory.file_code_kib += kib;
    memory.rss_kib += kib;
    memory.group_kib[group_of(name)] += kib;
    by_name[short_name(name)] += kib;
  }
  memory.by_name.assign(by_name.begin(), by_name.end());
  std::sort(memory.by_name.begin(), memory.by_name.end(),
            [](const auto &a, const auto &b) { return a.second > b.second; });
  return memory;
}
