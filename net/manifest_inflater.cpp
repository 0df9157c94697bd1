/*
 * Inflates a compressed manifest block by block and parses its lines into a linked list of
 * entries. The calls run in the order begin, add_data for each block, finish, take_entries.
 * Inflated bytes pass through output into add_text, which gathers them in line and appends an
 * entry at tail for each parsed name. A block that fails to inflate or parse frees the entries and
 * sets abandoned, which blocks the later calls.
 */
#include "net/manifest_inflater.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/report.h"

namespace {

// Automatic detection of a zlib or gzip header, 32 KiB window.
constexpr int window_bits = 47;
// A member after the first: gzip only, 32 KiB window.
constexpr int gzip_window_bits = 31;
constexpr uInt output_size = 65536;
constexpr unsigned char gzip_magic[2] = {0x1f, 0x8b};

const char trailing_data_report[] =
    "Error in http_fetch_remote_manifest_data::download_data_callback(), data after the end of the compressed "
    "manifest is not another gzip member, abandoned.";

void report(const char *text) {
  notify_hook(text, krel_log_softfail, krel_fac_updater);
}

}  // namespace

mzu_manifest_inflater::~mzu_manifest_inflater() {
  free_entries();
  end();
}

void mzu_manifest_inflater::free_entries() {
  while (head != nullptr) {
    mzu_file_manifest_entry *entry = head;
    head = entry->next;
    entry->free_texts();
    delete entry;
  }
  // tail points at the link that the next entry will fill. Left alone, it would point into a
  // deleted entry.
  tail = &head;
  count = 0;
}

// The caller now owns the list and must free each entry's texts as well as the entry, as
// free_entries does.
mzu_file_manifest_entry *mzu_manifest_inflater::take_entries() {
  mzu_file_manifest_entry *entries = head;
  head = nullptr;
  tail = &head;
  count = 0;
  return entries;
}

int mzu_manifest_inflater::begin() {
  free_entries();
  end();
  line.clear();
  refused = 0;
  inflated = 0;
  if (output == nullptr) output = static_cast<unsigned char *>(malloc(output_size));
  if (output == nullptr) return 0;
  stream = {};
  stream_ended = false;
  abandoned = false;
  // The first member may be zlib or gzip and inflate judges its header, so the gzip magic check is
  // switched off.
  magic_checked = 2;
  if (inflateInit2(&stream, window_bits) != Z_OK) return 0;
  // Set as soon as inflateInit2 succeeds, so that end releases the stream even when the next step
  // fails.
  stream_open = true;
  member_header = {};
  if (inflateGetHeader(&stream, &member_header) != Z_OK) return 0;
  return 1;
}

int mzu_manifest_inflater::begin_next_member() {
  if (member_header.done != 1) return 0;
  // The reset also sets total_in back to 0, on which the position arithmetic of
  // next_member_magic_fits depends.
  if (inflateReset2(&stream, gzip_window_bits) != Z_OK) return 0;
  member_header = {};
  if (inflateGetHeader(&stream, &member_header) != Z_OK) return 0;
  magic_checked = 0;
  stream_ended = false;
  return 1;
}

bool mzu_manifest_inflater::next_member_magic_fits() {
  // total_in counts the member's bytes that inflate took; next_in holds those after
  // them. Every byte of the magic is checked before inflate may take it.
  while (magic_checked < sizeof gzip_magic && magic_checked < stream.total_in + stream.avail_in) {
    // The magic may be split over two blocks. If the first holds only 1f, it is checked at index 0
    // and inflate takes it; with total_in at 1, the next block's first byte is then checked as 8b
    // at index 1 - 1 = 0.
    if (stream.next_in[magic_checked - stream.total_in] != gzip_magic[magic_checked]) return false;
    magic_checked++;
  }
  return true;
}

int mzu_manifest_inflater::abandon(const char *text) {
  report(text);
  free_entries();
  abandoned = true;
  return 0;
}

