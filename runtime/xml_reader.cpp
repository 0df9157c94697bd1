#include "runtime/xml_reader.h"

#include <cstring>

#include "runtime/number_parse.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"

namespace {

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_xml);
}

// A destination that cannot hold a result: "Error in krel_xml_reader::" + function +
// ", NULL dest?" or ", dest is too small?" (sanity).
bool dest_is_usable(const void *dest, int dest_size, const char *function) {
  const char *problem = !dest ? "NULL dest?" : dest_size < 1 ? "dest is too small?" : nullptr;
  if (!problem) return true;
  krel_string_buffer text;
  text.append("Error in krel_xml_reader::");
  text.append(function);
  text.append(", ");
  text.append(problem);
  report(text.data, krel_log_sanity);
  return false;
}

void report_header(const char *what) {
  krel_string_buffer text;
  text.append("Warning in krel_xml_reader::check_xml_header_string(), ");
  text.append(what);
  report(text.data, krel_log_pwarn);
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

const char *skip_blanks(const char *p) {
  while (is_blank(*p)) p++;
  return p;
}

// "'name' tag found, but no " + what + name + after.
void report_missing(const char *name, const char *what, const char *after) {
  krel_string_buffer text;
  text.append("'");
  text.append(name);
  text.append("' tag found, but no ");
  text.append(what);
  text.append(name);
  text.append(after);
  report_header(text.data);
}

// One attribute of the header, "name = \"value\"" with p after the name. Returns the
// position after the closing quote, or null after reporting what was missing.
const char *read_header_value(const char *p, const char *name) {
  p = skip_blanks(p);
  if (*p != '=') {
    report_missing(name, "", ".");
    return nullptr;
  }
  p = skip_blanks(p + 1);
  if (*p != '"') {
    report_missing(name, "opening ", " quote.");
    return nullptr;
  }
  const char *close = strchr(p + 1, '"');
  if (!close) {
    report_missing(name, "closing ", " quote.");
    return nullptr;
  }
  return close + 1;
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Stores text in dest when it is a decimal integer; 0 (reported) when it is not, dest
// keeping its value.
int parse_number(const char *text, int32_t *dest) {
  int32_t value;
  if (parse_int_arg(text, &value)) {
    *dest = value;
    return 1;
  }
  krel_string_buffer message;
  message.append("Warning in krel_xml_reader::read_data(int) - got non-number'");
  message.append(text);
  message.append("'.");
  report(message.data, krel_log_perr);
  return 0;
}

struct entity {
  const char *text;
  int length;
  char value;
};
const entity entities[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}};

// Decodes the entities of a text fed one character at a time, so that a text can be cut
// to its destination after decoding without holding all of it: a value that fits once
// decoded must not be cut inside one of its escapes. emit(c, unknown) receives each
// decoded character; unknown marks an "&" that starts no entity and stays literal.
class entity_decoder {
 public:
  template <typename emit_fn>
  void feed(char c, emit_fn &emit) {
    if (held == 0 && c != '&') {
      emit(c, false);
      return;
    }
    pending[held++] = c;
    settle(emit);
  }

  // The end of the text: an escape still open was a literal "&" and what followed it.
  template <typename emit_fn>
  void finish(emit_fn &emit) {
    while (held) release_literal(emit);
  }

 private:
  // A complete entity is emitted, a prefix of one waits for more; anything else makes
  // the "&" literal.
  template <typename emit_fn>
  void settle(emit_fn &emit) {
    for (const entity &e : entities) {
      if (held > e.length || memcmp(pending, e.text, held) != 0) continue;
      if (held == e.length) {
        emit(e.value, false);
        held = 0;
      }
      return;
    }
    release_literal(emit);
  }

  // Emits the held "&" as it is and feeds the characters after it again, since one of
  // them may start the next escape.
  template <typename emit_fn>
  void release_literal(emit_fn &emit) {
    char rest[sizeof(pending)];
    int count = held - 1;
    memcpy(rest, pending + 1, count);
    held = 0;
    emit('&', true);
    for (int i = 0; i < count; i++) feed(rest[i], emit);
  }

  // The longest entity; a longer run cannot stay a prefix of one.
  char pending[5];
  int held = 0;
};

void report_unknown_entity() {
  report("Warning in krel_xml_reader::compact_string(), unknown '&' conversion found?", krel_log_perr);
}

}  // namespace

