/*
 * Reads HTTP requests and responses from blocks of bytes and calls the owner back for the head,
 * the body bytes and the end of a message. feed repeats process_bytes until the block is used up;
 * process_bytes picks the head, chunked or plain body step, which returns the bytes it took, 0
 * when it took none or the engine is closing, or -1 on failure. split_line gathers lines across
 * calls, header_line_parse turns them into message fields, and end_of_head decides from those
 * whether a body follows. Callbacks may set closed, so the steps test it again after the head,
 * data and completion callbacks.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "net/http_data_processor.h"
#include "runtime/log_quote.h"
#include "runtime/number_parse.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/words.h"

namespace {

const char header_warning[] = "Warning in krel_http_data_processor_oline::header_line_parse(), ";

void report_line(const char *before, const char *middle, const char *line, const char *after, uint32_t level) {
  krel_string_buffer message;
  message.append(before);
  message.append(middle);
  message.append(krel_log_quote(line).text);
  message.append(after);
  notify_hook(message.text(), level, krel_fac_http);
}

void report_header(const char *what, const char *line, uint32_t level = krel_log_perr) {
  report_line(header_warning, what, line, "", level);
}

const char *skip_blanks(const char *p) {
  while (krel_is_word_separator(*p)) p++;
  return p;
}

// A chunk size: optional blanks, hexadecimal digits, then the end of the line, a blank
// or the ";" of an extension. The size must fit an int: a larger one cannot be counted
// down, and only a broken or hostile peer sends one.
bool parse_chunk_size(const char *text, int32_t *size) {
  while (*text == ' ' || *text == '\t') text++;
  // 64 bits wide, because the range test comes after the multiplication: the value is at most
  // INT32_MAX before it, so value * 16 + 15 still fits. "1A;x" gives 1 * 16 + 10 = 26; "80000000"
  // passes INT32_MAX at its last digit and is refused.
  int64_t value = 0;
  int digits = 0;
  for (;; text++, digits++) {
    int digit;
    if (*text >= '0' && *text <= '9') {
      digit = *text - '0';
    } else if (*text >= 'a' && *text <= 'f') {
      digit = *text - 'a' + 10;
    } else if (*text >= 'A' && *text <= 'F') {
      digit = *text - 'A' + 10;
    } else {
      break;
    }
    value = value * 16 + digit;
    if (value > INT32_MAX) return false;
  }
  // Without this an empty size line would read as 0, which is the last chunk, and end the body
  // early.
  if (digits == 0) return false;
  if (*text && *text != ' ' && *text != '\t' && *text != ';') return false;
  *size = (int32_t)value;
  return true;
}

// The value of a header line with every ',' and ';' turned into a blank.
void copy_blanking_separators(krel_string_buffer &destination, const char *value) {
  destination.append(value);
  for (char *p = destination.data; *p; p++) {
    if (*p == ',' || *p == ';') *p = ' ';
  }
}

// Includes 101, which end_of_head treats as final: it has no body, yet the owner is told of it.
bool is_interim(int32_t status) {
  return status >= 100 && status <= 199;
}

}  // namespace

// A handler returns 0 to accept the line, 1 to refuse the message, and 2 for a bad line that
// process_head_bytes overlooks in a response but refuses in a request. value is the text after the
// header name and may be null.
struct krel_http_data_processor_oline::header_rule {
  const char *name;
  int (krel_http_data_processor_oline::*handle)(const char *line, const char *value);
};

// header_line_parse stops at the first match, so a name belongs here once. The colon is part of
// the name because the comparison starts at the beginning of the whole line.
const krel_http_data_processor_oline::header_rule krel_http_data_processor_oline::header_rules[] = {
    {"Content-Length:", &krel_http_data_processor_oline::header_content_length},
    {"Content-Type:", &krel_http_data_processor_oline::header_content_type},
    {"Connection:", &krel_http_data_processor_oline::header_connection},
    {"Expect:", &krel_http_data_processor_oline::header_expect},
    {"Transfer-Encoding:", &krel_http_data_processor_oline::header_transfer_encoding},
    {"Host:", &krel_http_data_processor_oline::header_host},
    {"Cookie:", &krel_http_data_processor_oline::header_cookie},
};

// Returns 1 when the block was taken or dropped, 0 when this call began a refusal that still has
// an answer to send, and -1 on failure. The loop cannot hang on a step that returns 0: such a step
// has either used up the pending line end, so that the next one takes a byte, or set closed or
// close_when_drained.
int krel_http_data_processor_oline::feed(const char *bytes, int count) {
  if (!bytes || count <= 0) return -1;
  int offset = 0;
  for (;;) {
    if (closed) return -1;
    // The connection is only waiting for its output to go out; further input is dropped and
    // reported as taken.
    if (close_when_drained) return 1;
    int r = process_bytes(bytes + offset, count - offset);
    if (r < 0) return -1;
    if (r > 0) {
      offset += r;
      if (offset >= count) return 1;
      continue;
    }
    // 0: a callback closed the engine, or a pending line end completed a line before
    // this byte, which the next pass takes.
    if (close_when_drained) return 0;
  }
}

// Runs a single step, so the result may be less than count, even 0 when the step only completed a
// pending line; the caller has to offer the remaining bytes again.
int krel_http_data_processor_oline::feed_once(const char *bytes, int count) {
  if (!bytes || count < 1 || closed) return -1;
  if (close_when_drained) return count;
  return process_bytes(bytes, count);
}

// A line is complete only when the byte after its first end character is seen, since that byte may
// be the other half of a pair. From "ab\r\ncd" it takes 4 bytes; from "ab\ncd" it takes 3 and
// leaves the 'c'. previous_char outlives the call, so a pair split between two blocks still counts
// as one line end.
int krel_http_data_processor_oline::split_line(const char *bytes, int count) {
  for (int i = 0; i < count; i++) {
    char c = bytes[i];
    if (previous_char) {
      // Two equal characters are no pair: "\n\n" is two line ends, so a head with bare line feeds
      // still gets its closing empty line.
      bool pair = (previous_char == '\r' && c == '\n') || (previous_char == '\n' && c == '\r');
      line_complete = 1;
      previous_char = 0;
      return pair ? i + 1 : i;
    }
    if (c == '\r' || c == '\n') {
      previous_char = c;
    } else {
      line.append_char(c);
    }
  }
  return count;
}

// Has to follow every line that was handled: the steps test line_complete after split_line, and a
// stale flag would make the next partial line look whole.
void krel_http_data_processor_oline::clear_line() {
  line.clear();
  line_complete = 0;
}

int krel_http_data_processor_oline::line_overflowed(const char *where) {
  // The line lost characters; what is left of it means something else.
  line.set_quiet(1);
  line.clear();
  line.set_quiet(0);
  line_complete = 0;
  report_line("Warning in krel_http_data_processor_oline::process_bytes(), ", where, " line too long, message refused.",
              "", krel_log_perr);
  return -1;
}

// chunked_in is tested before any length counts, so a chunked body is measured by its chunks even
// when a Content-Length was given too.
int krel_http_data_processor_oline::process_bytes(const char *bytes, int count) {
  if (!bytes || count < 1) return -1;
  if (!in_body) return process_head_bytes(bytes, count);
  if (chunked_in) return process_chunked_body(bytes, count);
  return process_plain_body(bytes, count);
}

// On the request side the peer still gets a 400, so the engine stays open for the output while
// close_when_drained makes feed ignore the input. Returning 0 lets feed tell this from a failure.
int krel_http_data_processor_oline::refuse_head() {
  if (awaiting_response) {
    closed = 1;
    return -1;
  }
  if (send_response_400("Bad Request")) {
    close_after_send = 1;
    close_when_drained = 1;
    return 0;
  }
  closed = 1;
  return -1;
}

int krel_http_data_processor_oline::process_head_bytes(const char *bytes, int count) {
  int n = split_line(bytes, count);
  // Tested before line_complete, because a line that lost characters can also be completed by the
  // same call and must not be parsed.
  if (line.is_full()) {
    line_overflowed("header");
    return refuse_head();
  }
  if (!line_complete) return n;
  // Blank lines ahead of a message are skipped. Once a first line has been counted, an empty line
  // ends the head instead.
  if (line.length == 0 && line_count == 0) {
    clear_line();
    return n;
  }
  line_count++;
  // The empty line that ends the head is exempt, so a head of exactly krel_http_max_head_lines
  // counted lines still passes.
  if (line.length > 0 && line_count > krel_http_max_head_lines) {
    clear_line();
    notify_hook("Warning in krel_http_data_processor_oline::process_bytes(), too many header lines, message refused.",
                krel_log_perr, krel_fac_http);
    return refuse_head();
  }
  if (line.length > 0) {
    int r = header_line_parse(line.text());
    clear_line();
    if (r == 0 || (r == 2 && awaiting_response)) return n;
    return refuse_head();
  }
  clear_line();
  return end_of_head(n);
}

int krel_http_data_processor_oline::end_of_head(int consumed) {
  // A response must have brought a status and a request must not, so a peer that sends the wrong
  // kind of message is cut off here.
  if (awaiting_response ? status <= 0 : status > 0) {
    closed = 1;
    return -1;
  }
  // Interim responses (100 Continue, 103 Early Hints) precede the final one and carry
  // no body; the owner waits for the final response. 101 switches protocols: final.
  if (awaiting_response && is_interim(status) && status != 101) {
    // The next line is read as a new status line, and header_line_parse calls reset_message for
    // it, so nothing from the interim head is carried into the final one.
    first_line_seen = 0;
    line_count = 0;
    return consumed;
  }
  // Decided before headers_complete, so that the owner's callback already finds in_body set when a
  // body will follow.
  if (body_expected()) {
    in_body = 1;
    body_received = 0;
  }
  if (!headers_complete()) {
    closed = 1;
    return -1;
  }
  if (closed) return 0;
  if (!in_body) return message_end(consumed);
  first_line_seen = 0;
  return consumed;
}

// consumed is what the last step took of the block; handing it back unchanged lets feed go on at
// the first byte of the next message. The state is reset before the callback, while the parsed
// fields are left for it to read. A missing callback, or one that returns 0, closes the engine.
int krel_http_data_processor_oline::message_end(int consumed) {
  in_body = 0;
  first_line_seen = 0;
  line_count = 0;
  if (!on_message_complete || !on_message_complete(this, user_data)) {
    closed = 1;
    return -1;
  }
  if (closed) return 0;
  if (close_after_receive && !is_interim(status)) {
    if (on_close_connection) on_close_connection(this, user_data);
    close_after_send = 0;
    close_after_receive = 0;
    close_requested = 0;
    // The response that ends the connection is complete: whatever follows it is not
    // part of any answer, so it is dropped rather than read as another response.
    if (awaiting_response) close_when_drained = 1;
  }
  return consumed;
}

int krel_http_data_processor_oline::process_plain_body(const char *bytes, int count) {
  int n = count;
  // Bytes past the length belong to the next message. With a length of 10, 8 received and 5 at
  // hand, n becomes 2, message_end runs, and the other 3 bytes go back to feed.
  if (content_length >= 0 && n > content_length - body_received) n = content_length - body_received;
  if (!on_content_data || !on_content_data(this, user_data, bytes, n)) {
    closed = 1;
    return -1;
  }
  if (closed) return 0;
  // A body without a length may run past what an int counts.
  body_received = (body_received > INT32_MAX - n) ? INT32_MAX : body_received + n;
  if (content_length >= 0 && body_received >= content_length) return message_end(n);
  return n;
}

// Cycles through size line, data and the line end after the data until a size of 0 leads to the
// trailer, whose empty line ends the message. Data bypasses split_line, so line ends inside a
// chunk reach the owner untouched.
int krel_http_data_processor_oline::process_chunked_body(const char *bytes, int count) {
  if (chunk_state == krel_http_chunk_data) {
    // A chunk may span several blocks: with 5 bytes due and 3 at hand, 3 are delivered and
    // chunk_remaining keeps 2 for the next call.
    int n = count < chunk_remaining ? count : chunk_remaining;
    if (!on_content_data || !on_content_data(this, user_data, bytes, n)) {
      closed = 1;
      return -1;
    }
    if (closed) return 0;
    chunk_remaining -= n;
    if (chunk_remaining == 0) chunk_state = krel_http_chunk_data_end;
    return n;
  }
  int n = split_line(bytes, count);
  if (line.is_full()) {
    closed = 1;
    return line_overflowed("chunk");
  }
  if (!line_complete) return n;
  switch (chunk_state) {
    case krel_http_chunk_size_line: {
      int32_t size = 0;
      bool ok = parse_chunk_size(line.text(), &size);
      clear_line();
      if (!ok) return -1;
      if (size > 0) {
        chunk_remaining = size;
        chunk_state = krel_http_chunk_data;
      } else {
        chunk_state = krel_http_chunk_trailer;
      }
      return n;
    }
    // Only an empty line may follow the data. Anything else means the size did not match the bytes
    // sent, and the next size line could not be found.
    case krel_http_chunk_data_end: {
      bool empty = line.length == 0;
      clear_line();
      if (!empty) return -1;
      chunk_state = krel_http_chunk_size_line;
      return n;
    }
    case krel_http_chunk_trailer: {
      bool empty = line.length == 0;
      clear_line();
      if (empty) return message_end(n);
      // Trailer fields are not used, but they count against the head's line limit.
      if (++line_count > krel_http_max_head_lines) {
        notify_hook(
            "Warning in krel_http_data_processor_oline::process_bytes(), too many trailer lines, message refused.",
            krel_log_perr, krel_fac_http);
        closed = 1;
        return -1;
      }
      return n;
    }
    default:
      // A chunked body always starts at its size line; any other state is damage.
      clear_line();
      closed = 1;
      return -1;
  }
}

// Returns a handler's result, with its 0, 1 and 2, or 0 or 1 for the first line. Headers without a
// rule are accepted and ignored.
int krel_http_data_processor_oline::header_line_parse(const char *line_text) {
  if (!line_text) return 1;
  if (!first_line_seen) {
    reset_message();
    // Keeps the count above zero, so that an empty line right after this one ends the head rather
    // than being skipped as a leading blank.
    line_count++;
    first_line_seen = 1;
    if (word_prefix("HTTP/", line_text)) {
      if (parse_status_line(line_text)) return 0;
      report_line("Warning in krel_http_data_processor_oline::header_line_parse(), failed to parse response line '", "",
                  line_text, "'.", krel_log_perr);
      return 1;
    }
    return parse_request_line(line_text) ? 0 : 1;
  }
  for (const header_rule &rule : header_rules) {
    if (word_equal(line_text, rule.name)) return (this->*rule.handle)(line_text, next_arg(line_text));
  }
  return 0;
}

int krel_http_data_processor_oline::header_content_length(const char *line_text, const char *value) {
  int32_t length = -1;
  // Digits only: a length read as its leading digits ("5e9" as 5, "1,000" as 1) would
  // end the body early and read the rest as the next message. A length beyond the
  // int32 range is as bad: read as saturated, it would let a body run on for gigabytes.
  if (!value || !parse_length_field(value, &length)) {
    report_header("got bad content length, line: ", line_text);
    return 1;
  }
  content_length = length;
  return 0;
}

int krel_http_data_processor_oline::header_content_type(const char *line_text, const char *value) {
  if (!value) {
    report_header("got bad content type line: ", line_text);
    return 2;
  }
  safe_strcpy(content_type_text, value, sizeof content_type_text);
  content_type = parse_content_type(content_type_text);
  return 0;
}

int krel_http_data_processor_oline::header_connection(const char *line_text, const char *value) {
  if (!value) {
    report_header("got bad 'Connection' line: ", line_text);
    return 2;
  }
  krel_string_buffer words;
  copy_blanking_separators(words, value);
  const char *first = skip_blanks(words.text());
  if (word_equal(first, "close")) {
    // The first line was parsed before any header, so a positive status marks a response: the
    // connection then ends once its body is complete. For a request it ends after the answer was
    // sent.
    if (status > 0) {
      close_after_receive = 1;
    } else {
      close_after_send = 1;
      close_requested = 1;
    }
  } else if (!word_equal(first, "te") && !word_equal(first, "keep-alive")) {
    report_header("got questionable 'Connection' line: ", line_text, krel_log_pwarn);
  }
  return 0;
}

int krel_http_data_processor_oline::header_expect(const char *line_text, const char *value) {
  for (const char *word = value; word; word = next_arg(word)) {
    // Each expectation is read up to its first ';'.
    char expectation[32];
    // Cuts parameters off: "100-continue;q=1" yields the 12 characters of "100-continue". A word
    // too long for the buffer cannot match and is passed over.
    size_t n = strcspn(word, " \t\n;");
    if (n < sizeof expectation) {
      memcpy(expectation, word, n);
      expectation[n] = 0;
      if (word_equal(expectation, "100-continue")) {
        expect_continue_received = 1;
        return 0;
      }
    }
  }
  report_header("got bad 'Expect' line: ", line_text);
  return 2;
}

int krel_http_data_processor_oline::header_transfer_encoding(const char *line_text, const char *value) {
  if (!value) {
    report_header("got bad transfer encoding line: ", line_text);
    return 2;
  }
  // Only a body in chunked coding alone (or in no coding) can be read: chunked framing
  // after another coding, a coding after chunked, or a second encoding line would put
  // framing or compressed bytes into the body, so the message is refused.
  bool second_line = transfer_encoding[0] != 0;
  krel_string_buffer words;
  copy_blanking_separators(words, value);
  // The stored copy has two later uses: it marks that an encoding line was seen, and body_expected
  // reads it.
  safe_strcpy(transfer_encoding, words.text(), sizeof transfer_encoding);
  const char *first = skip_blanks(words.text());
  // "gzip, chunked" becomes two words after blanking and is therefore refused, although chunked is
  // among them.
  bool one_word = *first && !next_arg(first);
  if (!second_line && one_word && word_equal(first, "chunked")) {
    chunked_in = 1;
    chunk_state = krel_http_chunk_size_line;
    return 0;
  }
  if (!second_line && one_word && word_equal(first, "identity")) return 0;
  report_header("got bad transfer encoding line: ", line_text);
  return 1;
}

int krel_http_data_processor_oline::header_host(const char *, const char *value) {
  if (!value) return 2;
  // host may already hold the name from an absolute request target or an earlier line. A repeat of
  // the same text is accepted; a different one is refused in a request and ignored in a response.
  if (host[0] && strcmp(host, value) != 0) return 2;
  safe_strcpy(host, value, sizeof host);
  return 0;
}

int krel_http_data_processor_oline::header_cookie(const char *, const char *value) {
  parse_cookie_header(value);
  return 0;
}

int krel_http_data_processor_oline::parse_status_line(const char *line_text) {
  first_line.clear();
  first_line.append(line_text);
  http_version = try_extract_http_version_number(line_text);
  const char *code = next_arg(line_text);
  if (code) {
    // Three digits; a larger number is no status at all and would not fit an int.
    errno = 0;
    // strtol reports overflow only through errno, hence the reset above. "200" is stored as it is,
    // while "1000" becomes 0 and fails the test below.
    long value = strtol(code, nullptr, 10);
    status = (errno == 0 && value >= 0 && value <= 999) ? (int32_t)value : 0;
  }
  if (status < 100) return 0;
  // The reason phrase is optional.
  const char *reason_text = next_arg(code);
  safe_strcpy(reason, reason_text ? reason_text : "", sizeof reason);
  return 1;
}

// Returns 10, 11, 20 or 0. The code that decides on bodies and on 100 Continue only asks whether
// the number is above 10, so 20 counts as newer than 1.0 and 0 as older.
int krel_http_data_processor_oline::try_extract_http_version_number(const char *text) {
  if (!text || !word_prefix("HTTP/", text)) {
    report_line("Warning in krel_http_data_processor_oline::try_extract_http_version_number(), got bad http version '",
                "", text, "'.", krel_log_perr);
    return 20;
  }
  const char *number = text + 5;
  if (word_equal(number, "1.0")) return 10;
  if (word_equal(number, "1.1")) return 11;
  if (parse_int_arg(number, nullptr)) return 20;
  return 0;
}

int krel_http_data_processor_oline::parse_request_line(const char *line_text) {
  first_line.clear();
  if (!line_text) return 0;
  first_line.append(line_text);
  size_t method_length = strcspn(line_text, " \t\n");
  if (method_length > sizeof request_method - 1) method_length = sizeof request_method - 1;
  memcpy(request_method, line_text, method_length);
  request_method[method_length] = 0;
  const char *target = next_arg(line_text);
  if (!target) return 0;
  // The version is the last word rather than the third, so a target with blanks survives: "GET /a
  // b HTTP/1.1" gives the path "a b". "GET /a" has no version and is refused.
  const char *version = last_arg(line_text);
  if (!word_prefix("HTTP/", version)) return 0;
  http_version = try_extract_http_version_number(version);
  // The line has a method and a version but no target; path, query and host are left as they were.
  if (version == target) return 1;
  // The target runs from the second word to the blanks before the version.
  const char *end = version;
  while (end > target && krel_is_word_separator(end[-1])) end--;
  while (target < end && *target == '/') target++;
  krel_string_buffer part;
  part.set_quiet(1);
  for (const char *p = target; p < end; p++) part.append_char(*p);
  char *question = strchr(part.data, '?');
  if (question) {
    *question = 0;
    if (question[1]) safe_strcpy(query, question + 1, sizeof query);
  }
  char *scheme_end = strstr(part.data, "://");
  if (scheme_end) {
    char *host_start = scheme_end + 3;
    char *slash = strchr(host_start, '/');
    if (slash) *slash = 0;
    safe_strcpy(host, host_start, sizeof host);
    if (slash && slash[1]) safe_strcpy(path, slash + 1, sizeof path);
  } else {
    safe_strcpy(path, part.text(), sizeof path);
  }
  return 1;
}

int krel_http_data_processor_oline::body_expected() {
  if (status > 0) {
    // These never carry a body, whatever their headers say. A 304 with a Content-Length of 500
    // would otherwise swallow 500 bytes of the next response.
    if (is_interim(status) || status == 204 || status == 304) return 0;
    if (word_equal(sent_method, "HEAD")) return 0;
  }
  // Comes before the length tests, so a chunked message that also says "Content-Length: 0" still
  // has its body read.
  if (http_version > 10 && transfer_encoding[0] && !any_word_in_list(transfer_encoding, "identity")) return 1;
  if (content_length > 0) return 1;
  if (content_length == 0) return 0;
  // With neither a length nor an encoding, a response runs until the connection ends, while a
  // request has no body.
  return status > 0 ? 1 : 0;
}

int krel_http_data_processor_oline::headers_complete() {
  // A request newer than 1.0 gets a 100 Continue before the owner sees it if it asked for one, or
  // if it is a PUT or POST, even without an Expect line.
  bool plain = status > 0 || http_version <= 10 || http10 ||
               (!expect_continue_received && !word_in_list(request_method, "PUT POST"));
  if (!plain && !send_response_100()) return 0;
  if (!on_message_received) return 0;
  return on_message_received(this, user_data);
}

void krel_http_data_processor_oline::finish_message() {
  if (closed) return;
  if (tx_remaining == 0 && chunked_out) output.append_text("0\r\n\r\n");
  // process_chunked_body does not raise body_received, so a chunked body cut short is not reported
  // as complete here.
  if (in_body && body_received > 0) {
    if (on_message_complete) on_message_complete(this, user_data);
    first_line_seen = 0;
  }
}

void krel_http_data_processor_oline::end_connection() {
  if (on_close_connection) on_close_connection(this, user_data);
  close_after_send = 0;
  close_after_receive = 0;
  close_requested = 0;
  // Makes the next line count as a first line, which starts a new message through reset_message.
  first_line_seen = 0;
}

// Without a callback the result is 0, the same as a callback that abandons the transfer.
int krel_http_data_processor_oline::deliver_content(const char *bytes, int count) {
  return on_content_data ? on_content_data(this, user_data, bytes, count) : 0;
}

int krel_http_data_processor_oline::deliver_message_complete() {
  return on_message_complete ? on_message_complete(this, user_data) : 0;
}
