// Differential: the base64 decoder against a plain model of its lenient rules
// (base64.h), the encoder against OpenSSL's, and decode(encode(bytes)) == bytes.

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/base64.h"
#include "runtime/string_buffer.h"

namespace {

// The test for NUL is needed because strchr also finds the string's terminator, which would give
// 64. Characters outside the alphabet count as 0, the same as 'A'.
int model_value(char c) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const char *p = c ? strchr(alphabet, c) : nullptr;
  return p ? (int)(p - alphabet) : 0;
}

// Groups of four characters give three bytes; a final group of n characters gives
// n - 1 bytes. Reading ends at the first "=" or the end.
std::string model_decode(const std::string &text) {
  std::string bits;
  size_t n = text.find('=');
  if (n == std::string::npos) n = text.size();
  std::string out;
  uint32_t group = 0;
  size_t in_group = 0;
  for (size_t i = 0; i < n; i++) {
    // Six bits enter at the low end, so the first character ends up highest: "TWFu" is 19, 22, 5,
    // 46, which makes 0x4D616E, "Man".
    group = group << 6 | (uint32_t)model_value(text[i]);
    if (++in_group == 4) {
      out += (char)(group >> 16);
      out += (char)(group >> 8);
      out += (char)group;
      group = 0;
      in_group = 0;
    }
  }
  // One leftover character holds only six bits and gives no byte. Two or three are shifted up as
  // if zeros filled the group: "TWE" becomes 0x4D6100, and its top two bytes are "Ma".
  if (in_group >= 2) {
    group <<= 6 * (4 - in_group);
    out += (char)(group >> 16);
    if (in_group == 3) out += (char)(group >> 8);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  // The order of these draws fixes what a saved input means; changing it changes the case that
  // input replays.
  int capacity = in.take_int(1, 300);
  std::string text = in.take_text(4000);

  std::string expected = model_decode(text);
  // Rounding down agrees with the model's tail rule: 7 characters give 42 / 8 = 5 bytes, three
  // from the full group and two from the rest.
  fuzz_check(krel_base64_decoded_length(text.c_str()) ==
             (int)(text.find('=') == std::string::npos ? text.size() * 6 / 8 : text.find('=') * 6 / 8));
  fuzz_check(krel_base64_decoded_length(text.c_str()) == (int)expected.size());
  std::vector<unsigned char> out(capacity);
  int written = krel_base64_decode(out.data(), capacity, text.c_str());
  // An exact fit must succeed; one byte too few must return 0, not a partial count.
  if ((int)expected.size() <= capacity) {
    fuzz_check(written == (int)expected.size());
    fuzz_check(memcmp(out.data(), expected.data(), written) == 0);
  } else {
    fuzz_check(written == 0);
  }
  for (char c : text) fuzz_check(krel_base64_value(c) == model_value(c));

  krel_string_buffer decoded;
  decoded.set_quiet(1);
  decoded.append_base64_decoded(text.c_str());
  // Unlike the plain decoder, the string buffer keeps the leading bytes that fit.
  size_t kept = expected.size() < (size_t)decoded.capacity ? expected.size() : (size_t)decoded.capacity;
  fuzz_check(decoded.length == (int)kept && memcmp(decoded.data, expected.data(), kept) == 0);

  // The encoder: the rest of the input as bytes.
  std::string bytes = in.take_rest();
  if (bytes.size() > 3000) bytes.resize(3000);
  krel_string_buffer encoded;
  fuzz_check(encoded.append_base64(bytes.data(), (int)bytes.size()) == 1);
  // EVP_EncodeBlock pads the last group and adds a NUL: 4 bytes need 9, and this gives 12.
  std::vector<unsigned char> reference(bytes.size() / 3 * 4 + 8);
  int reference_length = EVP_EncodeBlock(reference.data(), (const unsigned char *)bytes.data(), (int)bytes.size());
  fuzz_check(encoded.length == reference_length);
  fuzz_check(memcmp(encoded.data, reference.data(), reference_length) == 0);
  std::vector<unsigned char> back(bytes.size() + 1);
  int back_length = krel_base64_decode(back.data(), (int)back.size(), encoded.data);
  fuzz_check(back_length == (int)bytes.size());
  fuzz_check(memcmp(back.data(), bytes.data(), bytes.size()) == 0);
  return 0;
}
