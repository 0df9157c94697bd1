// The block framer against independent models of the wire (zlib's CRC-32 here and a
// python3 model): the known example blocks, streams split at every offset, damaged
// and over-long blocks, and the failed state.
#include "krel_rpc/line_framer_basic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "runtime/data_queue.h"
#include "support/block_oracle.h"
#include "support/report_recorder.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

std::string drain_tx(krel_line_framer_basic &framer) {
  std::string out;
  char chunk[1000];
  uint32_t n;
  while ((n = framer.tx_get_bytes(chunk, sizeof chunk)) > 0) out.append(chunk, n);
  return out;
}

uint32_t store(krel_line_framer_basic &framer, const std::string &data) {
  return framer.rx_store_framed_bytes(data.data(), static_cast<uint32_t>(data.size()));
}

// Takes every ready block.
std::vector<std::string> take_blocks(krel_line_framer_basic &framer) {
  std::vector<std::string> blocks;
  unsigned char *buffer = nullptr;
  uint32_t n = 0;
  while (framer.rx_get_data_block(&buffer, &n)) {
    blocks.emplace_back(reinterpret_cast<char *>(buffer), n);
    std::free(buffer);
  }
  return blocks;
}

std::vector<std::string> sample_blocks() {
  std::mt19937 rng(2108);
  std::vector<std::string> blocks = {"", "abc", "", std::string(1, '\0')};
  for (size_t n : {9u, 10u, 11u, 100u, 4071u, 4072u, 4073u, 9000u}) {
    std::string b(n, '\0');
    for (char &c : b) c = static_cast<char>(rng());
    blocks.push_back(b);
  }
  return blocks;
}

TEST(line_framer_basic, known_example_blocks) {
  const std::string empty = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x69, 0xDF});
  const std::string abc = bytes({0x03, 0, 0, 0, 0xC2, 0x41, 0x24, 0x35, 0x75, 0x3C}) + "abc";
  krel_line_framer_basic framer;
  EXPECT_EQ(framer.tx_has_data(), 0);
  EXPECT_EQ(framer.tx_store_data_block(nullptr, 0), 1);
  EXPECT_EQ(framer.tx_has_data(), 1);
  EXPECT_EQ(drain_tx(framer), empty);
  // A null pointer stands for an empty block whatever length comes with it.
  EXPECT_EQ(framer.tx_store_data_block(nullptr, 7), 1);
  EXPECT_EQ(framer.tx_store_data_block("abc", 3), 1);
  EXPECT_EQ(drain_tx(framer), empty + abc);
  EXPECT_EQ(framer.tx_has_data(), 0);
  EXPECT_EQ(oracle_block(""), empty);
  EXPECT_EQ(oracle_block("abc"), abc);

  EXPECT_EQ(store(framer, empty + abc), 23u);
  EXPECT_EQ(take_blocks(framer), (std::vector<std::string>{"", "abc"}));
  EXPECT_EQ(framer.get_failure_reason(), nullptr);
  EXPECT_EQ(framer.get_max_block_size(), 4000000u);
  EXPECT_EQ(framer.rx_get_space(), -1);
}

// What we send equals python's framing of the same blocks, and python reads our
// stream back into the same blocks.
TEST(line_framer_basic, stream_equals_the_python_model) {
  std::vector<std::string> blocks = sample_blocks();
  krel_line_framer_basic framer;
  std::vector<std::string> expected_lines;
  for (const std::string &b : blocks) {
    ASSERT_EQ(framer.tx_store_data_block(b.data(), static_cast<uint32_t>(b.size())), 1);
    expected_lines.push_back(std::to_string(b.size()) + " " + hex_lower(b));
  }
  std::string ours = drain_tx(framer);
  EXPECT_EQ(hex_lower(ours), hex_lower(python_frame_blocks(blocks)));
  EXPECT_EQ(python_unframe_blocks(ours), expected_lines);
}

// A stream cut in two at every offset, and fed one byte at a time, gives the same
// blocks in order; the header is checked the moment its tenth byte arrives.
TEST(line_framer_basic, stream_split_at_every_offset) {
  std::vector<std::string> blocks = {"", "abc", "", "hello, world", std::string(300, 'x'), ""};
  std::string stream = python_frame_blocks(blocks);
  for (size_t cut = 0; cut <= stream.size(); cut++) {
    krel_line_framer_basic framer;
    std::vector<std::string> got;
    EXPECT_EQ(store(framer, stream.substr(0, cut)), cut);
    got = take_blocks(framer);
    EXPECT_EQ(store(framer, stream.substr(cut)), stream.size() - cut);
    for (std::string &b : take_blocks(framer)) got.push_back(b);
    ASSERT_EQ(got, blocks) << "cut at " << cut;
  }
  krel_line_framer_basic framer;
  std::vector<std::string> got;
  for (size_t i = 0; i < stream.size(); i++) {
    store(framer, stream.substr(i, 1));
    // Bytes 10-19 are the header of "abc", behind the empty first block.
    if (i == 18) {
      EXPECT_EQ(framer.get_receive_state(), krel_line_framer_basic::rx_awaiting_header);
    }
    if (i == 19) {
      EXPECT_EQ(framer.get_receive_state(), krel_line_framer_basic::rx_awaiting_data);
    }
    for (std::string &b : take_blocks(framer)) got.push_back(b);
  }
  EXPECT_EQ(got, blocks);
}

