// A character's settings file as a login loads it: any bytes go through the real loader
// (the top-level loop, the record's elements, the older names, the pop-up list, the
// sanity check). Whatever record came out is saved in the file format and loaded again,
// and that must give the same record: the second save writes the same bytes as the
// first. So every file the client writes reads back, whatever text a file held.

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/character_config.h"
#include "app/config_directory.h"
#include "fuzz/fuzz_support.h"
#include "runtime/file_open.h"
#include "runtime/report.h"
#include "runtime/xml_writer.h"

namespace {

constexpr char name[] = "Fuzz";

// The bytes that the next read-only open answers; the loader opens through krel_fopen,
// so no input touches the disk.
std::string serving;

FILE *serve(const char *path, const char *mode) {
  if (mode[0] != 'r') return fopen(path, mode);
  return serving.empty() ? fopen("/dev/null", "rb") : fmemopen(serving.data(), serving.size(), "rb");
}

class string_writer : public krel_xml_writer {
 public:
  void write_text(const char *text) override { out += text; }
  std::string out;
};

char home[] = "/tmp/vellmora-fuzz-XXXXXX";

void remove_home() {
  std::string directory = std::string(home) + "/.Vellmora";
  rmdir(directory.c_str());
  rmdir(home);
}

// A load needs a chosen configuration directory; nothing is ever written into it.
void set_up_once() {
  static const bool done = [] {
    if (!mkdtemp(home)) abort();
    atexit(remove_home);
    setenv("HOME", home, 1);
    if (!krel_client_set_up_config_directory("Vellmora")) abort();
    krel_set_fopen_hook(serve);
    return true;
  }();
  (void)done;
}

std::string saved(const character_config &record) {
  string_writer writer;
  writer.write_header();
  record.write_config_xml(&writer);
  return writer.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  krel_debug_level = 0;
  set_up_once();
  character_config first;
  serving.assign((const char *)data, size);
  FIXME::fixme_temporary_extract_function(name, &first);
  // Whatever was read, loaded or refused, is what a later save would write.
  if (!character_config_name_is_safe(first.name)) return 0;
  fuzz_check(first.font_size >= 2 && first.font_size <= 150);
  fuzz_check(first.button_font_lsize >= 2 && first.button_font_lsize <= 150);

  serving = saved(first);
  character_config second;
  fuzz_check(FIXME::fixme_temporary_extract_function(first.name, &second) == 1);
  fuzz_check(saved(second) == serving);
  return 0;
}
