/*
 * Reads and writes text files built from a header, a version line, "#" tags, number blocks and
 * delimited texts. All readers continue from the FILE's current position, so calls must follow the
 * order in which the file was written. Text readers return the stored length plus 1, which keeps
 * an empty value (1) apart from no value (0). Number blocks pass through char_source and
 * read_block, shared by file and in-memory input. The list functions combine these parts: a tag
 * selects the reader for what follows it, and the writers produce the delimiters those readers
 * consume.
 */
#include "runtime/tagged_text_file.h"

#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "runtime/c_locale.h"
#include "runtime/extra_desc.h"
#include "runtime/file_open.h"
#include "runtime/number_parse.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"

namespace {

constexpr int header_line_size = 1024;
constexpr int list_tag_size = 256;
constexpr int list_text_size = 16384;
constexpr int starts_with_line_size = 2048;
// Longest number text a block reader looks at; longer digit runs are consumed but
// only saturate the value.
constexpr int number_text_size = 64;

void report_softfail(const char *text) {
  notify_hook(text, krel_log_softfail, krel_fac_core);
}

// The stored text goes out as a message of its own because it can be longer than a
// krel_string_buffer's inline capacity: list texts reach 16383 characters.
void report_overflow(const char *reader, const char *stored) {
  krel_string_buffer text;
  text.append("Warning in ");
  text.append(reader);
  text.append("(), string overflow.  String was:");
  report_softfail(text.text());
  report_softfail(stored);
}

// EOF must count as an end here and in ends_line, since the loop in read_value has no other test
// for it.
bool ends_tag_word(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == EOF;
}
// Either line character ends a line by itself, so "\r\n" gives two line ends, the second closing
// an empty line.
bool ends_line(int c) {
  return c == '\n' || c == '\r' || c == 0 || c == EOF;
}

// Passes over everything up to a "#" and the "#" itself; false at the end of the file.
bool skip_to_hash(FILE *file) {
  int c = getc(file);
  while (c != EOF && c != '#') c = getc(file);
  return c != EOF;
}

// Stores the characters from c on up to one that ends the value (consumed with it),
// keeping the first size - 1. A value that filled the buffer is reported as an
// overflow of reader. Returns the stored length plus 1.
int read_value(FILE *file, int c, char *buffer, int size, bool (*ends_value)(int), const char *reader) {
  int length = 0;
  bool dropped = false;
  for (; !ends_value(c); c = getc(file)) {
    if (length < size - 1) {
      buffer[length++] = (char)c;
    } else {
      // Excess characters are still consumed, so the next read starts after this value and not in
      // its middle.
      dropped = true;
    }
  }
  buffer[length] = 0;
  // An exact fit is reported too: with size 4, "abc" is reported although nothing was lost, while
  // "ab" is not.
  if (dropped || (length > 0 && length == size - 1)) report_overflow(reader, buffer);
  return length + 1;
}

// Characters for the block readers, from a file or from a text. A text's end reads as
// EOF; one character may be pushed back.
class char_source {
 public:
  explicit char_source(FILE *file) : file(file), text(nullptr) {}
  explicit char_source(const char *text) : file(nullptr), text(text) {}

  int get() {
    if (file) return getc(file);
    if (!*text) return EOF;
    // The cast keeps bytes above 127 positive, as getc does, so they cannot be mistaken for EOF
    // and are valid arguments for isspace and isdigit. At the terminator the pointer does not
    // advance, so further calls keep giving EOF.
    return (unsigned char)*text++;
  }
  void unget(int c) {
    // EOF consumed nothing, so there is nothing to give back; stepping the text pointer back here
    // would repeat a character already read.
    if (c == EOF) return;
    if (file) {
      ungetc(c, file);
      return;
    }
    text--;
  }
  bool is_file() const { return file != nullptr; }

