// The game's text-stream parser, differential: the stream parsed as one block and the
// same stream cut at a fuzzer-chosen offset into two blocks give the frame the same
// calls, once block boundaries are taken out (text joined between the calls that end
// a run, bells counted). Every call stays inside the parser's bounds.
//
// Input: one byte of options (bit 0: the untagged variant; bits 1 and 2 both set:
// warnings on, written to /dev/null), two bytes of cut offset, then the stream. The
// warnings copy the block at every stray semicolon, which slows the search, so only a
// quarter of the inputs take them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/idle_main_frame.h"
#include "client/telnet_protocol_parser.h"
#include "fuzz/fuzz_support.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

// Records what the parser hands on, in the canonical form; checks each call's bounds.
class stream_frame final : public krel_idle_main_frame {
 public:
  std::vector<std::string> seen;

  void finish() { close_segment(); }

  void begin_rx_text_batch() override {
    fuzz_check(!in_batch);
    in_batch = true;
  }
  void end_rx_text_batch() override {
    fuzz_check(in_batch);
    in_batch = false;
  }
  void display_rx_text(const char *bytes, int32_t count) override {
    fuzz_check(in_batch);
    fuzz_check(count > 0 && count <= telnet_protocol_parser::run_limit);
    run.append(bytes, (size_t)count);
  }
  void process_tagged_data(const char *tag, const char *data, int32_t length) override {
    fuzz_check(in_batch);
    fuzz_check(strlen(tag) < (size_t)telnet_protocol_parser::tag_limit);
    fuzz_check(length >= 0 && length < telnet_protocol_parser::data_limit && data[length] == 0);
    barrier("tag " + std::string(tag) + " " + std::string(data, (size_t)length));
  }
  void set_input_hidden() override {
    fuzz_check(in_batch);
    barrier("hidden");
  }
  void set_input_visible() override {
    fuzz_check(in_batch);
    barrier("visible");
  }
  void ring_bell() override {
    fuzz_check(in_batch);
    bells++;
  }

 private:
  // Nothing else is the parser's to call.
  [[noreturn]] void ignored(const char *operation) override {
    fuzz_fail((std::string("call outside the parser's operations: ") + operation).c_str(), __FILE__, __LINE__);
  }

  // Tags and input-mode changes end the run before them, wherever the blocks were cut.
  void barrier(std::string line) {
    close_segment();
    seen.push_back(std::move(line));
  }
  void close_segment() {
    if (!run.empty()) seen.push_back("text " + run);
    if (bells) seen.push_back("bells " + std::to_string(bells));
    run.clear();
    bells = 0;
  }

  bool in_batch = false;
  std::string run;
  int bells = 0;
};

std::vector<std::string> parse(bool untagged, const std::vector<std::string> &blocks) {
  stream_frame frame;
  std::unique_ptr<telnet_protocol_parser> parser(new telnet_protocol_parser);
  parser->init(&frame);
  for (const std::string &block : blocks) {
    if (untagged)
      parser->process_untagged_rx_text(block.data(), (int32_t)block.size());
    else
      parser->process_tagged_rx_text(block.data(), (int32_t)block.size());
  }
  frame.finish();
  return frame.seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  static const bool log_opened = krel_logfile_open("/dev/null") != 0;
  (void)log_opened;
  fuzz_input input(data, size);
  uint8_t options = input.take_byte();
  size_t cut = (size_t)input.take_int(0, 65535);
  std::string stream = input.take_rest();
  cut %= stream.size() + 1;

  int32_t level = krel_debug_level;
  krel_debug_level = (options & 6) == 6 ? 2 : 1;
  bool untagged = options & 1;
  std::vector<std::string> whole = parse(untagged, {stream});
  std::vector<std::string> split = parse(untagged, {stream.substr(0, cut), stream.substr(cut)});
  krel_debug_level = level;
  fuzz_check(whole == split);
  return 0;
}
