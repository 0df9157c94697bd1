#pragma once
// How an RPC transaction ended: a failure code (the frame header's failure_type
// values, 0 for success) and an optional text. Every transaction carries one; the
// codes travel in error responses, and time-outs and closes set them locally.

#include <cstdint>

class krel_string_buffer;

// The failure codes of the wire and of the program.
enum krel_rpc_failure_code : int32_t {
  krel_rpc_failure_none = 0,
  krel_rpc_failure_unknown = 1,
  krel_rpc_failure_response_too_large = 2,
  krel_rpc_failure_request_parse_failure = 3,
  krel_rpc_failure_response_parse_failure = 4,
  krel_rpc_failure_timeout = 30,
  krel_rpc_failure_unknown_service_name = 50,
  krel_rpc_failure_not_authorized = 51,
  krel_rpc_failure_invalid_args = 52,
  krel_rpc_failure_not_found = 53,
  krel_rpc_failure_wont_complete = 54,
  krel_rpc_failure_app_error = 70,
  krel_rpc_failure_overloaded = 71,
};

class krel_rpc_error {
 public:
  krel_rpc_error() : failure_code(krel_rpc_failure_none), failure_text(nullptr) {}
  ~krel_rpc_error();
  krel_rpc_error(const krel_rpc_error &) = delete;
  krel_rpc_error &operator=(const krel_rpc_error &) = delete;

  // Stores the code and a copy of the text (null leaves no text).
  void set_failure(int32_t code, const char *text);
  void set_failure_text(const char *text);
  int is_failure() const { return failure_code != krel_rpc_failure_none ? 1 : 0; }
  // The code's fixed name; never null.
  const char *get_failure_code_name() const;
  // "failure code N 'name' 'text'" ("(null)" for a missing text).
  void append_text(krel_string_buffer *buffer) const;
  // Time-outs and overload may succeed when tried again.
  int is_retryable() const;
  int is_not_authorized() const;

  int32_t failure_code;
  char *failure_text;
};

// The fixed name of any failure code, also of codes outside the table.
const char *krel_rpc_failure_code_name(int32_t code);
