#pragma once
// Writer of the XML subset of the configuration files (see xml_reader.h). Names and
// texts are escaped ("<", ">" and "&" become entities); every other byte is written
// unchanged, and the header declares ISO-8859-1. Two blanks indent each open element.
// Reports go to facility 105 (xml).

#include <cstdint>
#include <cstdio>

#include "runtime/xml_tag_stack.h"

class krel_xml_writer {
 public:
  krel_xml_writer() = default;
  krel_xml_writer(const krel_xml_writer &) = delete;
  krel_xml_writer &operator=(const krel_xml_writer &) = delete;

  // Writes text unchanged.
  virtual void write_text(const char *text) = 0;
  virtual ~krel_xml_writer() = default;

  void write_header();
  // An opening tag, on a line of its own when the element has children; pushes the
  // name. attributes (or null) are written unchanged after a blank.
  void write_tag(const char *name, int has_children, const char *attributes);
  // The escaped text.
  void write_string(const char *text);
  // Closes the innermost open element (the stacked name is written, whatever expected
  // says; a difference is reported), indented when indent is set.
  void end_tag(const char *expected, int indent);
  // An element without content; the stack stays as it is.
  void write_empty_tag(const char *name, const char *attributes);
  // A hexadecimal block: two lower-case digits per byte, 32 bytes a line.
  void write_cdata(const void *bytes, int count);
  void write_indent();
  void write_newline();

  int32_t depth = 0;
  krel_xml_tag_stack stack;

 private:
  void write_open_tag(const char *name, const char *attributes);
  void write_escaped(const char *text);
};

// A writer on an open FILE that the caller owns and closes. A failed write shows in the
// FILE's error flag (ferror), which the caller checks before keeping the file.
class krel_xml_file_writer : public krel_xml_writer {
 public:
  explicit krel_xml_file_writer(FILE *file);
  ~krel_xml_file_writer() override;
  void write_text(const char *text) override;

  FILE *file;
};