int krel_xml_reader::next_char() {
  int c = read_char();
  if (c < 0) end_seen = 1;
  return c;
}

int krel_xml_reader::check_xml_header_string(const char *line) {
  if (!word_equal(line, "<?xml")) {
    report_header("missing opening '<?xml' tag.");
    return 0;
  }
  int have_version = 0;
  int have_encoding = 0;
  const char *p = next_arg(line);
  while (p && *p) {
    if (strncmp(p, "version", 7) == 0) {
      p = read_header_value(p + 7, "version");
      have_version = 1;
    } else if (strncmp(p, "encoding", 8) == 0) {
      p = read_header_value(p + 8, "encoding");
      have_encoding = 1;
    } else {
      report_header("unknown tag found.");
      return 0;
    }
    if (!p) return 0;
    p = skip_blanks(p);
    if (strncmp(p, "?>", 2) == 0) break;
  }
  if (have_version && have_encoding) return 1;
  if (have_version) {
    report_header("didn't get encoding.");
  } else if (have_encoding) {
    report_header("didn't get version.");
  } else {
    report_header("didn't get either version or encoding.");
  }
  return 0;
}

int krel_xml_reader::read_block(char *dest, int dest_size, int is_tag) {
  if (!dest_is_usable(dest, dest_size, "read_block()")) return 0;
  int stored = 0;
  int refused = 0;
  // Only what is stored counts: the rest of a text that was cut is dropped unseen.
  auto store = [&](char c, bool unknown) {
    if (stored >= dest_size - 1) return;
    if (unknown) report_unknown_entity();
    // The writer writes every byte of a value unchanged except 0, which no C text
    // holds; a 0 here means the file was damaged.
    refused += c == 0 ? 1 : 0;
    dest[stored++] = c;
  };
  entity_decoder decoder;
  for (;;) {
    int c = next_char();
    if (c < 0) {
      decoder.finish(store);
      dest[stored] = 0;
      report("Warning in krel_xml_reader::read_block(), file corruption - got EOF before trailing bracket.",
             krel_log_pwarn);
      return 0;
    }
    if (c == '<' || c == '>') {
      if (is_tag && c == '<')
        report("Warning in krel_xml_reader::read_block(), got second open bracket?", krel_log_pwarn);
      if (!is_tag && c == '>')
        report("Warning in krel_xml_reader::read_block(), got second closing bracket?", krel_log_pwarn);
      break;
    }
    decoder.feed((char)c, store);
  }
  decoder.finish(store);
  dest[stored] = 0;
  return refused ? 0 : 1;
}

void krel_xml_reader::compact_string(char *text) {
  if (!text) return;
  // The decoder never emits more characters than it has been fed, so the text can be
  // rewritten in place.
  char *out = text;
  auto store = [&out](char c, bool unknown) {
    if (unknown) report_unknown_entity();
    *out++ = c;
  };
  entity_decoder decoder;
  for (const char *in = text; *in; in++) decoder.feed(*in, store);
  decoder.finish(store);
  *out = 0;
}

void krel_xml_reader::pop_stack_entry(const char *closing_tag) {
  const char *name = closing_tag ? closing_tag : "";
  if (name[0] == '/') {
    name++;
  } else {
    krel_string_buffer text;
    text.append("Warning in krel_xml_reader::pop_stack_entry() - got bad closing tag '");
    text.append(name);
    text.append("'?");
    report(text.data, krel_log_perr);
  }
  if (stack.is_empty()) {
    // More closing than opening tags: nothing to match, and nothing to lose.
    krel_string_buffer text;
    text.append("Warning in krel_xml_reader::pop_stack_entry() - got closing tag '");
    text.append(name);
    text.append("' with no open tag.");
    report(text.data, krel_log_perr);
    return;
  }
  if (strcmp(stack.top_tag(), name) != 0) {
    krel_string_buffer text;
    text.append("Warning in krel_xml_reader::pop_stack_entry() - popped tag '");
    text.append(name);
    text.append("' did not match expected tag '");
    text.append(stack.top_tag());
    text.append("'.");
    report(text.data, krel_log_perr);
  }
  stack.pop();
}

