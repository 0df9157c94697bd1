/*
 * Writes requests into the output queue and hands the queued bytes to the owner. A start call
 * builds a head in a local buffer, adds the common headers and cookie lines, and queues it as a
 * whole; for a POST the body is then pulled from the owner's callback. get_output keeps pulling
 * while tx_remaining is not 0, drains the queue, and acts on the closing flags once nothing is
 * left. The chunked and closing flags set while a head is written steer those later steps.
 */
#include "net/http_data_processor.h"

#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>

#include "net/http_text.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"

namespace {

// Outgoing body bytes are taken from the body callback in pieces of this size.
constexpr int tx_piece_size = 8192;

void report_engine(const char *before, const char *inserted, const char *after, uint32_t level) {
  krel_string_buffer message;
  message.append(before);
  message.append(inserted ? inserted : "(null)");
  message.append(after);
  notify_hook(message.text(), level, krel_fac_http);
}

// Bytes outside '!' to '~' go out as "%" and two lowercase hex digits; "%" itself is
// kept, so an already encoded path passes unchanged.
void append_encoded_path(krel_string_buffer &head, const char *path) {
  static const char hex[] = "0123456789abcdef";
  // The unsigned type keeps bytes above 0x7f positive, so they fail the range test and index the
  // digit table correctly: 0xc3 becomes "%c3", and a blank becomes "%20".
  for (const unsigned char *p = (const unsigned char *)path; *p; p++) {
    if (*p >= 0x21 && *p <= 0x7e) {
      head.append_char((char)*p);
    } else {
      head.append_char('%');
      head.append_char(hex[*p >> 4]);
      head.append_char(hex[*p & 15]);
    }
  }
}

void append_last_chunk(krel_data_queue &output) {
  // A chunk of size 0 ends the body, and the empty line after it says that no trailer lines
  // follow.
  output.append_text("0\r\n\r\n");
}

}  // namespace

// The list pointers have to be null before the body runs, because reset() frees both lists.
// Callbacks, user_data, credentials and cookie prefix get their initial values here and not in
// reset(), so they survive a later reset.
krel_http_data_processor_oline::krel_http_data_processor_oline()
    : user_data(nullptr),
      on_close_connection(nullptr),
      on_message_received(nullptr),
      on_message_complete(nullptr),
      on_content_data(nullptr),
      on_get_tx_data(nullptr),
      incoming_cookies(nullptr),
      outgoing_cookies(nullptr),
      output(-1) {
  auth_user[0] = 0;
  auth_password[0] = 0;
  cookie_prefix[0] = 0;
  reset();
}

krel_http_data_processor_oline::~krel_http_data_processor_oline() {
  krel_http_cookie::free_list(&incoming_cookies);
  krel_http_cookie::free_list(&outgoing_cookies);
  // A plain memset of memory about to be released may be optimized away; OPENSSL_cleanse is made
  // not to be.
  OPENSSL_cleanse(auth_password, sizeof auth_password);
}

// Options such as expect_continue, http10, allow_chunked and close_requested are cleared too, so
// an owner has to set them again after calling this.
void krel_http_data_processor_oline::reset() {
  expect_continue = 0;
  http10 = 0;
  allow_chunked = 0;
  closed = 0;
  close_when_drained = 0;
  awaiting_response = 0;
  tx_remaining = 0;
  close_after_send = 0;
  close_after_receive = 0;
  close_requested = 0;
  chunked_out = 0;
  in_body = 0;
  body_received = 0;
  sent_method[0] = 0;
  line.clear();
  line_complete = 0;
  previous_char = 0;
  reset_message();
  // A reset engine starts a new connection: cookies of the old one go with it.
  krel_http_cookie::free_list(&incoming_cookies);
  krel_http_cookie::free_list(&outgoing_cookies);
  output.clear();
}

void krel_http_data_processor_oline::reset_message() {
  chunked_in = 0;
  chunk_state = 0;
  chunk_remaining = 0;
  expect_continue_received = 0;
  content_type = 0;
  status = 0;
  line_count = 0;
  first_line_seen = 0;
  // Any value above 10 keeps write_common_headers from treating the peer as HTTP/1.0 before a
  // version has been read.
  http_version = 20;
  // -1 stands for "no length given", which has to differ from a real length of 0.
  content_length = -1;
  transfer_encoding[0] = 0;
  content_type_text[0] = 0;
  reason[0] = 0;
  request_method[0] = 0;
  host[0] = 0;
  path[0] = 0;
  query[0] = 0;
  first_line.clear();
}

const char *krel_http_data_processor_oline::http_version_text() const {
  return http10 ? "HTTP/1.0" : "HTTP/1.1";
}