TEST(line_framer_basic, block_becomes_ready_only_when_complete) {
  std::string block = oracle_block(std::string(5000, 'q'));
  krel_line_framer_basic framer;
  store(framer, block.substr(0, 9));
  EXPECT_EQ(framer.get_receive_state(), krel_line_framer_basic::rx_awaiting_header);
  store(framer, block.substr(9, 1));
  EXPECT_EQ(framer.get_receive_state(), krel_line_framer_basic::rx_awaiting_data);
  store(framer, block.substr(10, 4999));
  EXPECT_EQ(framer.rx_block_available(), 0);
  store(framer, block.substr(5009));
  EXPECT_EQ(framer.rx_block_available(), 1);
  EXPECT_EQ(framer.rx_block_available(), 1);
  uint32_t n = 0;
  // A null buffer pointer frees the block; the length is still given.
  EXPECT_EQ(framer.rx_get_data_block(nullptr, &n), 1);
  EXPECT_EQ(n, 5000u);
  EXPECT_EQ(framer.rx_get_data_block(nullptr, nullptr), 0);
}

// Every single-bit flip in the header fails at store time with the header report;
// every flip in the data fails when the block is complete with the data report.
TEST(line_framer_basic, flipped_bits_fail_the_receive_side) {
  const std::string block = oracle_block("abc");
  for (size_t bit = 0; bit < block.size() * 8; bit++) {
    std::string bad = block;
    bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
    report_recorder reports;
    krel_line_framer_basic framer;
    bool in_header = bit < 80;
    EXPECT_EQ(store(framer, bad.substr(0, 10)), 10u);
    EXPECT_EQ(framer.get_receive_state() == 0, in_header) << "bit " << bit;
    EXPECT_EQ(store(framer, bad.substr(10)), 3u);
    EXPECT_EQ(framer.rx_block_available(), 0) << "bit " << bit;
    EXPECT_STREQ(framer.get_failure_reason(), "receive data corruption");
    ASSERT_EQ(reports.count(), 1u) << "bit " << bit;
    recorded_report r = reports.reports()[0];
    EXPECT_EQ(r.level, krel_log_perr);
    EXPECT_EQ(r.facility, 200);
    const char *expected_start = in_header ? "Error in krel_line_framer_basic::rx_get_pull_frame_header(), "
                                           : "Error in krel_line_framer_basic::rx_get_data_block_available(), ";
    EXPECT_EQ(r.text.rfind(expected_start, 0), 0u) << r.text;
  }
}

TEST(line_framer_basic, failure_report_texts) {
  struct failure_case {
    std::string stream;
    std::string report;
  };
  std::string abc = oracle_block("abc");
  std::string bad_header = abc;
  bad_header[8] = 0x12;
  std::string bad_data = abc;
  bad_data[12] = 'd';
  const failure_case cases[] = {
      {bad_header,
       "Error in krel_line_framer_basic::rx_get_pull_frame_header(), expected header checksum of 0x123c, got 0x753c "
       "instead."},
      {bad_data,
       "Error in krel_line_framer_basic::rx_get_data_block_available(), frame of size 3, expected checksum of "
       "0x352441c2 but got 0xab40d461 instead."},
      {oracle_block_header(4000001, 0),
       "Error in krel_line_framer_basic::rx_get_pull_frame_header(), received frame size 4000001 exceeds hardcoded "
       "max of 4000000."},
      {oracle_block_header(0xFFFFFF, 0),
       "Error in krel_line_framer_basic::rx_get_pull_frame_header(), received frame size 16777215 exceeds hardcoded "
       "max of 4000000."},
  };
  for (const failure_case &c : cases) {
    report_recorder reports;
    krel_line_framer_basic framer;
    store(framer, c.stream);
    EXPECT_EQ(framer.rx_block_available(), 0);
    EXPECT_EQ(reports.count_text(c.report), 1u) << c.report;
    EXPECT_EQ(reports.count(), 1u);
  }
}

// Byte 3 is written as 0 and covered by the header check, but the length comes from
// bytes 0-2 alone: a peer's non-zero byte 3 with a matching check is read as usual.
TEST(line_framer_basic, byte_three_is_checked_not_counted) {
  krel_line_framer_basic framer;
  store(framer, oracle_block_header(3, 0x352441C2, 0x7F) + "abc");
  EXPECT_EQ(take_blocks(framer), std::vector<std::string>{"abc"});
}

