#pragma once
// A message of any type name with any payload bytes, for scenarios that test how the
// client copes with what a broken or hostile server sends: a type name its handler
// does not expect, bytes that do not parse, a service it does not know. It only
// serialises (to exactly its bytes); nothing parses into it.

#include <google/protobuf/message_lite.h>

#include <string>

class raw_message : public google::protobuf::MessageLite {
 public:
  raw_message(std::string type_name, std::string bytes) : type_name(std::move(type_name)), bytes(std::move(bytes)) {}

  std::string GetTypeName() const override { return type_name; }
  google::protobuf::MessageLite *New(google::protobuf::Arena *) const override {
    return new raw_message(type_name, "");
  }
  void Clear() override { bytes.clear(); }
  bool IsInitialized() const override { return true; }
  void CheckTypeAndMergeFrom(const google::protobuf::MessageLite &other) override {
    bytes += static_cast<const raw_message &>(other).bytes;
  }
  size_t ByteSizeLong() const override { return bytes.size(); }
  int GetCachedSize() const override { return (int)bytes.size(); }
  uint8_t *_InternalSerialize(uint8_t *target, google::protobuf::io::EpsCopyOutputStream *stream) const override {
    return stream->WriteRaw(bytes.data(), (int)bytes.size(), target);
  }
  const char *_InternalParse(const char *, google::protobuf::internal::ParseContext *) override { return nullptr; }

  std::string type_name;
  std::string bytes;
};