 private:
  FILE *file;
  const char *text;
};

// end means the input ran out before a number began; not_a_number means other characters stood
// there. read_block treats them differently: only the second leaves a rest of line to skip.
enum class number_result { read, not_a_number, end };

// Returns the first character that is not white space, already consumed. Newlines are skipped as
// well, so when a blank follows the last number on a line, the search goes on into the next line.
int skip_space(char_source &source) {
  int c = source.get();
  while (c != EOF && isspace(c)) c = source.get();
  return c;
}

// One "%d" number: white space, an optional sign, decimal digits. Out-of-range values
// saturate instead of overflowing.
number_result read_int(char_source &source, int32_t *out) {
  int c = skip_space(source);
  if (c == EOF) return number_result::end;
  bool negative = c == '-';
  if (c == '-' || c == '+') c = source.get();
  if (c == EOF || !isdigit(c)) {
    // Only the character after the sign goes back; the white space and the sign stay consumed.
    source.unget(c);
    return number_result::not_a_number;
  }
  int64_t value = 0;
  for (; c != EOF && isdigit(c); c = source.get()) {
    // Growth stops once the value passes INT32_MAX, so it stays below 21474836480 and cannot
    // overflow 64 bits, while the loop still consumes the remaining digits. "-3000000000" reaches
    // 3000000000, is negated, and is then clamped to -2147483648.
    if (value <= INT32_MAX) value = value * 10 + (c - '0');
  }
  source.unget(c);
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *out = (int32_t)value;
  return number_result::read;
}

bool is_float_char(int c) {
  return isdigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
}

// One "%lf" number, read from a bounded run of number characters.
number_result read_double(char_source &source, double *out) {
  int c = skip_space(source);
  if (c == EOF) return number_result::end;
  char text[number_text_size];
  int n = 0;
  for (; c != EOF && is_float_char(c); c = source.get()) {
    // Characters past the first 63 are consumed but not stored, which leaves room for the
    // terminator.
    if (n < number_text_size - 1) text[n++] = (char)c;
  }
  source.unget(c);
  text[n] = 0;
  char *end = text;
  // The locale is passed explicitly so that the decimal point does not depend on the one currently
  // set for the process.
  double value = strtod_l(text, &end, krel_c_locale());
  // No conversion took place. The run of characters stays consumed, and out is not written.
  if (end == text) return number_result::not_a_number;
  *out = value;
  return number_result::read;
}

void skip_rest_of_line(char_source &source) {
  for (int c = source.get(); c != EOF && c != '\n'; c = source.get()) {
  }
}

// The block reading shared by the three block readers: read_one stores value number i.
template <typename value_type, typename reader_fn>
int read_block(char_source &source, value_type *values, reader_fn read_one, const char *eof_text) {
  int count = 0;
  bool line_done = false;
  bool at_end = false;
  while (count < krel_block_values) {
    int c = source.get();
    // A newline directly after a number, or as the first character, ends the block. It has to be
    // tested before read_one, which would skip it as white space.
    if (c == '\n') {
      line_done = true;
      break;
    }
    source.unget(c);
    number_result result = read_one(source, &values[count]);
    if (result == number_result::end) {
      // Running out is normal for an in-memory text, for which eof_text is null, so only a file is
      // reported.
      if (source.is_file()) report_softfail(eof_text);
      at_end = true;
      break;
    }
    if (result == number_result::not_a_number) break;
    count++;
  }
  // Leaves the source at the start of the next line after a full block or a non-number. If the
  // newline was already consumed, skipping here would swallow the following line.
  if (!line_done && !at_end) skip_rest_of_line(source);
  // Callers can use the whole array whatever the count: "7 x 8" gives 7, then zeros, and returns
  // 1.
  for (int i = count; i < krel_block_values; i++) values[i] = 0;
  return count;
}

// reason must not be null and is set only on failure. version may be null, but the number must
// still be present and parse.
bool parse_version_line(const char *line, int32_t *version, const char **reason) {
  if (!word_equal(line, "#version")) {
    *reason = "version line corrupted";
    return false;
  }
  int32_t value = 0;
  if (!parse_int_arg(next_arg(line), &value)) {
    *reason = "version missing from version line";
    return false;
  }
  if (version) *version = value;
  return true;
}

bool read_version_line(FILE *file, char *line, int32_t *version, const char **reason) {
  if (!fget_line(file, line, header_line_size)) {
    *reason = "unable to read version line";
    return false;
  }
  return parse_version_line(line, version, reason);
}

// Tag kinds of a record, in the order their tags come in a file.
int list_tag_kind(char first) {
  switch (first) {
    case 'E':
      return 0;
    case 'A':
      return 1;
    case 'S':
      return 2;
    case 'L':
      return 3;
    default:
      return -1;
  }
}

void read_list_text(FILE *file, int kind, extra_desc *record) {
  char text[list_text_size];
  // Long text runs to a semicolon and may span lines; the other two texts are one line each. When
  // nothing can be read, the record's text is not replaced.
  if (kind == 3) {
    if (fget_long(file, text, sizeof text)) krel_replace_string(&record->long_text, text);
    return;
  }
  if (!fget_line(file, text, sizeof text)) return;
  krel_replace_string(kind == 1 ? &record->line_text : &record->keyword, text);
}

void report_invalid_list_tag(const char *tag) {
  krel_string_buffer text;
  text.append("Error in fget_extra_list(), invalid tag '");
  text.append(tag);
  text.append("' found.");
  report_softfail(text.text());
  krel_error_breakpoint();
}

// Trailing zeros are left out because the block reader fills missing values with 0: 5 0 7 0 is
// written as "#E 5 0 7". The first value is written even when it is 0, so the line always carries
// a number.
void put_values(FILE *file, const int32_t *v) {
  fprintf(file, "#E %" PRId32, v[0]);
  if (v[3] != 0) {
    fprintf(file, " %" PRId32 " %" PRId32 " %" PRId32, v[1], v[2], v[3]);
  } else if (v[2] != 0) {
    fprintf(file, " %" PRId32 " %" PRId32, v[1], v[2]);
  } else if (v[1] != 0) {
    fprintf(file, " %" PRId32, v[1]);
  }
  fputc('\n', file);
}

// Writes one record and returns the kind of its last line ("#E" 0, "#A" 1, "#S" 2,
// "#L" 3). The reader starts a new record at an "#E" line or at a line whose kind does
// not follow the previous line's, so a record without values whose first line would
// follow the previous record's last line gets its "#E" line all the same: without it
// the two records would read back as one.
int put_record(FILE *file, const extra_desc *record, int previous_kind) {
  const int32_t *v = record->values;
  bool any_value = v[0] || v[1] || v[2] || v[3];
  int first_text_kind = record->line_text ? 1 : record->keyword ? 2 : record->long_text ? 3 : -1;
  int kind = -1;
  // For example, after a record that ended with "#A" (1), one that has only a keyword (2) gets "#E
  // 0" first. After one that ended with "#L" (3), it needs none. A record with no content at all
  // also gets the line, or it would disappear from the file.
  if (any_value || first_text_kind < 0 || (previous_kind >= 0 && first_text_kind > previous_kind)) {
    put_values(file, v);
    kind = 0;
  }
  if (record->line_text) {
    fprintf(file, "#A %s\n", record->line_text);
    kind = 1;
  }
  if (record->keyword) {
    fprintf(file, "#S %s\n", record->keyword);
    kind = 2;
  }
  if (record->long_text) {
    // fget_long stops at the semicolon and consumes one character more, which is this newline.
    fprintf(file, "#L %s;\n", record->long_text);
    kind = 3;
  }
  return kind;
}

// The first index of a numbered-array line, or -1 when the line number does not fit
// an array of count elements.
int64_t array_line_start(const char *line_number_text, int count) {
  if (!line_number_text) return -1;
  long line = strtol(line_number_text, nullptr, 10);
  if (line < 0 || line > count / 10) return -1;
  int64_t first = (int64_t)line * 10;
  return first < count ? first : -1;
}

int array_number(int32_t value) {
  return value;
}
// Goes through signed char so that the number written does not depend on whether plain char is
// signed: byte 200 is written as -56 either way.
int array_number(char value) {
  return (signed char)value;
}

// Writes ten values a line, each line led by the prefix and its line number: 12 values with prefix
// "#V" give "#V0" with ten and "#V1" with two. A blank line closes the array, and is written even
// when values is null or count is 0.
template <typename value_type>
void put_array(FILE *file, const char *prefix, const value_type *values, int count) {
  if (!file) return;
  if (!prefix) prefix = "";
  // Indexes in 64 bits: the last line of an array of nearly INT_MAX values would
  // otherwise step its first index past the int range.
  for (int64_t first = 0, line = 0; values && first < count; first += 10, line++) {
    fprintf(file, "%s%" PRId64, prefix, line);
    for (int64_t i = first; i < count && i < first + 10; i++) fprintf(file, " %d", array_number(values[i]));
    fputc('\n', file);
  }
  fputc('\n', file);
}

template <typename value_type>
int get_array_line(FILE *file, const char *line_number_text, value_type *values, int count) {
  int32_t block[krel_block_values];
  // The block is read before the line number is judged, so a rejected line is consumed too and the
  // file stands at the next one.
  int n = fget_block(file, block);
  int64_t first = array_line_start(line_number_text, count);
  if (!values || first < 0) return 0;
  // Only numbers found on the line are stored; elements without one keep their old values, and the
  // result is still 1.
  for (int i = 0; i < n && i < 10 && first + i < count; i++) values[first + i] = (value_type)block[i];
  return 1;
}

template <typename value_type, typename reader_fn>
int read_file_block(FILE *file, value_type *values, reader_fn read_one, const char *eof_text) {
  if (!values) return 0;
  // Without a file the block is still filled with zeros, so the caller does not read uninitialized
  // values.
  if (!file) {
    for (int i = 0; i < krel_block_values; i++) values[i] = 0;
    return 0;
  }
  char_source source(file);
  return read_block(source, values, read_one, eof_text);
}

}  // namespace

