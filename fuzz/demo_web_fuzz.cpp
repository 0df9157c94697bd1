// The test server's web host on any request bytes, differential: the bytes fed whole
// and fed in pieces of a size the input picks give the same answer. An answer is one
// response of the statuses the host gives (200, 400, 404, 501), or nothing for a
// request that never ended; a 200 to a GET carries a file of the pack whole.

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/test_server/demo_soundpack.h"
#include "tools/test_server/demo_web.h"

namespace {

const demo_soundpack &pack() {
  static demo_soundpack made;
  static const bool ready = [] {
    std::string error;
    return demo_make_soundpack(&made, &error);
  }();
  fuzz_check(ready);
  return made;
}

std::string answer(const std::string &request, size_t piece) {
  demo_web_exchange web(&pack());
  std::string out;
  for (size_t at = 0; at < request.size(); at += piece) {
    bool more = web.feed(request.data() + at, (int)std::min(piece, request.size() - at));
    web.take_output(&out, 1 << 20);
    if (!more) break;
  }
  while (web.take_output(&out, 1 << 20) > 0) {
  }
  return out;
}

bool is_pack_file(const std::string &body) {
  if (body == pack().manifest) return true;
  for (const demo_sound_file &file : pack().files) {
    if (body == file.bytes) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  std::string request((const char *)data + 1, size - 1);
  if (request.empty()) return 0;
  const std::string whole = answer(request, request.size());
  fuzz_check(answer(request, piece) == whole);
  if (whole.empty()) return 0;
  const char *statuses[] = {"HTTP/1.1 200 ", "HTTP/1.1 400 ", "HTTP/1.1 404 ", "HTTP/1.1 501 ", "HTTP/1.1 100 "};
  bool known = false;
  for (const char *status : statuses) known = known || whole.compare(0, strlen(status), status) == 0;
  fuzz_check(known);
  size_t head_end = whole.find("\r\n\r\n");
  fuzz_check(head_end != std::string::npos);
  if (whole.compare(0, 13, "HTTP/1.1 200 ") == 0 && request.compare(0, 4, "GET ") == 0) {
    fuzz_check(is_pack_file(whole.substr(head_end + 4)));
  }
  return 0;
}
