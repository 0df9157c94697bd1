/*
 * Frames blocks in two independent ways that a test can compare. In C++, a header is made from the
 * data's length and CRC and then sealed with a CRC of its own; the python route passes blocks or a
 * stream to a script and returns what it prints.
 */
#include "support/block_oracle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

#include "support/run_program.h"

namespace {

uint32_t zlib_crc(const std::string &bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string oracle_script() {
  return std::string(VELLMORA_FIXTURES) + "/rpc_block_oracle.py";
}

}  // namespace

// Numbers go low byte first: length 0x010203 gives 03 02 01, and bits above the 24th are dropped.
// The arguments are not checked against any data, so a test can seal a false length or checksum.
std::string oracle_block_header(uint32_t length, uint32_t data_crc, unsigned char byte3) {
  std::string head(8, '\0');
  head[3] = static_cast<char>(byte3);
  for (int i = 0; i < 3; i++) head[i] = static_cast<char>(length >> (8 * i));
  for (int i = 0; i < 4; i++) head[4 + i] = static_cast<char>(data_crc >> (8 * i));
  // Covers the eight bytes so far; just the low 16 bits are appended.
  uint32_t check = zlib_crc(head);
  head += static_cast<char>(check);
  head += static_cast<char>(check >> 8);
  return head;
}

std::string oracle_block(const std::string &data) {
  return oracle_block_header(static_cast<uint32_t>(data.size()), zlib_crc(data)) + data;
}

std::string python_frame_blocks(const std::vector<std::string> &blocks) {
  std::vector<std::string> argv = {"python3", oracle_script(), "frame"};
  std::string input;
  for (const std::string &b : blocks) {
    // The blocks are joined without separators, so these sizes alone mark where each one ends.
    argv.push_back(std::to_string(b.size()));
    input += b;
  }
  program_result r = run_program(argv, input);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

std::vector<std::string> python_unframe_blocks(const std::string &stream) {
  program_result r = run_program({"python3", oracle_script(), "unframe"}, stream);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> lines;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string hex_lower(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that byte 0xe9 indexes digits 14 and 9 instead of going negative.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