// The caller owns the returned file. Without a header the version line comes first, which is the
// layout fget_open expects when its header is null. reason is written only on failure.
FILE *fput_open(const char *path, const char *header, int version, const char **reason) {
  FILE *file = krel_fopen(path, "wb");
  if (!file) {
    if (reason) *reason = "unable to open file";
    return nullptr;
  }
  if (header) fprintf(file, "%s\n", header);
  fprintf(file, "#version %d\n\n", version);
  return file;
}

// The header must match its line exactly. The version is handed back without being compared, so
// judging it is left to the caller, who also owns the returned file.
FILE *fget_open(const char *path, const char *header, int32_t *version, const char **reason) {
  const char *ignored = nullptr;
  // Gives the helpers a place to write, since they store through reason without testing it.
  if (!reason) reason = &ignored;
  FILE *file = krel_fopen(path, "rb");
  if (!file) {
    *reason = "unable to open file";
    return nullptr;
  }
  char line[header_line_size];
  bool ok = false;
  if (!fget_line(file, line, sizeof line)) {
    *reason = "unable to read header line";
  } else if (header && strcmp(line, header) != 0) {
    *reason = "header line did not match expected";
  } else if (!header) {
    // With no header expected, the line just read is itself the version line.
    ok = parse_version_line(line, version, reason);
  } else {
    ok = read_version_line(file, line, version, reason);
  }
  if (ok) return file;
  krel_fclose(file);
  return nullptr;
}

