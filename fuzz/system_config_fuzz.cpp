// The system configuration file as the boot sequence loads it: any bytes go through the
// real loader (header check, the top-level loop, the record's elements). Whatever it
// loaded is then written in the file format and loaded into a fresh record, which must
// come back with the same values: writer and reader agree on everything a record holds.

#include <cstring>
#include <string>

#include "app/system_config.h"
#include "fuzz/config_file_fuzz.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr char file_name[] = "vellmora.cfg";

int load(krel_client_system_config *config, const std::string &bytes) {
  config_fuzz_serving = bytes;
  return config->load_system_config_file(file_name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  config_fuzz_set_up_once();
  krel_client_system_config first;
  if (!load(&first, std::string((const char *)data, size))) return 0;
  fuzz_check(strlen(first.uuid) > 0 && strlen(first.uuid) < sizeof first.uuid);
  fuzz_check(strlen(first.curr_config) < sizeof first.curr_config);

  config_fuzz_string_writer saved;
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