int krel_http_data_processor_oline::check_ready_for_message(const char *operation) {
  // An engine that is closing refuses without a report; an unfinished body is reported, because a
  // new head would land in the middle of it.
  if (close_after_receive || closed) return 1;
  if (tx_remaining >= 1) {
    report_engine("Error in krel_http_data_processor_oline, attempt to '", operation,
                  "' without completing previous message.", krel_log_softfail);
    return 1;
  }
  return 0;
}

int krel_http_data_processor_oline::start_http_GET(const char *host_text, const char *path_text) {
  // The 1 asks for path encoding. POST and HEAD pass 0, so their paths go out as given and may not
  // contain a blank.
  return start_request("start_http_GET", "GET", host_text, path_text, 1, 0, 0);
}

int krel_http_data_processor_oline::start_http_POST(const char *host_text, const char *path_text, int content_type_code,
                                                    int body_length) {
  return start_request("start_http_POST", "POST", host_text, path_text, 0, content_type_code, body_length);
}

int krel_http_data_processor_oline::start_http_HEAD(const char *host_text, const char *path_text) {
  return start_request("start_http_HEAD", "HEAD", host_text, path_text, 0, 0, 0);
}

int krel_http_data_processor_oline::start_request(const char *operation, const char *method, const char *host_text,
                                                  const char *path_text, int encode_path, int content_type_code,
                                                  int body_length) {
  if (check_ready_for_message(operation)) return 0;
  if (!path_text || !*path_text) path_text = "/";
  // A path written as it is must not hold a blank either: it would end the target.
  bool path_clean = krel_http_text_is_clean(path_text) && (encode_path || !strchr(path_text, ' '));
  if (!path_clean || !krel_http_text_is_clean(host_text)) {
    report_engine("Error in krel_http_data_processor_oline::", operation,
                  "(), control character in host or path; request refused.", krel_log_softfail);
    return 0;
  }

  krel_string_buffer head;
  head.append(method);
  head.append(" ");
  // Servers refuse a target without its leading "/".
  if (path_text[0] != '/') head.append_char('/');
  if (encode_path) {
    append_encoded_path(head, path_text);
  } else {
    head.append(path_text);
  }
  head.append(" ");
  head.append(http_version_text());
  head.append("\r\nHost: ");
  head.append(host_text ? host_text : "(null)");
  head.append("\r\n");
  if (strcmp(method, "POST") == 0) {
    head.append("Content-Type: ");
    head.append(content_type_name(content_type_code));
    head.append("; charset=utf-8\r\n");
  }
  if (!finish_head(operation, head, 1, body_length, 1)) return 0;
  // The method and the waiting state are recorded after the head is queued, so a refused head
  // leaves them alone.
  safe_strcpy(sent_method, method, sizeof sent_method);
  awaiting_response = 1;
  if (strcmp(method, "POST") != 0) return 1;
  // A length of 0 makes fill_content_body return 1 at once without needing a callback; a negative
  // length leaves the end of the body to the callback.
  tx_remaining = body_length;
  return fill_content_body();
}

int krel_http_data_processor_oline::queue_head(const char *operation, krel_string_buffer &head) {
  if (head.is_full()) {
    // A cut head would reach the peer as a different message: send nothing.
    head.set_quiet(1);
    report_engine("Error in krel_http_data_processor_oline::", operation,
                  "(), message head too long for its buffer; not sent.", krel_log_softfail);
    return 0;
  }
  output.append_text(head.text());
  return 1;
}

int krel_http_data_processor_oline::finish_head(const char *operation, krel_string_buffer &head, int request,
                                                int body_length, int cookie_lines) {
  // write_common_headers changes these three while it composes the text, before queue_head can
  // tell whether the head fits.
  int32_t saved_chunked_out = chunked_out;
  int32_t saved_close_after_receive = close_after_receive;
  int32_t saved_close_after_send = close_after_send;
  write_common_headers(head, request, body_length);
  if (cookie_lines) write_set_cookie_lines(head);
  head.append("\r\n");
  if (queue_head(operation, head)) return 1;
  chunked_out = saved_chunked_out;
  close_after_receive = saved_close_after_receive;
  close_after_send = saved_close_after_send;
  return 0;
}

