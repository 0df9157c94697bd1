// Sound and music names from the game server, checked before they become paths in the
// sound pack. The invariant the check must keep: a name it accepts, joined under each
// place of the pack and resolved lexically, stays inside that place, and carries no
// control byte or backslash.

#include <string>
#include <vector>

#include "audio/sound_name_check.h"
#include "fuzz/fuzz_support.h"

namespace {

// The path made of base + name + ".ogg" with "." and ".." resolved as the file system
// would (no links), as components; false when ".." climbs above the base.
bool stays_inside(const std::string &name) {
  std::vector<std::string> parts;
  std::string joined = name + ".ogg";
  size_t at = 0;
  while (at <= joined.size()) {
    size_t slash = joined.find('/', at);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(at, slash - at);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  return !parts.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string name(reinterpret_cast<const char *>(data), size);
  name = name.c_str();  // the names reach the check as C strings
  if (!krel_sound_name_is_safe(name.c_str())) return 0;
  fuzz_check(!name.empty() && name[0] != '/');
  fuzz_check(name.size() <= (size_t)krel_sound_name_max_length);
  for (unsigned char c : name) fuzz_check(c >= 0x20 && c != 0x7F && c != '\\');
  fuzz_check(stays_inside(name));
  // Deeper under a sub-directory of the place, the same name stays inside too.
  fuzz_check(stays_inside("sub/" + name));
  return 0;
}
