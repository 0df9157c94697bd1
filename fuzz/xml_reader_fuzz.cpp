// The XML reader on a configuration file as a user's editor or a damaged disk may
// leave it: the header line, then tags read in an order the input itself picks (text,
// number, hexadecimal block, skip or descend), as the configuration loaders do.

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "runtime/tagged_text_file.h"
#include "runtime/xml_reader.h"

namespace {

// What the loaders do with a tag, picked from its text so that the input steers it.
void read_element(krel_xml_reader &reader, const char *tag, int dest_size) {
  size_t length = strlen(tag);
  switch ((length + (unsigned char)tag[0]) % 5) {
    case 0: {
      char text[300];
      int size = dest_size % (int)sizeof(text) + 1;
      if (reader.read_data(text, size)) fuzz_check((int)strlen(text) < size);
      break;
    }
    case 1: {
      int32_t value = 0;
      reader.read_data(&value);
      break;
    }
    case 2: {
      unsigned char bytes[64];
      int count = reader.read_cdata(bytes, dest_size % (int)sizeof(bytes) + 1);
      fuzz_check(count >= 0 && count <= dest_size % (int)sizeof(bytes) + 1);
      break;
    }
    case 3:
      reader.skip_data();
      break;
    default:
      break;  // its children follow as further tags
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_file input(std::string((const char *)data, size));
  char line[200];
  line[0] = 0;
  if (fget_line(input.file, line, sizeof(line)) > 0) {
    krel_xml_file_reader header_check(nullptr);
    header_check.check_xml_header_string(line);
  }
  krel_xml_file_reader reader(input.file);
  char tag[1000];
  // Every call consumes input or ends it, so the loop is bounded by the input's size;
  // a closing tag answers 0 and the loaders then go on with the parent's next tag.
  for (int calls = 0; calls < 10000 && !feof(input.file); calls++) {
    int size = calls % 7 == 0 ? 5 : (int)sizeof(tag);
    if (reader.read_tag(tag, size) == 1) {
      fuzz_check((int)strlen(tag) < size);
      read_element(reader, tag, (int)size + calls);
    }
  }
  char copy[256];
  size_t n = size < sizeof(copy) - 1 ? size : sizeof(copy) - 1;
  memcpy(copy, data, n);
  copy[n] = 0;
  size_t before = strlen(copy);
  krel_xml_reader::compact_string(copy);
  fuzz_check(strlen(copy) <= before);
  return 0;
}