void krel_http_data_processor_oline::write_common_headers(krel_string_buffer &buffer, int request, int body_length) {
  chunked_out = 0;
  // For a length of 500 this writes "Transfer-Encoding: chunked" if allowed and neither side is
  // limited to HTTP/1.0, otherwise "Content-Length: 500". A negative length without chunking gets
  // neither line, so the end of the connection has to mark the end of the body.
  if (body_length != 0) {
    if (allow_chunked && http_version > 10 && !http10) {
      chunked_out = 1;
      buffer.append("Transfer-Encoding: chunked\r\n");
    } else if (body_length >= 0) {
      char length_line[48];
      snprintf(length_line, sizeof length_line, "Content-Length: %d\r\n", body_length);
      buffer.append(length_line);
    }
  } else {
    buffer.append("Content-Length: 0\r\n");
  }
  bool old_version = http_version <= 10 || http10;
  if (request) {
    if (auth_user[0] || auth_password[0]) {
      krel_string_buffer pair;
      pair.set_quiet(1);
      pair.append(auth_user);
      pair.append(":");
      pair.append(auth_password);
      buffer.append("Authorization: Basic ");
      // The pair is sent as Base64 of "user:password"; "a:b" becomes "YTpi".
      buffer.append_base64_text(pair.text());
      buffer.append("\r\n");
      // The joined pair holds the password in plain text, so it is wiped as soon as it is encoded.
      pair.clear_and_zero();
    }
    buffer.append("Accept-Encoding: identity\r\n");
    if (expect_continue) buffer.append("Expect: 100-continue\r\n");
    if (close_requested || old_version) {
      buffer.append("Connection: close\r\n");
      // A requester has to stay connected until the response is in, whereas the responder below
      // may close once its bytes are sent.
      close_after_receive = 1;
    }
  } else if (close_requested || old_version || body_length < 0) {
    buffer.append("Connection: close\r\n");
    close_after_send = 1;
  }
}

int krel_http_data_processor_oline::get_output(char *buffer, int size) {
  if (size < 1 || closed) return -1;
  // Refilling comes before the queue is looked at, so body bytes that have just become available
  // go out in this same call.
  if (tx_remaining != 0 && !fill_content_body()) return -1;
  if (in_body || !output.is_empty()) return output.read_block(buffer, size);
  // Reached when the queue is empty, so the owner is told to close on the call after the one that
  // took the last bytes. Clearing the flag keeps later calls from repeating the callback.
  if (close_after_send) {
    if (on_close_connection) on_close_connection(this, user_data);
    close_after_send = 0;
    close_after_receive = 0;
    close_requested = 0;
    first_line_seen = 0;
  }
  // This call still returns 0; the next one finds closed set and returns -1.
  if (close_when_drained) closed = 1;
  return 0;
}

// Returns 1 both when the body is finished and when the callback has nothing for now; tx_remaining
// tells the two apart for get_output. Otherwise the loop goes on, so a callback that always has
// data gets its whole body queued in one call.
int krel_http_data_processor_oline::fill_content_body() {
  if (tx_remaining == 0) return 1;
  if (!on_get_tx_data) {
    notify_hook("Error in krel_http_data_processor_oline::fill_content_body(), tx callback function was NULL.",
                krel_log_softfail, krel_fac_http);
    return 0;
  }
  char piece[tx_piece_size];
  for (;;) {
    // A body of 10000 bytes is asked for as 8192 and then 1808; an unknown length asks for full
    // pieces.
    int wanted = (tx_remaining >= 1 && tx_remaining < tx_piece_size) ? tx_remaining : tx_piece_size;
    int c = on_get_tx_data(this, user_data, piece, wanted);
    // More than was asked for cannot have come from the piece buffer.
    if (c < -1 || c > wanted) return 0;
    if (c == 0) return 1;
    if (c == -1) {
      if (chunked_out) {
        append_last_chunk(output);
        tx_remaining = 0;
        return 1;
      }
      // Ending early is a failure when a length was announced, because the peer would wait for the
      // missing bytes. With a negative length this is the normal end.
      return tx_remaining <= 0 ? 1 : 0;
    }
    if (chunked_out) {
      // The largest piece gives "2000" and a line end, six characters, well within the buffer.
      char size_line[16];
      snprintf(size_line, sizeof size_line, "%x%s", c, "\r\n");
      output.append_text(size_line);
    }
    output.append_bytes(piece, c);
    // A negative count has to stay negative: counting it down would lose its meaning of "length
    // unknown".
    if (tx_remaining > 0) tx_remaining -= c;
    if (chunked_out) {
      output.append_text("\r\n");
      if (tx_remaining == 0) {
        append_last_chunk(output);
        return 1;
      }
    } else if (tx_remaining == 0) {
      return 1;
    }
  }
}

int krel_http_data_processor_oline::set_basic_authentication_credentials(const char *user, const char *password) {
  auth_user[0] = 0;
  auth_password[0] = 0;
  int result = 1;
  const char *texts[2] = {user ? user : "", password ? password : ""};
  char *fields[2] = {auth_user, auth_password};
  for (int i = 0; i < 2; i++) {
    // The limit is the field size of 64 less the terminator.
    if (strlen(texts[i]) > 63) {
      // A password is never written to the log.
      report_engine(
          "Error in krel_http_data_processor_oline::set_basic_authentication_credentials() - incoming string '",
          i == 0 ? texts[i] : "(password)", "' too long.", krel_log_softfail);
      result = 0;
    }
    snprintf(fields[i], 64, "%s", texts[i]);
  }
  return result;
}