void mzu_manifest_inflater::end() {
  if (stream_open) inflateEnd(&stream);
  stream_open = false;
  free(output);
  output = nullptr;
}

int mzu_manifest_inflater::add_data(const void *bytes, int32_t count_in) {
  if (!stream_open || abandoned || count_in < 0 || (bytes == nullptr && count_in > 0)) return 0;
  stream.next_in = static_cast<Bytef *>(const_cast<void *>(bytes));
  stream.avail_in = static_cast<uInt>(count_in);
  for (;;) {
    if (stream_ended) {
      if (stream.avail_in == 0) return 1;
      if (!begin_next_member()) return abandon(trailing_data_report);
    }
    if (!next_member_magic_fits()) return abandon(trailing_data_report);
    // Each round offers an empty buffer, so Z_BUF_ERROR below means that input ran out, not room.
    // In mid-stream, a block that inflates to 100000 bytes gives 65536, then 34464, then a round
    // without progress.
    stream.next_out = output;
    stream.avail_out = output_size;
    int result = inflate(&stream, Z_NO_FLUSH);
    uInt produced = output_size - stream.avail_out;
    inflated += produced;
    // Checked before the text is parsed; exactly the limit still passes.
    if (inflated > mzu_manifest_inflated_limit) {
      char text[200];
      snprintf(text, sizeof text,
               "Error in http_fetch_remote_manifest_data::download_data_callback(), manifest inflates to more than "
               "%lld bytes, abandoned.",
               static_cast<long long>(mzu_manifest_inflated_limit));
      return abandon(text);
    }
    if (!add_text(reinterpret_cast<const char *>(output), static_cast<int32_t>(produced))) {
      // add_text has already freed the entries, so only the mark is missing.
      abandoned = true;
      return 0;
    }
    // A member ended: what follows in this block, if anything, is read as the next one.
    if (result == Z_STREAM_END) {
      stream_ended = true;
      continue;
    }
    // The block is used up; the stream goes on in the next one.
    if (result == Z_BUF_ERROR) return 1;
    if (result != Z_OK) {
      return abandon("Error in http_fetch_remote_manifest_data::download_data_callback(), ZLip inflate failed?");
    }
  }
}

int mzu_manifest_inflater::add_text(const char *bytes, int32_t count_in) {
  // line outlives the call, so a line cut by a block or member border is joined again.
  for (int32_t i = 0; i < count_in; i++) {
    if (bytes[i] != '\n') {
      line.append_char(bytes[i]);
      continue;
    }
    drop_line_end_cr();
    mzu_file_manifest_entry parsed;
    int valid = mzu_parse_manifest_line("downloaded data", line.text(), &parsed, &refused);
    line.clear();
    if (!valid) {
      free_entries();
      return 0;
    }
    if (parsed.name == nullptr) continue;
    mzu_file_manifest_entry *entry = new (std::nothrow) mzu_file_manifest_entry(parsed);
    if (entry == nullptr) {
      // No entry took over the texts in parsed, so they are freed here.
      parsed.free_texts();
      free_entries();
      return 0;
    }
    *tail = entry;
    tail = &entry->next;
    count++;
  }
  return 1;
}

// Removes one CR at most: "a\r\r\n" leaves "a\r".
void mzu_manifest_inflater::drop_line_end_cr() {
  if (line.length > 0 && line.data[line.length - 1] == '\r') {
    line.data[--line.length] = 0;
  }
}

int mzu_manifest_inflater::finish() {
  if (abandoned) return 0;
  if (!stream_ended) {
    report(
        "Error in http_fetch_remote_manifest_data::finish(), the manifest ends inside its compressed stream, "
        "abandoned.");
    free_entries();
    return 0;
  }
  return finish_text();
}

int mzu_manifest_inflater::finish_text() {
  // The added LF completes a last line that lacks one; after text that ended in LF, it just sends
  // an empty line to the parser.
  return add_text("\n", 1);
}