// Skips anything before the next "#" and stores the tag without it. The one character that ends
// the tag is consumed: after "#E 1 2" the file stands at "1 2". A "#" followed directly by a blank
// gives an empty tag and returns 1.
int fget_tag(FILE *file, char *buffer, int size) {
  if (!file || !buffer || size < 1) return 0;
  buffer[0] = 0;
  if (!skip_to_hash(file)) return 0;
  return read_value(file, getc(file), buffer, size, ends_tag_word, "fget_tag");
}

// An empty line returns 1. Only the end of the file or unusable arguments return 0, and buffer is
// then left untouched.
int fget_line(FILE *file, char *buffer, int size) {
  if (!file || !buffer || size < 1) return 0;
  int c = getc(file);
  if (c == EOF) return 0;
  return read_value(file, c, buffer, size, ends_line, "fget_line");
}

int fget_long(FILE *file, char *buffer, int size) {
  if (!file || !buffer || size < 1) return 0;
  int c = getc(file);
  if (c == EOF) return 0;
  int length = 0;
  bool full = false;
  for (; c != EOF; c = getc(file)) {
    // Tested before the size check, so a text of exactly size - 1 characters still has its
    // semicolon consumed. The getc takes the one character after the terminator.
    if (c == ';' || c == 0) {
      getc(file);
      break;
    }
    if (length == size - 1) {
      // Unlike read_value, a full buffer leaves the rest in the file, starting with this
      // character, for the next read.
      ungetc(c, file);
      full = true;
      break;
    }
    buffer[length++] = (char)c;
  }
  buffer[length] = 0;
  if (full || (length > 0 && length == size - 1)) report_overflow("fget_long", buffer);
  return length + 1;
}

