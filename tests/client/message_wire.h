#pragma once
// Helpers of the game message tests: the wire-form helpers, one-byte-length fields, and
// a catcher of the protobuf runtime's own log lines (its UTF-8 reports).

#include <google/protobuf/stubs/logging.h>

#include <string>
#include <vector>

#include "support/wire_bytes.h"

// A length-delimited field: tag byte, one-byte length, the text.
inline std::string field(int tag, const std::string &text) {
  return bytes({tag, static_cast<int>(text.size())}) + text;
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
