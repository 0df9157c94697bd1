// The tagged text readers on a file a user's editor or a download may have damaged. The
// record list reader is differential: a list read from any file, written back and read
// again, is the same list. The other readers run in an order the input picks and must
// keep to their buffers.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/extra_desc.h"
#include "runtime/tagged_text_file.h"

namespace {

bool same_text(const char *a, const char *b) {
  return (a == nullptr && b == nullptr) || (a && b && strcmp(a, b) == 0);
}

bool same_list(const extra_desc *a, const extra_desc *b) {
  for (; a && b; a = a->next, b = b->next) {
    if (memcmp(a->values, b->values, sizeof a->values) != 0) return false;
    if (!same_text(a->keyword, b->keyword) || !same_text(a->long_text, b->long_text) ||
        !same_text(a->line_text, b->line_text))
      return false;
  }
  return a == nullptr && b == nullptr;
}

// A reader's answer is the stored length plus 1, or 0; the text sits within the buffer
// and is terminated there (a 0 byte of the file may end it earlier).
void check_text(int answer, const std::vector<char> &buffer) {
  fuzz_check(answer >= 0 && answer <= (int)buffer.size());
  if (answer > 0) fuzz_check(buffer[answer - 1] == 0);
}

void run_readers(FILE *file, fuzz_input &script) {
  for (int step = 0; step < 64 && !feof(file); step++) {
    int size = script.take_int(1, 300);
    std::vector<char> buffer(size, 'x');
    buffer[size - 1] = 0;
    switch (script.take_int(0, 9)) {
      case 0:
        check_text(fget_tag(file, buffer.data(), size), buffer);
        break;
      case 1:
        check_text(fget_line(file, buffer.data(), size), buffer);
        break;
      case 2:
        check_text(fget_long(file, buffer.data(), size), buffer);
        break;
      case 3: {
        int32_t values[krel_block_values];
        int n = fget_block(file, values);
        fuzz_check(n >= 0 && n <= krel_block_values);
        for (int i = n; i < krel_block_values; i++) fuzz_check(values[i] == 0);
        break;
      }
      case 4: {
        double values[krel_block_values];
        int n = fget_dblock(file, values);
        fuzz_check(n >= 0 && n <= krel_block_values);
        break;
      }
      case 5: {
        int answer = fget_string(file, buffer.data(), size);
        if (size >= 4) check_text(answer, buffer);
        break;
      }
      case 6:
        check_text(fget_semicolon_text(file, buffer.data(), size), buffer);
        break;
      case 7:
        check_text(fget_hash_line(file, buffer.data(), size), buffer);
        break;
      case 8: {
        std::vector<int32_t> values(size, 7);
        std::vector<char> chars(size, 7);
        char number[12];
        snprintf(number, sizeof number, "%d", script.take_int(-2, 40));
        fget_int_array_line(file, number, values.data(), size);
        fget_char_array_line(file, number, chars.data(), size);
        break;
      }
      default: {
        extra_desc *list = nullptr;
        fget_end_list(file, &list);
        free_extra_list(&list);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  std::string script_bytes = in.take_text(128);
  std::string contents = in.take_rest();

  extra_desc *first = nullptr;
  {
    fuzz_file file(contents);
    fget_extra_list(file.file, &first);
  }
  fuzz_output_file out;
  fput_extra_list(out.file, first);
  std::string written = out.finish();
  extra_desc *second = nullptr;
  {
    fuzz_file file(written);
    fget_extra_list(file.file, &second);
  }
  fuzz_check(same_list(first, second));
  free_extra_list(&first);
  free_extra_list(&second);

  fuzz_input script((const uint8_t *)script_bytes.data(), script_bytes.size());
  fuzz_file file(contents);
  run_readers(file.file, script);
  int32_t values[krel_block_values];
  int n = sget_block(contents.c_str(), values);
  fuzz_check(n >= 0 && n <= krel_block_values);
  return 0;
}