int fget_block(FILE *file, int32_t values[krel_block_values]) {
  return read_file_block(file, values, read_int, "Error in fget_block(), EOF encountered.");
}

int fget_dblock(FILE *file, double values[krel_block_values]) {
  return read_file_block(file, values, read_double, "Error in fget_dblock(), EOF encountered.");
}

int sget_block(const char *text, int32_t values[krel_block_values]) {
  if (!values) return 0;
  // A null text is replaced because char_source dereferences its pointer without a test.
  char_source source(text ? text : "");
  return read_block(source, values, read_int, nullptr);
}

// Any old list is freed even when file is null. Reading stops at the "end" tag, the end of the
// file or an unknown tag, and the records read until then stay in the list and in the count.
int fget_extra_list(FILE *file, extra_desc **head) {
  if (!head) return 0;
  free_extra_list(head);
  if (!file) return 0;
  char tag[list_tag_size];
  int count = 0;
  int previous_kind = -1;
  extra_desc *record = nullptr;
  extra_desc_appender records(head);
  while (fget_tag(file, tag, sizeof tag) && !word_equal(tag, "end")) {
    int kind = list_tag_kind(tag[0]);
    if (kind < 0) {
      report_invalid_list_tag(tag);
      break;
    }
    // A kind that does not come after the previous one opens a new record: "#E", "#A", "#A" gives
    // two records, the second starting at the repeated "#A".
    if (kind == 0 || !record || previous_kind >= kind) {
      record = new_extra_desc();
      records.append(record);
      count++;
    }
    previous_kind = kind;
    if (kind == 0) {
      int32_t block[krel_block_values];
      fget_block(file, block);
      // The line is read as a full block, and only as much of it as record->values can hold is
      // kept.
      memcpy(record->values, block, sizeof record->values);
    } else {
      read_list_text(file, kind, record);
    }
  }
  return count;
}

// Each record's last kind is passed on to the next, so that put_record can decide about the "#E"
// line; -1 means nothing comes before. "#end" is written for an empty list too, and
// fget_extra_list stops there.
void fput_extra_list(FILE *file, const extra_desc *list) {
  if (!file) return;
  int kind = -1;
  for (; list; list = list->next) kind = put_record(file, list, kind);
  fputs("#end\n", file);
}

