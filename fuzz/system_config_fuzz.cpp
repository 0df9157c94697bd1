// The system configuration file as the boot sequence loads it: any bytes go through the
// real loader (header check, the top-level loop, the record's elements). Whatever it
// loaded is then written in the file format and loaded into a fresh record, which must
// come back with the same values: writer and reader agree on everything a record holds.

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/config_directory.h"
#include "app/system_config.h"
#include "fuzz/fuzz_support.h"
#include "runtime/file_open.h"
#include "runtime/xml_writer.h"

namespace {

constexpr char file_name[] = "vellmora.cfg";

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

int load(krel_client_system_config *config, const std::string &bytes) {
  serving = bytes;
  return config->load_system_config_file(file_name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  set_up_once();
  krel_client_system_config first;
  if (!load(&first, std::string((const char *)data, size))) return 0;
  fuzz_check(strlen(first.uuid) > 0 && strlen(first.uuid) < sizeof first.uuid);
  fuzz_check(strlen(first.curr_config) < sizeof first.curr_config);

  string_writer saved;
  saved.write_header();
  first.write_xml_system_config(&saved);
  saved.write_newline();
  krel_client_system_config second;
  fuzz_check(load(&second, saved.out) == 1);
  fuzz_check(strcmp(first.uuid, second.uuid) == 0);
  fuzz_check(first.uuid_create_time == second.uuid_create_time);
  fuzz_check(strcmp(first.curr_config, second.curr_config) == 0);
  fuzz_check(first.system_audio_enable == second.system_audio_enable);
  fuzz_check(first.system_music_enable == second.system_music_enable);
  return 0;
}
