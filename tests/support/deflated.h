#pragma once
// Text compressed in one go with zlib, as a server would publish it: the gzip form
// (a ".gz" file) or the bare zlib form. Header-only, so that the benchmarks can use it
// without the test library.

#include <zlib.h>

#include <string>

inline std::string deflated(const std::string &text, bool gzip = true) {
  z_stream stream = {};
  deflateInit2(&stream, 9, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, (uLong)text.size()) + 64, '\0');
  stream.next_in = (Bytef *)text.data();
  stream.avail_in = (uInt)text.size();
  stream.next_out = (Bytef *)out.data();
  stream.avail_out = (uInt)out.size();
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
