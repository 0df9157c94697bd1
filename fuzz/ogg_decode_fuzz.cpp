// The Ogg Vorbis decoding of sound-pack files: the whole-file decode under a cap and
// the streaming readers, on whatever bytes a downloaded file may hold. Checks what the
// callers rely on: the result codes, a decoded size within the cap and the declared
// channels, and reads that stay within the room they were given, in whole frames.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/oggdec_buffer.h"
#include "audio/oggdec_stream.h"
#include "audio/pcm_sample_buffer.h"
#include "fuzz/fuzz_support.h"
#include "runtime/string_buffer.h"

namespace {

constexpr int64_t cap_bytes = 1 << 20;

// The decoders read files: each input is written to one file of this process.
const std::string &input_path() {
  static const std::string path = [] {
    const char *dir = getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/ogg_decode_fuzz_XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    int fd = mkstemp(buffer.data());
    fuzz_check(fd >= 0);
    close(fd);
    std::string made(buffer.data());
    static std::string removed_at_exit;
    removed_at_exit = made;
    atexit([] { unlink(removed_at_exit.c_str()); });
    return made;
  }();
  return path;
}

void write_input(const uint8_t *data, size_t size) {
  FILE *file = fopen(input_path().c_str(), "wb");
  fuzz_check(file);
  if (size) fuzz_check(fwrite(data, size, 1, file) == 1);
  fclose(file);
}

void check_whole_file() {
  krel_oggdec_buffer holder;
  int result = holder.decode_from_file(input_path().c_str(), cap_bytes);
  fuzz_check(result >= 0 && result <= 3);
  fuzz_check((result == 0) == (holder.buffer != nullptr));
  if (holder.buffer) {
    fuzz_check((int64_t)holder.buffer->total_samples * 2 <= cap_bytes);
    fuzz_check(holder.buffer->channels >= 1);
    fuzz_check(holder.buffer->total_samples == 0 || holder.buffer->samples);
    holder.buffer->fade_in(5);
    holder.buffer->fade_out(5);
  }
}

void check_stream() {
  krel_oggdec_stream stream;
  krel_string_buffer error;
  if (!stream.open(input_path().c_str(), &error)) {
    fuzz_check(error.length > 0);
    return;
  }
  // A guard word after the room shows a read past it.
  int16_t room[4096 + 1];
  int64_t total = 0;
  for (int reads = 0; reads < 512 && total < cap_bytes; reads++) {
    int ask = 2 + 2 * (reads % 7) * 293;
    room[ask] = 0x5A5A;
    int got = stream.read_stereo(room, ask);
    fuzz_check(got >= 0 && got <= ask && got % 2 == 0);
    fuzz_check(room[ask] == 0x5A5A);
    total += got;
    if (got == 0) {
      fuzz_check(stream.end_of_stream());
      break;
    }
  }
  if (!stream.open(input_path().c_str(), &error)) return;
  for (int reads = 0; reads < 64; reads++) {
    int ask = 1 + reads * 61;
    room[ask] = 0x5A5A;
    int got = stream.read_mono(room, ask);
    fuzz_check(got >= 0 && got <= ask);
    fuzz_check(room[ask] == 0x5A5A);
    if (got == 0) break;
  }
}

}  // namespace

// libvorbisfile 1.3.7 leaks a few bytes of its own (a list of stream serial numbers)
// when the headers of a damaged file do not parse; the program cannot free them.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libvorbisfile.so\n";
}

// libvorbis is built without frame pointers: the fast unwinder stops inside it, before
// the libvorbisfile frames that the suppression names, and such a leak of the library's
// would be reported as if it were ours. The slow unwinder walks the whole stack.
extern "C" const char *__asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  write_input(data, size);
  check_whole_file();
  check_stream();
  return 0;
}
