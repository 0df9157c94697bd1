#pragma once
// A message's serialised bytes in a heap buffer of exactly its size, as every outgoing
// payload is carried: refused above the frame size limit.

#include <cstddef>
#include <cstdint>

namespace google::protobuf {
class MessageLite;
}

enum krel_rpc_serialise_result {
  krel_rpc_serialised = 1,
  krel_rpc_serialise_failed = 0,
  krel_rpc_serialise_too_large = -1,
};

// On success *bytes is a malloc'ed buffer (the caller frees it) and *length its byte
// count; *size always receives the message's serialised size.
krel_rpc_serialise_result krel_rpc_serialise(const google::protobuf::MessageLite &message, size_t limit,
                                             uint8_t **bytes, int32_t *length, size_t *size);
