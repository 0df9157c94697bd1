// A character's settings file as a login loads it: any bytes go through the real loader
// (the top-level loop, the record's elements, the older names, the pop-up list, the
// sanity check). Whatever record came out is saved in the file format and loaded again,
// and that must give the same record: the second save writes the same bytes as the
// first. So every file the client writes reads back, whatever text a file held.

#include <cstring>
#include <string>

#include "app/character_config.h"
#include "fuzz/config_file_fuzz.h"
#include "fuzz/fuzz_support.h"
#include "runtime/report.h"

namespace {

constexpr char name[] = "Fuzz";

std::string saved(const character_config &record) {
  config_fuzz_string_writer writer;
  writer.write_header();
  record.write_config_xml(&writer);
  return writer.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  krel_debug_level = 0;
  config_fuzz_set_up_once();
  character_config first;
  config_fuzz_serving.assign((const char *)data, size);
  FIXME::fixme_temporary_extract_function(name, &first);
  // Whatever was read, loaded or refused, is what a later save would write.
  if (!character_config_name_is_safe(first.name)) return 0;
  fuzz_check(first.font_size >= 2 && first.font_size <= 150);
  fuzz_check(first.button_font_lsize >= 2 && first.button_font_lsize <= 150);

  config_fuzz_serving = saved(first);
  character_config second;
  fuzz_check(FIXME::fixme_temporary_extract_function(first.name, &second) == 1);
  fuzz_check(saved(second) == config_fuzz_serving);
  return 0;
}
