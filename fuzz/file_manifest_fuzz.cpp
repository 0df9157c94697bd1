// One input through every reader of manifest text: the local manifest and the exclude
// list (read as files), the remote manifest as compressed blocks (split where the
// first byte says, and compared with the same bytes in one block) and as text already
// inflated. Whatever the input, no entry may carry a name that leads out of the
// managed directory.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "net/exclude_list.h"
#include "net/file_manifest.h"
#include "net/manifest_inflater.h"
#include "runtime/report.h"

namespace {

int quiet(const char *, uint32_t, int32_t) {
  return 0;
}

void check_names(const mzu_file_manifest_entry *head) {
  for (const mzu_file_manifest_entry *entry = head; entry != nullptr; entry = entry->next) {
    if (!mzu_file_manifest_name_is_safe(entry->name) || entry->hash == nullptr) abort();
  }
}

void read_as_files(const uint8_t *data, size_t size) {
  if (size == 0) return;
  FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (file == nullptr) return;
  mzu_file_manifest manifest;
  manifest.load_stream(file);
  check_names(manifest.head);
  rewind(file);
  mzu_exclude_list excluded;
  excluded.load_stream(file);
  fclose(file);
  for (const mzu_file_manifest_entry *entry = manifest.head; entry != nullptr; entry = entry->next) {
    excluded.contains(entry);
    if (manifest.find(entry) == nullptr) abort();
  }
}

// The entries of data fed in one block, or -1 when it is refused.
int32_t read_whole(const uint8_t *data, size_t size) {
  mzu_manifest_inflater inflater;
  if (!inflater.begin()) return -2;
  if (!inflater.add_data(data, static_cast<int32_t>(size)) || !inflater.finish()) return -1;
  return inflater.count;
}

void read_as_remote(const uint8_t *data, size_t size) {
  mzu_manifest_inflater inflater;
  if (!inflater.begin()) return;
  size_t split = size == 0 ? 0 : data[0] % (size + 1);
  int32_t entries = -1;
  if (inflater.add_data(data, static_cast<int32_t>(split)) &&
      inflater.add_data(data + split, static_cast<int32_t>(size - split))) {
    // A manifest refused at its end keeps nothing of what came before.
    if (inflater.finish()) {
      entries = inflater.count;
    } else if (inflater.head != nullptr) {
      abort();
    }
  }
  check_names(inflater.head);
  if (inflater.inflated > mzu_manifest_inflated_limit) abort();
  // Where the blocks split the body (a member's end, the next one's magic bytes) never
  // changes what is read.
  int32_t whole = read_whole(data, size);
  if (whole != -2 && whole != entries) abort();

  if (!inflater.begin()) return;
  if (inflater.add_text(reinterpret_cast<const char *>(data), static_cast<int32_t>(size))) inflater.finish_text();
  check_names(inflater.head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  krel_set_notify_hook(quiet);
  read_as_files(data, size);
  read_as_remote(data, size);
  return 0;
}
