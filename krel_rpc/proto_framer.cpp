/*
 * Sending checks both sizes and then queues a header block and a payload block in block_framer.
 * Receiving goes the other way: rx_store_framed_bytes feeds raw bytes in, rx_get_block_available
 * takes the two blocks out in the same order, and rx_get_frame hands the pair over. pending_header
 * and pending_payload keep a partly received frame between calls, so a frame may arrive over
 * several reads. A non-empty failure_text stops frames from coming out until reset.
 */
#include "krel_rpc/proto_framer.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "runtime/report.h"

namespace {

// Report texts are composed in a bounded buffer and cut at its capacity on purpose,
// so the buffer stays quiet about it.
void report(const char *prefix, const char *text, uint32_t level) {
  krel_string_buffer line;
  line.set_quiet(1);
  line.append(prefix);
  line.append(text);
  notify_hook(line.text(), level, krel_fac_rpc_proto_framer);
}

}  // namespace

krel_proto_framer::krel_proto_framer() : pending_header(nullptr), pending_payload(nullptr), payload_length(0) {}

krel_proto_framer::~krel_proto_framer() {
  delete pending_header;
  std::free(pending_payload);
}

void krel_proto_framer::reset() {
  block_framer.reset();
  delete pending_header;
  pending_header = nullptr;
  std::free(pending_payload);
  pending_payload = nullptr;
  payload_length = 0;
  failure_text.clear();
}

int krel_proto_framer::tx_send_block(const krel_rpc::krel_proto_framer_frameinfo *header, const void *payload,
                                     uint32_t length) {
  if (header == nullptr) {
    report("Error in krel_proto_framer::tx_send_block(), NULL frame header.", "", krel_log_sanity);
    return 0;
  }
  // A null payload with a length of 10 would otherwise have ten bytes read through the null
  // pointer. The empty block is still queued, because the receiver takes two blocks for each
  // frame.
  if (payload == nullptr) length = 0;
  char text[128];
  if (length > krel_line_framer_basic::max_block_size) {
    snprintf(text, sizeof text, "Error in krel_proto_framer::tx_send_block(), data frame size %d is too large.",
             static_cast<int>(length));
    report(text, "", krel_log_sanity);
    return 0;
  }
  // The size is compared as size_t, before the casts to int and uint32_t below could cut it.
  size_t header_size = header->ByteSizeLong();
  if (header_size > krel_line_framer_basic::max_block_size) {
    snprintf(text, sizeof text, "Error in krel_proto_framer::tx_send_block(), proto frame size %d is too large.",
             static_cast<int>(header_size));
    report(text, "", krel_log_sanity);
    return 0;
  }
  // Headers are a few dozen bytes: those serialise on the stack, larger ones on the heap.
  unsigned char small_header[256];
  // A header of 256 bytes still fits the stack buffer, one of 257 goes to malloc. A failed malloc
  // leaves null here and ends in the serialize report below.
  unsigned char *header_bytes =
      header_size <= sizeof small_header ? small_header : static_cast<unsigned char *>(std::malloc(header_size));
  bool serialised = header_bytes != nullptr && header->SerializeToArray(header_bytes, static_cast<int>(header_size));
  int stored = 0;
  if (serialised) {
    // The receiver takes the first block for the header, so the payload goes in second, and only
    // when the header was stored.
    stored = block_framer.tx_store_data_block(header_bytes, static_cast<uint32_t>(header_size));
    if (stored) stored = block_framer.tx_store_data_block(payload, length);
  }
  if (header_bytes != small_header) std::free(header_bytes);
  if (!serialised) {
    report("Error in krel_proto_framer::tx_send_block(), proto serialize failed?", "", krel_log_sanity);
    return 0;
  }
  if (!stored) {
    append_failure("can't store data to framer - ", block_framer.get_failure_reason());
    report("Error in krel_proto_framer::tx_send_block() 1, ", failure_text.text(), krel_log_sanity);
    return 0;
  }
  return 1;
}

// The block framer's failure is taken into the failure text once, when it happens:
// appending it again on every later store would only repeat the reason in the text
// that closes the connection and log an ever longer report for each read.
uint32_t krel_proto_framer::rx_store_framed_bytes(const void *data, uint32_t n) {
  // Read before the store, since the store itself may set the reason; only the change from no
  // reason to a reason is recorded.
  bool failed_before = block_framer.get_failure_reason() != nullptr;
  uint32_t stored = block_framer.rx_store_framed_bytes(data, n);
  const char *reason = block_framer.get_failure_reason();
  if (reason != nullptr && !failed_before) {
    failure_text.append(reason);
    report("Error in krel_proto_framer::rx_store_framed_bytes(), lower layer failed - ", failure_text.text(),
           krel_log_perr);
  }
  return stored;
}