int krel_xml_reader::read_tag(char *dest, int dest_size) {
  if (!dest_is_usable(dest, dest_size, "read_tag()")) return 0;
  if (!skip_past_open_bracket(0) || !read_block(dest, dest_size, 1)) return 0;
  if (dest[0] != '/') return stack.push(dest);
  pop_stack_entry(dest);
  return 0;
}

// Even a value that failed is closed, so that the next value starts where it should; a
// file that already ended has nothing left to close.
void krel_xml_reader::read_closing_tag(int size) {
  if (end_seen) return;
  char tag[1000];
  if (size > (int)sizeof(tag)) size = (int)sizeof(tag);
  read_block(tag, size, 1);
  if (!end_seen) pop_stack_entry(tag);
}

int krel_xml_reader::read_data(char *dest, int dest_size) {
  if (!dest_is_usable(dest, dest_size, "read_data(char[])")) return 0;
  int ok = read_block(dest, dest_size, 0);
  read_closing_tag(1000);
  return ok;
}

int krel_xml_reader::read_data(int32_t *dest) {
  if (!dest_is_usable(dest, 1, "read_data(int)")) return 0;
  char text[100];
  int ok = read_block(text, sizeof(text), 0) && parse_number(text, dest);
  read_closing_tag(100);
  return ok;
}

int krel_xml_reader::skip_past_open_bracket(int report_closing) {
  for (;;) {
    int c = next_char();
    if (c < 0) return 0;
    if (c == '<') return 1;
    if (c == '>' && report_closing)
      report("Warning in krel_xml_reader::skip_chunk(), got closing bracket?", krel_log_pwarn);
  }
}

int krel_xml_reader::skip_chunk() {
  return skip_past_open_bracket(1);
}

void krel_xml_reader::skip_data() {
  if (stack.is_empty()) {
    report("Error in krel_xml_reader::skip_data() - you must read at least the opening tag before skipping data.",
           krel_log_sanity);
    return;
  }
  // The marked node stays allocated until it is popped, so no other node can share its
  // address meanwhile.
  const krel_xml_tag_node *marked = stack.top;
  char tag[999];
  for (;;) {
    if (!skip_chunk()) {
      report("Warning in krel_xml_reader::skip_data() - unable to read chunk?", krel_log_pwarn);
      return;
    }
    if (!read_block(tag, sizeof(tag), 1)) {
      report("Warning in krel_xml_reader::skip_data() - unable to read block?", krel_log_pwarn);
      return;
    }
    if (tag[0] == '!') continue;
    if (tag[0] != '/') {
      // Nesting too deep (reported) ends the skip like a damaged block.
      if (!stack.push(tag)) return;
      continue;
    }
    bool done = stack.top == marked;
    pop_stack_entry(tag);
    if (done) return;
  }
}

int krel_xml_reader::read_cdata(unsigned char *dest, int dest_size) {
  if (!dest_is_usable(dest, dest_size, "read_cdata()") || !skip_past_open_bracket(0)) return 0;
  char header[8];
  int got = 0;
  for (int c; got < (int)sizeof(header) && (c = next_char()) >= 0;) header[got++] = (char)c;
  if (got < (int)sizeof(header) || memcmp(header, "![CDATA[", 8) != 0) {
    report("Warning in krel_xml_reader::read_cdata(), did not get ![CDATA[ header.", krel_log_perr);
    return 0;
  }
  int count = 0;
  int high = -1;
  while (count < dest_size) {
    int c = next_char();
    if (c < 0) return 0;
    if (c == '<' || c == '>') break;
    int v = hex_value(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
      continue;
    }
    dest[count++] = (unsigned char)(high << 4 | v);
    high = -1;
  }
  skip_data();
  return count;
}

krel_xml_file_reader::krel_xml_file_reader(FILE *f) : file(f) {
  if (!file) report("Error in krel_xml_file_reader::krel_xml_file_reader(), NULL file handle.", krel_log_hardfail);
}

krel_xml_file_reader::~krel_xml_file_reader() {
  file = nullptr;
}

int krel_xml_file_reader::read_char() {
  return file ? getc(file) : -1;
}
