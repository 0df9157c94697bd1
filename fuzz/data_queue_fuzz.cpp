// The data queue under a socket buffer against a std::string model: appends, block
// reads and line reads in an order the input picks, on a queue bounded or not. Chunks
// may be large so that lines and blocks cross node boundaries.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/data_queue.h"
#include "runtime/string_buffer.h"

namespace {

constexpr int node_bytes = private_socket_queue_buffer::data_size;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  int limit = in.take_int(-1, 4);
  krel_data_queue queue(limit);
  std::string model;
  // Bytes appended over the queue's life, for the node limit: a bounded queue counts
  // the nodes it opened since it was last emptied.
  for (int step = 0; step < 300 && !in.empty(); step++) {
    switch (in.take_int(0, 5)) {
      case 0: {
        // A chunk of the input, repeated to reach across nodes.
        std::string chunk = in.take_text(64);
        int repeat = in.take_int(1, 200);
        std::string bytes;
        for (int i = 0; i < repeat; i++) bytes += chunk;
        int stored = queue.append_bytes(bytes.data(), (int)bytes.size());
        fuzz_check(stored >= 0 && stored <= (int)bytes.size());
        if (limit < 1) fuzz_check(stored == (int)bytes.size());
        model += bytes.substr(0, stored);
        break;
      }
      case 1: {
        std::string text = in.take_text(300);
        int stored = queue.append_text(text.c_str());
        fuzz_check(stored >= 0 && stored <= (int)text.size());
        model += text.substr(0, stored);
        break;
      }
      case 2: {
        int n = in.take_int(0, 3 * node_bytes);
        std::vector<char> out(n + 1);
        int got = queue.read_block(out.data(), n);
        int expected = n < (int)model.size() ? n : (int)model.size();
        fuzz_check(got == expected);
        fuzz_check(memcmp(out.data(), model.data(), got) == 0);
        model.erase(0, got);
        break;
      }
      case 3: {
        int capacity = in.take_int(0, 300);
        krel_string_buffer line;
        line.init_heap(capacity);
        line.set_quiet(1);
        int got = queue.get_line(line);
        // Up to the newline (consumed, not stored) or until the buffer is full.
        size_t newline = model.find('\n');
        size_t take = newline == std::string::npos ? model.size() : newline;
        bool full = capacity <= (int)take && take > 0;
        if (full) take = capacity == 0 ? 1 : capacity;
        fuzz_check(got == (int)take);
        size_t stored = take < (size_t)capacity ? take : (size_t)capacity;
        fuzz_check(line.length == (int)stored && memcmp(line.data, model.data(), stored) == 0);
        model.erase(0, take + (!full && newline != std::string::npos ? 1 : 0));
        line.destroy_heap();
        break;
      }
      case 4: {
        krel_string_buffer copy;
        copy.set_quiet(1);
        int all = queue.copy_text_without_remove(copy);
        bool fits = (int)model.size() < copy.capacity && model.find('\0') == std::string::npos;
        // A queue read empty that still holds its head node answers 0 and leaves the
        // buffer as it was; one without nodes answers 1.
        if (model.empty()) {
          fuzz_check(copy.length == 0);
        } else if (fits) {
          fuzz_check(all == 1 && std::string(copy.data, copy.length) == model);
        }
        break;
      }
      default:
        queue.clear();
        model.clear();
        break;
    }
    fuzz_check(queue.get_available_bytes() == (int)model.size());
    fuzz_check(queue.is_empty() == (model.empty() ? 1 : 0));
  }
  return 0;
}
