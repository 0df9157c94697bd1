#include "krel_rpc/message_bytes.h"

#include <google/protobuf/message_lite.h>

#include <cstdlib>

krel_rpc_serialise_result krel_rpc_serialise(const google::protobuf::MessageLite &message, size_t limit,
                                             uint8_t **bytes, int32_t *length, size_t *size) {
  *bytes = nullptr;
  *length = 0;
  *size = message.ByteSizeLong();
  if (*size > limit) return krel_rpc_serialise_too_large;
  // An empty message still gets a buffer of its own, so that a payload pointer of null
  // keeps meaning "no payload" (error responses).
  uint8_t *buffer = static_cast<uint8_t *>(malloc(*size > 0 ? *size : 1));
  if (buffer == nullptr) return krel_rpc_serialise_failed;
  if (!message.SerializeToArray(buffer, static_cast<int>(*size))) {
    free(buffer);
    return krel_rpc_serialise_failed;
  }
  *bytes = buffer;
  *length = static_cast<int32_t>(*size);
  return krel_rpc_serialised;
}
