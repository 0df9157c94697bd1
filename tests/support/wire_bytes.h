#pragma once
// Helpers of the wire-form tests of protobuf messages: byte strings written out as
// numbers, hex texts for readable failures, and protoc as an outside encoder and
// decoder of our schemas.

#include <initializer_list>
#include <string>
#include <vector>

#include "support/run_program.h"

inline std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// protoc with the repository as its import root: mode is "encode" or "decode" (with a
// type name and a schema path such as "client/wendle_rpc_messages.proto") or
// "decode_raw" (neither).
inline program_result protoc(const std::string &mode, const std::string &type, const std::string &schema,
                             const std::string &input) {
  std::vector<std::string> argv = {"protoc", std::string("--proto_path=") + VELLMORA_SOURCE_DIR};
  if (mode == "decode_raw") {
    argv.push_back("--decode_raw");
  } else {
    argv.push_back("--" + mode + "=" + type);
    argv.push_back(schema);
  }
  return run_program(argv, input);
}
