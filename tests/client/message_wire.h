#pragma once
// Helpers of the game message tests: byte strings written out as numbers, hex texts
// for readable failures, protoc as an outside encoder and decoder of our schemas, and a
// catcher of the protobuf runtime's own log lines (its UTF-8 reports).

#include <google/protobuf/stubs/logging.h>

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

// A length-delimited field: tag byte, one-byte length, the text.
inline std::string field(int tag, const std::string &text) {
  return bytes({tag, static_cast<int>(text.size())}) + text;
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

// Collects what the protobuf runtime logs while it lives, instead of printing it.
class protobuf_log_catcher {
 public:
  protobuf_log_catcher() {
    lines().clear();
    previous = google::protobuf::SetLogHandler(&catch_line);
  }
  ~protobuf_log_catcher() { google::protobuf::SetLogHandler(previous); }
  protobuf_log_catcher(const protobuf_log_catcher &) = delete;
  protobuf_log_catcher &operator=(const protobuf_log_catcher &) = delete;

  std::string text() const {
    std::string all;
    for (const std::string &line : lines()) all += line + "\n";
    return all;
  }

 private:
  static std::vector<std::string> &lines() {
    static std::vector<std::string> kept;
    return kept;
  }
  static void catch_line(google::protobuf::LogLevel, const char *, int, const std::string &message) {
    lines().push_back(message);
  }

  google::protobuf::LogHandler *previous;
};
