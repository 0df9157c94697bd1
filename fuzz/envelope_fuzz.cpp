// The ":uk1:" envelope: opening any bytes or base64 text under any pass phrase never
// writes past the output and gives 0 unless the digest matched; sealing then opening
// gives the data back, and a changed byte or pass phrase makes opening fail.

#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/envelope.h"
#include "runtime/string_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  int out_size = in.take_int(0, 600);
  int flip = in.take_int(0, 700);
  std::string pass = in.take_text(80);
  std::string base64 = in.take_text(2000);
  std::string bytes = in.take_rest();

  std::unique_ptr<unsigned char[]> out(new unsigned char[out_size + 1]);
  int opened = krel_uk1_open(bytes.data(), (int)bytes.size(), pass.c_str(), out.get(), out_size);
  fuzz_check(opened >= 0 && opened <= out_size);
  opened = krel_uk1_open_base64(base64.c_str(), pass.c_str(), out.get(), out_size);
  fuzz_check(opened >= 0 && opened <= out_size);
  krel_string_buffer text;
  text.set_quiet(1);
  text.append_uk1_opened(pass.c_str(), base64.c_str());
  text.clear_and_zero();

  // Round trip of the input's bytes.
  if (bytes.size() > 500) bytes.resize(500);
  int count = (int)bytes.size();
  std::unique_ptr<unsigned char[]> sealed(new unsigned char[count + krel_uk1_overhead]);
  fuzz_check(krel_uk1_seal(sealed.get(), count + krel_uk1_overhead - 1, pass.c_str(), bytes.data(), count) == 0);
  fuzz_check(krel_uk1_seal(sealed.get(), count + krel_uk1_overhead, pass.c_str(), bytes.data(), count) ==
             count + krel_uk1_overhead);
  std::unique_ptr<unsigned char[]> back(new unsigned char[count + 1]);
  fuzz_check(krel_uk1_open(sealed.get(), count + krel_uk1_overhead, pass.c_str(), back.get(), count) == count);
  fuzz_check(memcmp(back.get(), bytes.data(), count) == 0);
  if (count > 0) {
    fuzz_check(krel_uk1_open(sealed.get(), count + krel_uk1_overhead, pass.c_str(), back.get(), count - 1) == 0);
    std::string other = pass + "x";
    fuzz_check(krel_uk1_open(sealed.get(), count + krel_uk1_overhead, other.c_str(), back.get(), count) == 0);
    int at = flip % (count + krel_uk1_overhead);
    if (at >= 16) {  // the salt is not covered by the digest, only by the key it makes
      sealed[at] ^= 0x01;
      fuzz_check(krel_uk1_open(sealed.get(), count + krel_uk1_overhead, pass.c_str(), back.get(), count) == 0);
    }
  }
  krel_string_buffer armoured;
  armoured.set_quiet(1);
  armoured.append_uk1_sealed(pass.c_str(), bytes.data(), count);
  fuzz_check(krel_uk1_open_base64(armoured.text(), pass.c_str(), back.get(), count) == count);
  fuzz_check(memcmp(back.get(), bytes.data(), count) == 0);
  return 0;
}