void krel_proto_framer::append_failure(const char *what, const char *reason) {
  failure_text.append(what);
  failure_text.append(reason != nullptr ? reason : "(null)");
}

// The texts of the two block takes of rx_get_block_available: step 1 takes the
// header block, step 2 the payload block.
struct block_take_texts {
  const char *unframer_failure;
  const char *read_failure;
  const char *report_prefix;
};
static const block_take_texts take_texts[2] = {
    {"block unframer failure 1 - ", "block read failure 1? - ",
     "Error in krel_proto_framer::rx_get_block_available() 1, "},
    {"block unframer failure 2 - ", "block read failure 2? - ",
     "Error in krel_proto_framer::rx_get_block_available() 2, "},
};

// Takes the block framer's next block into *block -> 1, or 0 (with the failure
// recorded and reported when the block framer failed).
int krel_proto_framer::take_block(int step, unsigned char **block, uint32_t *length) {
  const block_take_texts &texts = take_texts[step - 1];
  const char *failure = nullptr;
  if (!block_framer.rx_block_available()) {
    failure = texts.unframer_failure;
  } else if (!block_framer.rx_get_data_block(block, length)) {
    failure = texts.read_failure;
  } else {
    return 1;
  }
  // Having no block may just mean that the bytes have not arrived yet. The reason then is null and
  // the function returns 0 without recording anything, so the caller can try again after the next
  // read.
  const char *reason = block_framer.get_failure_reason();
  if (reason != nullptr) {
    append_failure(failure, reason);
    report(texts.report_prefix, failure_text.text(), krel_log_perr);
  }
  return 0;
}

int krel_proto_framer::rx_get_block_available() {
  if (failure_text.length > 0) return 0;
  // A header taken by an earlier call is kept. If the first read brings only the header block,
  // this call stores the header, finds no second block and returns 0; the next call skips this
  // part and asks for the payload alone.
  if (pending_header == nullptr) {
    unsigned char *block = nullptr;
    uint32_t length = 0;
    if (!take_block(1, &block, &length)) return 0;
    pending_header = new (std::nothrow) krel_rpc::krel_proto_framer_frameinfo();
    bool parsed = pending_header != nullptr && pending_header->ParseFromArray(block, static_cast<int>(length));
    // The parsed message holds its own copy of the data, so the block can go whether or not the
    // parse succeeded.
    std::free(block);
    if (!parsed) {
      delete pending_header;
      pending_header = nullptr;
      failure_text.append("proto parse failed");
      report("Error in krel_proto_framer::rx_get_block_available(), ", failure_text.text(), krel_log_perr);
      return 0;
    }
  }
  // Asking again before rx_get_frame takes no further block, so the held frame is not overwritten.
  if (pending_payload != nullptr) return 1;
  if (!take_block(2, &pending_payload, &payload_length)) {
    pending_payload = nullptr;
    payload_length = 0;
    return 0;
  }
  return 1;
}

int krel_proto_framer::rx_get_frame(krel_rpc::krel_proto_framer_frameinfo **header, unsigned char **payload,
                                    uint32_t *length) {
  if (payload == nullptr) {
    report("Error in krel_proto_framer::rx_get_frame(), NULL payload pointer.", "", krel_log_sanity);
    return 0;
  }
  if (!rx_get_block_available()) return 0;
  if (header != nullptr) {
    *header = pending_header;
  } else {
    delete pending_header;
  }
  *payload = pending_payload;
  if (length != nullptr) *length = payload_length;
  // The caller owns both objects now; pointers left here would be freed a second time by reset or
  // the destructor.
  pending_header = nullptr;
  pending_payload = nullptr;
  payload_length = 0;
  return 1;
}

const char *krel_proto_framer::get_failure_reason() {
  if (failure_text.length > 0) return failure_text.text();
  const char *reason = block_framer.get_failure_reason();
  // Reached when the block framer has a reason that this layer did not record. The composed text
  // goes only to the report, cut at 255 characters, while the caller gets the block framer's own
  // text.
  if (reason != nullptr) {
    char text[256];
    snprintf(text, sizeof text,
             "Error in krel_proto_framer(), no failure reason set, but underlying framer failed with '%s'.", reason);
    report(text, "", krel_log_hardfail);
  }
  return reason;
}
