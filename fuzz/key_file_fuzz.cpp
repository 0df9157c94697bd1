// Key files ("Krel Public Key File", "Krel Private Key File") and the key directory's
// files as they lie on disk: the input is written to a scratch file and read by every
// reader; none may fail harder than refusing it.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/key_directory.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"

namespace {

// A scratch directory for this process, also made the key directory.
const std::string &scratch() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/key_file_fuzz.XXXXXX";
    fuzz_check(mkdtemp(pattern) != nullptr);
    setenv("VELLMORA_KEY_DIR", pattern, 1);
    return std::string(pattern);
  }();
  return dir;
}

void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  fuzz_check(f != nullptr);
  fuzz_check(fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  fuzz_check(fclose(f) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  std::string pass = in.take_text(100);
  std::string bytes = in.take_rest();
  std::string path = scratch() + "/client_key.uk1";
  write_file(path, bytes);
  write_file(scratch() + "/client_key.pass", pass + "\n");

  delete krk::ippftf(path.c_str());
  delete krk::ipkftf(path.c_str(), pass.c_str());
  // A public key file read as private (and the reverse) is refused, not misread.
  if (bytes.compare(0, 20, "Krel Public Key File") == 0) fuzz_check(krk::ipkftf(path.c_str(), pass.c_str()) == nullptr);

  unsigned char raw[4096];
  krel_key_file_read(krel_key_file_client, raw, sizeof raw, nullptr);
  krel_string_buffer secret;
  secret.set_quiet(1);
  krel_string_buffer reason;
  reason.set_quiet(1);
  if (krel_key_file_read_pass(krel_key_file_client_pass, &secret, &reason)) fuzz_check(secret.length > 0);
  secret.clear_and_zero();
  delete krel_client_key_load(&reason);
  return 0;
}
