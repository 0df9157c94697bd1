/*
 * Compares the frame header's type name with the expected one and only then parses the payload,
 * sending either failure through one report function.
 */
#include "krel_rpc/proto_extract.h"

#include <google/protobuf/message_lite.h>

#include "runtime/log_quote.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"

namespace {

const char *or_null_text(const char *text) {
  return text != nullptr ? text : "(null)";
}

// A null received leaves out the "got type" part, which is how a parse failure reads differently
// from a type mismatch.
void report_extract_failure(const char *who, const char *problem, const char *expected, const char *received) {
  krel_string_buffer message;
  message.append("Error in ");
  message.append(who);
  message.append("::try_extract_proto(), ");
  message.append(problem);
  message.append(" '");
  message.append(or_null_text(expected));
  if (received != nullptr) {
    message.append("', got type '");
    message.append(krel_log_quote(received).text);
  }
  message.append("'.");
  notify_hook(message.text(), krel_log_perr, krel_fac_rpc_channel_interface);
}

}  // namespace

int krel_rpc_extract_proto(const char *who, const char *expected, const krel_rpc::krel_proto_framer_frameinfo &header,
                           const uint8_t *payload, int32_t length, google::protobuf::MessageLite *message) {
  const char *received = header.proto_name().c_str();
  if (!word_equal(received, expected)) {
    report_extract_failure(who, "expected proto type", expected, received);
    return 0;
  }
  // A protobuf message with no fields set serialises to zero bytes, so an empty payload is a valid
  // message and leaves message as the caller passed it.
  if (payload == nullptr || length == 0) return 1;
  // A negative length cannot describe bytes; it is a broken frame, not an empty one.
  if (length < 0 || !message->ParseFromArray(payload, length)) {
    report_extract_failure(who, "parse failed for type", expected, nullptr);
    return 0;
  }
  return 1;
}
