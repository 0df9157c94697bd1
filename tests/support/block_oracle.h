#pragma once
// Independent models of the RPC block framing for the framing tests: blocks built with
// zlib's CRC-32 in the test itself, and a python3 model (fixtures/rpc_block_oracle.py)
// run as an outside program.

#include <cstdint>
#include <string>
#include <vector>

// The 10-byte header that announces length bytes with the given data checksum (and
// byte 3, always 0 from a sound sender).
std::string oracle_block_header(uint32_t length, uint32_t data_crc, unsigned char byte3 = 0);
// A whole block: header and data.
std::string oracle_block(const std::string &data);
// The framed stream of the blocks, as python3 writes it.
std::string python_frame_blocks(const std::vector<std::string> &blocks);
// python3's reading of a framed stream: "N hexdata" per block, "error: ..." when it
// stops at a fault.
std::vector<std::string> python_unframe_blocks(const std::string &stream);
// Lower-case hexadecimal of bytes, as python's bytes.hex().
std::string hex_lower(const std::string &bytes);
