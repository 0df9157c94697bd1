/*
 * Keeps the outcome of an RPC transaction and turns its code into a name, a log text and a retry
 * decision. One table supplies both name and retry flag through find_code(), so a new code needs a
 * row there to get either. The object owns its failure text, replaced by set_failure_text() and
 * freed by the destructor.
 */
#include "krel_rpc/rpc_error.h"

#include "runtime/string_buffer.h"

namespace {

struct failure_code_entry {
  int32_t code;
  const char *name;
  bool retryable;
};

constexpr failure_code_entry failure_codes[] = {
    {krel_rpc_failure_none, "none - no error", false},
    {krel_rpc_failure_unknown, "unknown", false},
    {krel_rpc_failure_response_too_large, "response too large", false},
    {krel_rpc_failure_request_parse_failure, "request parse failure - bad proto", false},
    {krel_rpc_failure_response_parse_failure, "response parse failure - bad proto", false},
    {krel_rpc_failure_timeout, "timeout", true},
    {krel_rpc_failure_unknown_service_name, "unknown service name", false},
    {krel_rpc_failure_not_authorized, "not authorized", false},
    {krel_rpc_failure_invalid_args, "invalid args", false},
    {krel_rpc_failure_not_found, "not found", false},
    {krel_rpc_failure_wont_complete, "won't complete", false},
    {krel_rpc_failure_app_error, "application error", false},
    {krel_rpc_failure_overloaded, "server overloaded", true},
};

// The codes have gaps (4 is followed by 30, then 50), so the table is searched by value and not
// indexed. Null means the code has no row, and each caller handles that case.
const failure_code_entry *find_code(int32_t code) {
  for (const failure_code_entry &entry : failure_codes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

const char *krel_rpc_failure_code_name(int32_t code) {
  const failure_code_entry *entry = find_code(code);
  return entry != nullptr ? entry->name : "(undefined, please update krel_rpc_error::get_failure_code_name())";
}

krel_rpc_error::~krel_rpc_error() {
  krel_free_and_clear(&failure_text);
}

void krel_rpc_error::set_failure(int32_t code, const char *text) {
  failure_code = code;
  set_failure_text(text);
}

void krel_rpc_error::set_failure_text(const char *text) {
  // Copy first: the new text may be the one being replaced.
  char *copy = krel_strdup(text);
  krel_free_and_clear(&failure_text);
  failure_text = copy;
}

const char *krel_rpc_error::get_failure_code_name() const {
  return krel_rpc_failure_code_name(failure_code);
}

// The number is written beside the name, so a code without a row can still be identified. A
// time-out without text gives: failure code 30 'timeout' '(null)'.
void krel_rpc_error::append_text(krel_string_buffer *buffer) const {
  if (buffer == nullptr) return;
  buffer->append("failure code ");
  buffer->append_int(failure_code);
  buffer->append(" '");
  buffer->append(get_failure_code_name());
  buffer->append("' '");
  buffer->append(failure_text != nullptr ? failure_text : "(null)");
  buffer->append("'");
}

int krel_rpc_error::is_retryable() const {
  const failure_code_entry *entry = find_code(failure_code);
  // A code without a row counts as not retryable.
  return entry != nullptr && entry->retryable ? 1 : 0;
}

int krel_rpc_error::is_not_authorized() const {
  return failure_code == krel_rpc_failure_not_authorized ? 1 : 0;
}
