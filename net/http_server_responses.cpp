/*
 * Builds HTTP response heads as text and passes them to finish_head together with the body length.
 * send_response opens a response whose body follows through fill_content_body, while the fixed
 * codes all go through queue_fixed_response with a length of 0. Both paths first ask
 * check_ready_for_message and refuse text with control characters, so a refused call returns 0
 * before a head is put together.
 */
#include <cstdio>

#include "net/http_data_processor.h"
#include "net/http_text.h"
#include "runtime/report.h"
#include "runtime/words.h"

namespace {

// Null and empty both take the fallback: a 400 given "" says "Bad request".
const char *or_default(const char *reason, const char *fallback) {
  return reason && *reason ? reason : fallback;
}

// A reason or location with a control character would end the status or header line
// early and let the rest pose as headers.
bool refuse_unclean(const char *operation, const char *text) {
  // A null text counts as clean and passes, so the callers deal with null themselves.
  if (krel_http_text_is_clean(text)) return false;
  krel_string_buffer message;
  message.append("Error in krel_http_data_processor_oline::");
  message.append(operation);
  message.append("(), control character in the response text; response refused.");
  notify_hook(message.text(), krel_log_softfail, krel_fac_http);
  return true;
}

}  // namespace

int krel_http_data_processor_oline::send_response(int code, int content_type_code, int body_length,
                                                  const char *reason_text) {
  const char operation[] = "send_response";
  if (check_ready_for_message(operation) || refuse_unclean(operation, reason_text)) return 0;
  char code_text[24];
  snprintf(code_text, sizeof code_text, " %d ", code);
  krel_string_buffer head;
  head.append(http_version_text());
  head.append(code_text);
  head.append(reason_text ? reason_text : "(null)");
  head.append("\r\nContent-Type: ");
  head.append(content_type_name(content_type_code));
  head.append("; charset=utf-8\r\n");
  if (!finish_head(operation, head, 0, body_length, 1)) return 0;
  // For HEAD, finish_head still gets the full body_length, but no body bytes are left to send. Set
  // only after the head was accepted, so a failed call does not start a count here.
  tx_remaining = word_equal(request_method, "HEAD") ? 0 : body_length;
  return fill_content_body();
}

// extra_name must bring its own colon and space, since the value follows directly: "Location: "
// and "/a" give "Location: /a". A null extra_name leaves the line out. reason_text must not be
// null; the callers pass a literal or the result of or_default.
int krel_http_data_processor_oline::queue_fixed_response(const char *operation, const char *code,
                                                         const char *reason_text, const char *extra_name,
                                                         const char *extra_value, int close) {
  if (check_ready_for_message(operation) || refuse_unclean(operation, reason_text) ||
      refuse_unclean(operation, extra_value)) {
    return 0;
  }
  krel_string_buffer head;
  head.append(http_version_text());
  head.append(" ");
  head.append(code);
  head.append(" ");
  head.append(reason_text);
  head.append("\r\n");
  if (extra_name) {
    head.append(extra_name);
    head.append(extra_value ? extra_value : "(null)");
    head.append("\r\n");
  }
  // The close mark is in place while finish_head runs and is put back when it fails, so a 400 that
  // was not queued does not leave the connection marked for closing.
  int32_t saved_close_requested = close_requested;
  if (close) close_requested = 1;
  if (finish_head(operation, head, 0, 0, 0)) return 1;
  close_requested = saved_close_requested;
  return 0;
}

int krel_http_data_processor_oline::send_response_100() {
  return queue_fixed_response("send_response_100", "100", "continue", nullptr, nullptr, 0);
}

int krel_http_data_processor_oline::send_response_301(const char *location) {
  return queue_fixed_response("send_response_301", "301", "Moved Permanently", "Location: ", location, 0);
}

// The one fixed response here that asks for the connection to close.
int krel_http_data_processor_oline::send_response_400(const char *reason_text) {
  return queue_fixed_response("send_response_400", "400", or_default(reason_text, "Bad request"), nullptr, nullptr, 1);
}

int krel_http_data_processor_oline::send_response_413(const char *reason_text) {
  return queue_fixed_response("send_response_413", "413", or_default(reason_text, "Content Body Too Large"), nullptr,
                              nullptr, 0);
}

int krel_http_data_processor_oline::send_response_415(const char *reason_text) {
  return queue_fixed_response("send_response_415", "415", or_default(reason_text, "Content Body in Unsupported Format"),
                              nullptr, nullptr, 0);
}

int krel_http_data_processor_oline::send_response_501() {
  return queue_fixed_response("send_response_501", "501", "Unimplemented", nullptr, nullptr, 0);
}