TEST(line_framer_basic, size_limit_on_both_sides) {
  std::string big(4000001, 'z');
  report_recorder reports;
  krel_line_framer_basic sender;
  EXPECT_EQ(sender.tx_store_data_block(big.data(), 4000001), 0);
  EXPECT_EQ(reports.count_text(
                "Error in krel_line_framer_basic::tx_store_data_block(), data frame size 4000001 is too large."),
            1u);
  EXPECT_EQ(reports.reports()[0].level, krel_log_hardfail);
  EXPECT_EQ(sender.tx_has_data(), 0);
  ASSERT_EQ(sender.tx_store_data_block(big.data(), 4000000), 1);

  std::string stream = drain_tx(sender);
  ASSERT_EQ(stream.size(), 4000010u);
  EXPECT_EQ(stream.substr(0, 10), oracle_block(big.substr(0, 4000000)).substr(0, 10));
  krel_line_framer_basic receiver;
  EXPECT_EQ(store(receiver, stream.substr(0, 262144)), 262144u);
  EXPECT_EQ(store(receiver, stream.substr(262144)), 4000010u - 262144u);
  std::vector<std::string> got = take_blocks(receiver);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 4000000u);
  EXPECT_EQ(got[0], big.substr(0, 4000000));
}

TEST(line_framer_basic, failed_state_lasts_until_reset) {
  std::string bad = oracle_block("abc");
  bad[0] = 4;
  report_recorder reports;
  krel_line_framer_basic framer;
  store(framer, bad);
  ASSERT_STREQ(framer.get_failure_reason(), "receive data corruption");
  std::string good = oracle_block("later");
  EXPECT_EQ(store(framer, good), good.size());
  EXPECT_EQ(framer.rx_block_available(), 0);
  EXPECT_EQ(framer.rx_get_data_block(nullptr, nullptr), 0);
  EXPECT_STREQ(framer.get_failure_reason(), "receive data corruption");

  framer.reset();
  EXPECT_EQ(framer.get_failure_reason(), nullptr);
  store(framer, good);
  EXPECT_EQ(take_blocks(framer), std::vector<std::string>{"later"});
}

// A failed framer never reads its incoming bytes again, so it does not keep them: a
// peer that goes on sending cannot make it grow.
TEST(line_framer_basic, failed_framer_holds_no_more_bytes) {
  report_recorder reports;
  krel_line_framer_basic framer;
  store(framer, std::string(10, '\x55'));
  ASSERT_EQ(framer.get_receive_state(), krel_line_framer_basic::rx_failed);
  int64_t before = private_socket_queue_buffer::allocated_node_count() - private_socket_queue_buffer::free_node_count();
  std::string chunk(262144, 'x');
  for (int i = 0; i < 40; i++) EXPECT_EQ(store(framer, chunk), chunk.size());
  int64_t after = private_socket_queue_buffer::allocated_node_count() - private_socket_queue_buffer::free_node_count();
  EXPECT_LE(after, before);
}

// A store larger than one block can be is cut; the bytes after the cut are lost, so
// the receive side fails instead of reading on as if nothing were missing (a cut on a
// block boundary would otherwise drop whole blocks unnoticed).
TEST(line_framer_basic, oversized_store_fails_instead_of_losing_blocks) {
  std::string first = oracle_block(std::string(3999990, 'a'));
  ASSERT_EQ(first.size(), 4000000u);
  std::string stream = first + oracle_block("abc");
  report_recorder reports;
  krel_line_framer_basic framer;
  EXPECT_EQ(store(framer, stream), 4000000u);
  EXPECT_EQ(
      reports.count_text("Error in krel_line_framer_basic::rx_store_framed_bytes(), tried to store 4000013 bytes?"),
      1u);
  EXPECT_EQ(reports.count_text("Error in krel_line_framer_basic::rx_store_framed_bytes(), tried to store 4000013 bytes "
                               "but only stored 4000000."),
            1u);
  EXPECT_STREQ(framer.get_failure_reason(), "receive data corruption");
  EXPECT_EQ(framer.rx_block_available(), 0);
}

TEST(line_framer_basic, reset_empties_both_sides) {
  krel_line_framer_basic framer;
  framer.tx_store_data_block("abc", 3);
  store(framer, oracle_block("xyz") + oracle_block("pending").substr(0, 12));
  ASSERT_EQ(framer.rx_block_available(), 1);
  framer.reset();
  EXPECT_EQ(framer.tx_has_data(), 0);
  EXPECT_EQ(framer.rx_block_available(), 0);
  EXPECT_EQ(framer.get_receive_state(), krel_line_framer_basic::rx_awaiting_header);
  store(framer, oracle_block("fresh"));
  EXPECT_EQ(take_blocks(framer), std::vector<std::string>{"fresh"});
}

}  // namespace
