#include "net/manifest_inflater.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/report.h"

namespace {

// Automatic detection of a zlib or gzip header, 32 KiB window.
constexpr int window_bits = 47;
constexpr uInt output_size = 65536;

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
  tail = &head;
  count = 0;
}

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
  if (inflateInit2(&stream, window_bits) != Z_OK) return 0;
  stream_open = true;
  return 1;
}

void mzu_manifest_inflater::end() {
  if (stream_open) inflateEnd(&stream);
  stream_open = false;
  free(output);
  output = nullptr;
}

int mzu_manifest_inflater::add_data(const void *bytes, int32_t count_in) {
  if (!stream_open || count_in < 0 || (bytes == nullptr && count_in > 0)) return 0;
  stream.next_in = static_cast<Bytef *>(const_cast<void *>(bytes));
  stream.avail_in = static_cast<uInt>(count_in);
  for (;;) {
    stream.next_out = output;
    stream.avail_out = output_size;
    int result = inflate(&stream, Z_NO_FLUSH);
    uInt produced = output_size - stream.avail_out;
    inflated += produced;
    if (inflated > mzu_manifest_inflated_limit) {
      char text[200];
      snprintf(text, sizeof text,
               "Error in http_fetch_remote_manifest_data::download_data_callback(), manifest inflates to more than "
               "%lld bytes, abandoned.",
               static_cast<long long>(mzu_manifest_inflated_limit));
      report(text);
      free_entries();
      return 0;
    }
    if (!add_text(reinterpret_cast<const char *>(output), static_cast<int32_t>(produced))) return 0;
    if (result == Z_STREAM_END) {
      stream_ended = true;
      return 1;
    }
    // The block is used up; the stream goes on in the next one.
    if (result == Z_BUF_ERROR) return 1;
    if (result != Z_OK) {
      report("Error in http_fetch_remote_manifest_data::download_data_callback(), ZLip inflate failed?");
      return 0;
    }
  }
}

int mzu_manifest_inflater::add_text(const char *bytes, int32_t count_in) {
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

void mzu_manifest_inflater::drop_line_end_cr() {
  if (line.length > 0 && line.data[line.length - 1] == '\r') {
    line.data[--line.length] = 0;
  }
}

int mzu_manifest_inflater::finish() {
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
  return add_text("\n", 1);
}
