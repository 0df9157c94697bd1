/*
 * Turns calls for tags, texts and byte blocks into XML and sends all of it through the virtual
 * write_text, which the file writer passes to fputs. write_tag pushes the name and raises depth,
 * and end_tag undoes both, so calls must nest as the elements do. The stack supplies the closing
 * names, while depth sets the indentation.
 */
#include "runtime/xml_writer.h"

#include <cstring>

#include "runtime/report.h"

namespace {

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_xml);
}

const char *entity_of(char c) {
  switch (c) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    default:
      return nullptr;
  }
}

}  // namespace

void krel_xml_writer::write_escaped(const char *text) {
  // Plain runs go out in pieces rather than byte by byte; the output is the same.
  char run[256];
  int n = 0;
  for (const char *p = text; *p; p++) {
    const char *entity = entity_of(*p);
    if (!entity) {
      run[n++] = *p;
      // One byte of run is kept for the terminator, so a run is flushed at 255 characters. An
      // entity flushes it too, before being written itself: "a<b" goes out as "a", "&lt;" and,
      // after the loop, "b".
      if (n < (int)sizeof(run) - 1) continue;
    }
    run[n] = 0;
    if (n) write_text(run);
    n = 0;
    if (entity) write_text(entity);
  }
  run[n] = 0;
  if (n) write_text(run);
}

void krel_xml_writer::write_header() {
  // check_xml_header_string in the reader accepts a header only when it has both attributes.
  write_text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
}

void krel_xml_writer::write_indent() {
  for (int i = 0; i < depth; i++) write_text("  ");
}

void krel_xml_writer::write_newline() {
  write_text("\n");
}

// The indented opening "<name attributes" of a tag, without its closing bracket.
void krel_xml_writer::write_open_tag(const char *name, const char *attributes) {
  write_indent();
  write_text("<");
  write_escaped(name);
  if (attributes) {
    write_text(" ");
    write_text(attributes);
  }
}

void krel_xml_writer::write_tag(const char *name, int has_children, const char *attributes) {
  if (!name) {
    report("Error in krel_xml_writer::write_tag(), NULL tag.\n", krel_log_sanity);
    return;
  }
  write_open_tag(name, attributes);
  // An element with text gets no newline here, because the reader would take it as part of the
  // value.
  write_text(has_children ? ">\n" : ">");
  stack.push(name);
  depth++;
}

void krel_xml_writer::write_string(const char *text) {
  if (!text) {
    report("Error in krel_xml_writer::write_string(), NULL data.\n", krel_log_sanity);
    return;
  }
  write_escaped(text);
}

void krel_xml_writer::end_tag(const char *expected, int indent) {
  // Lowered before indenting, so the closing tag lines up with its opening: one opened at depth 1
  // raises it to 2, and both tags get two blanks.
  if (depth > 0) depth--;
  if (indent && depth > 0) write_indent();
  if (stack.is_empty()) {
    report("Error in krel_xml_writer::end_tag(), tag stack empty.\n", krel_log_sanity);
    write_text("</_BOGUS_ENDING_TAG_>\n");
    return;
  }
  if (expected && strcmp(expected, stack.top_tag()) != 0)
    report("Warning in krel_xml_writer::end_tag(), tried to close wrong tag.\n", krel_log_perr);
  write_text("</");
  write_escaped(stack.top_tag());
  write_text(">\n");
  stack.pop();
}

void krel_xml_writer::write_empty_tag(const char *name, const char *attributes) {
  if (!name) {
    report("Error in krel_xml_writer::write_empty_tag(), NULL tag.\n", krel_log_sanity);
    return;
  }
  write_open_tag(name, attributes);
  write_text(" />\n");
}

void krel_xml_writer::write_cdata(const void *bytes, int count) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char *p = (const unsigned char *)bytes;
  // A null pointer gives an empty block, whatever the count.
  if (!p) count = 0;
  write_text("<![CDATA[\n");
  // Room for 64 digits, the newline and the terminator.
  char line[32 * 2 + 2];
  for (int done = 0; done < count;) {
    int n = 0;
    for (int i = 0; i < 32 && done < count; i++, done++) {
      // High half first, as read_cdata joins them: the byte 0xa7 becomes "a7". The reader skips
      // the newlines between rows, since they are not hexadecimal digits.
      line[n++] = digits[p[done] >> 4];
      line[n++] = digits[p[done] & 15];
    }
    line[n++] = '\n';
    line[n] = 0;
    write_text(line);
  }
  write_text("]]>\n");
}

krel_xml_file_writer::krel_xml_file_writer(FILE *f) : file(f) {
  if (!file) report("Error in krel_xml_file_writer::krel_xml_file_writer(), NULL file handle.\n", krel_log_hardfail);
}

krel_xml_file_writer::~krel_xml_file_writer() {
  file = nullptr;
}

void krel_xml_file_writer::write_text(const char *text) {
  // With a null file, which the constructor has reported, the output is dropped.
  if (file && text) fputs(text, file);
}