// Reads pairs of a "#" line, kept as the keyword, and a tilde-ended string, kept as the long text,
// until "#END" or the end of the file. The record gets heap copies because both buffers are reused
// for every pair.
void fget_end_list(FILE *file, extra_desc **head) {
  if (!head) return;
  free_extra_list(head);
  if (!file) return;
  char line[list_text_size];
  char text[list_text_size];
  extra_desc_appender records(head);
  while (fget_hash_line(file, line, sizeof line) && !word_equal(line, "END")) {
    extra_desc *record = new_extra_desc();
    record->keyword = krel_strdup(line);
    text[0] = 0;
    fget_string(file, text, sizeof text);
    record->long_text = krel_strdup(text);
    records.append(record);
  }
}

void fput_int_array(FILE *file, const char *prefix, const int32_t *values, int count) {
  put_array(file, prefix, values, count);
}

void fput_char_array(FILE *file, const char *prefix, const char *values, int count) {
  put_array(file, prefix, values, count);
}

int fget_int_array_line(FILE *file, const char *line_number_text, int32_t *values, int count) {
  return get_array_line(file, line_number_text, values, count);
}

int fget_char_array_line(FILE *file, const char *line_number_text, char *values, int count) {
  return get_array_line(file, line_number_text, values, count);
}

// Reads up to a tilde that is not followed by another tilde or a capital letter; that tilde and
// the character after it are consumed but not stored. "ab~Rc~" and a newline store "ab~Rc" and
// return 6. With a size below 4, nothing is read and the text is empty.
int fget_string(FILE *file, char *buffer, int size) {
  if (!file || !buffer || size < 1) return 0;
  buffer[0] = 0;
  if (size < 4) return 1;
  int limit = size - 3;
  int length = 0;
  while (length < limit) {
    int c = getc(file);
    if (c == EOF) break;
    if (c != '~') {
      buffer[length++] = (char)c;
      continue;
    }
    // Keeps a two-character code whole: with size 10 the limit is 7, so a tilde met at length 6
    // goes back to the file for the next read.
    if (length + 2 > limit) {
      ungetc(c, file);
      break;
    }
    int d = getc(file);
    if (d != '~' && !(d >= 'A' && d <= 'Z')) break;
    buffer[length++] = (char)c;
    buffer[length++] = (char)d;
  }
  buffer[length] = 0;
  return length + 1;
}

// The first character is discarded unseen, so the file must stand on a separator and not on the
// text itself. Unlike fget_long, a zero byte does not end the text and a full buffer is not
// reported; the rest stays in the file.
int fget_semicolon_text(FILE *file, char *buffer, int size) {
  if (!file || !buffer || size < 1) return 0;
  if (getc(file) == EOF) return 0;
  int length = 0;
  for (int c = getc(file); c != EOF; c = getc(file)) {
    if (c == ';') {
      getc(file);
      break;
    }
    if (length == size - 1) {
      ungetc(c, file);
      break;
    }
    buffer[length++] = (char)c;
  }
  buffer[length] = 0;
  return length + 1;
}

int fget_hash_line(FILE *file, char *buffer, int size) {
  if (!file || !buffer || size < 1) return 0;
  if (!skip_to_hash(file)) return 0;
  int length = fget_line(file, buffer, size);
  if (length) return length;
  // The "#" was the file's last character. fget_line left buffer untouched, so it is emptied here,
  // and the result is the 1 of an empty line.
  buffer[0] = 0;
  return 1;
}

// Consumes the line whether or not it matches, so it cannot be used to look ahead. The end of the
// file counts as no match.
int fget_line_starts_with(FILE *file, const char *text) {
  char line[starts_with_line_size];
  line[0] = 0;
  if (!fget_line(file, line, sizeof line)) return 0;
  return krel_text_starts_with(line, text);
}

// A null on either side is no match, not an error.
int krel_text_starts_with(const char *text, const char *prefix) {
  if (!text || !prefix) return 0;
  return strncmp(text, prefix, strlen(prefix)) == 0;
}
