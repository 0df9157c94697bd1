#pragma once
// The check every receiver makes before it trusts a payload: the frame header must
// name the expected message type (word_equal: first word, letter case ignored) and
// the payload bytes must parse into that type. Handlers and transactions share it, so
// that a hostile frame meets the same bounds everywhere.

#include <cstdint>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"

namespace google::protobuf {
class MessageLite;
}

// 1 when header's proto_name matches expected and the payload (none when payload is
// null or length is 0) parsed into message; 0 after reporting the mismatch or the
// parse failure as "Error in <who>::try_extract_proto(), ..." (perr, facility 204).
// message must be empty on entry; on failure it may hold part of the payload.
int krel_rpc_extract_proto(const char *who, const char *expected, const krel_rpc::krel_proto_framer_frameinfo &header,
                           const uint8_t *payload, int32_t length, google::protobuf::MessageLite *message);
