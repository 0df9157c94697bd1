// Differential: whatever the writer writes, the reader gives back byte for byte as far
// as the destination holds it. The input supplies element names, texts (anything but
// 0), numbers and hexadecimal blocks, and the destination sizes they are read into.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/xml_reader.h"
#include "runtime/xml_writer.h"

namespace {

class string_writer : public krel_xml_writer {
 public:
  void write_text(const char *text) override { out += text; }
  std::string out;
};

class string_reader : public krel_xml_reader {
 public:
  explicit string_reader(const std::string &text) : input(text) {}
  int read_char() override { return at < input.size() ? (unsigned char)input[at++] : -1; }
  const std::string &input;
  size_t at = 0;
};

struct value {
  int kind;  // 0 text, 1 number, 2 hexadecimal block
  std::string name;
  std::string text;
  int32_t number;
  int dest_size;
};

// A name that reads back as itself: not empty (the loaders never write one), no
// leading "/" (a closing tag), short enough for the tag stack and the tag buffer.
std::string element_name(fuzz_input &in) {
  std::string name = in.take_text(60);
  if (name.empty() || name[0] == '/') name = "v" + name;
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  std::vector<value> values;
  while (!in.empty() && values.size() < 64) {
    value v;
    v.kind = in.take_int(0, 2);
    v.dest_size = in.take_int(1, 600);
    v.name = element_name(in);
    v.text = in.take_text(500);
    v.number = (int32_t)((uint32_t)in.take_byte() << 24 | (uint32_t)in.take_byte() << 16 | in.take_byte() << 8 |
                         in.take_byte());
    values.push_back(v);
  }

  string_writer w;
  w.write_header();
  w.write_tag("settings", 1, nullptr);
  for (const value &v : values) {
    w.write_tag(v.name.c_str(), 0, nullptr);
    if (v.kind == 0) {
      w.write_string(v.text.c_str());
    } else if (v.kind == 1) {
      w.write_string(std::to_string(v.number).c_str());
    } else {
      w.write_cdata(v.text.data(), (int)v.text.size());
    }
    w.end_tag(v.name.c_str(), 0);
  }
  w.end_tag("settings", 1);
  w.write_newline();

  std::string header = w.out.substr(0, w.out.find('\n'));
  string_reader r(w.out);
  fuzz_check(r.check_xml_header_string(header.c_str()) == 1);
  r.at = header.size() + 1;
  char tag[1000];
  fuzz_check(r.read_tag(tag, sizeof(tag)) == 1 && strcmp(tag, "settings") == 0);
  for (const value &v : values) {
    fuzz_check(r.read_tag(tag, sizeof(tag)) == 1);
    fuzz_check(v.name == tag);
    if (v.kind == 0) {
      std::vector<char> text(v.dest_size);
      fuzz_check(r.read_data(text.data(), v.dest_size) == 1);
      fuzz_check(v.text.substr(0, v.dest_size - 1) == text.data());
    } else if (v.kind == 1) {
      int32_t number = ~v.number;
      fuzz_check(r.read_data(&number) == 1);
      fuzz_check(number == v.number);
    } else {
      std::vector<unsigned char> bytes(v.dest_size);
      int expected = (int)v.text.size() < v.dest_size ? (int)v.text.size() : v.dest_size;
      fuzz_check(r.read_cdata(bytes.data(), v.dest_size) == expected);
      fuzz_check(memcmp(bytes.data(), v.text.data(), expected) == 0);
    }
    fuzz_check(r.stack.depth == 1);
  }
  fuzz_check(r.read_tag(tag, sizeof(tag)) == 0);
  fuzz_check(r.stack.is_empty());
  return 0;
}
