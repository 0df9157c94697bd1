#pragma once
// Streaming reader of the XML subset of the configuration files: elements with text or
// child elements, the entities "&lt;", "&gt;" and "&amp;", and hexadecimal CDATA
// blocks. The caller pulls tags one at a time and decides for each whether to read its
// text or number or to skip it. Reports go to facility 105 (xml).
//
// Texts and tags may hold every byte the writer writes (anything but 0), so a value
// with a tab or a Latin-1 letter reads back as it was saved. A value that still fails to
// read costs only itself: its closing tag is consumed and reading goes on.

#include <cstdint>
#include <cstdio>

#include "runtime/xml_tag_stack.h"

class krel_xml_reader {
 public:
  krel_xml_reader() = default;
  krel_xml_reader(const krel_xml_reader &) = delete;
  krel_xml_reader &operator=(const krel_xml_reader &) = delete;

  // The next character as 0 to 255, or -1 at the end of the input.
  virtual int read_char() = 0;
  virtual ~krel_xml_reader() = default;

  // Checks the header line (read by the caller before building the reader): "<?xml"
  // with a version and an encoding attribute, in either order. 1 when well-formed.
  int check_xml_header_string(const char *line);
  // Reads the next tag into dest. 1 for an opening tag (pushed); 0 for a closing tag
  // (popped and matched), at the end of the input and on failure.
  int read_tag(char *dest, int dest_size);
  // Reads the text of the element just opened (entities decoded, then cut at
  // dest_size - 1 characters) and consumes its closing tag. 1 on success.
  int read_data(char *dest, int dest_size);
  // Reads the text as a decimal integer into dest and consumes the closing tag. 1 on
  // success; dest keeps its value otherwise.
  int read_data(int32_t *dest);
  // Reads a hexadecimal block into dest and skips the rest of the element. Returns the
  // number of bytes stored.
  int read_cdata(unsigned char *dest, int dest_size);
  // Skips the rest of the element whose opening tag was read last, nested elements
  // included, and consumes its closing tag.
  void skip_data();

  // Building blocks.
  // Skips characters up to the next "<" (consumed); 1 when found, 0 at the end.
  int skip_chunk();
  // Reads characters up to the next "<" or ">" (consumed) into dest, decoding the
  // entities before the text is cut to dest; 1 on success.
  int read_block(char *dest, int dest_size, int is_tag);
  // Pops the innermost tag and matches it against closing_tag ("/name").
  void pop_stack_entry(const char *closing_tag);
  // Decodes the three entities in place; any other "&" stays and is reported.
  static void compact_string(char *text);

  krel_xml_tag_stack stack;

 private:
  int next_char();
  // Skips characters up to the next "<" (consumed), reporting each stray ">" when
  // report_closing is set; 1 when found, 0 at the end.
  int skip_past_open_bracket(int report_closing);
  void read_closing_tag(int size);

  // Set once read_char has answered -1.
  int end_seen = 0;
};

// A reader on an open FILE that the caller owns and closes.
class krel_xml_file_reader : public krel_xml_reader {
 public:
  explicit krel_xml_file_reader(FILE *file);
  ~krel_xml_file_reader() override;
  int read_char() override;

  FILE *file;
};
