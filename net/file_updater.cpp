/*
 * Runs one update pass over a directory. After the set-up calls, run_update takes the lock, and
 * run_locked fetches the published list and picks the entries that differ from the local manifest.
 * update_files then sends these one by one through update_one_file, which downloads into the
 * single temporary file, checks the size, renames the file into place and records it. Saving hangs
 * on progress: report_progress writes the manifest when it is due, and save_failed, once set,
 * stops the loop. The destination path must be set before load_manifest, which checks the recorded
 * files under it.
 */
#include "net/file_updater.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/http_downloader.h"
#include "net/manifest_inflater.h"
#include "runtime/clock.h"
#include "runtime/file_open.h"
#include "runtime/files.h"
#include "runtime/lock_file.h"
#include "runtime/log_quote.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/temporary_files.h"
#include "runtime/thread.h"

namespace {

constexpr int32_t default_web_port = 80;

// The web server to ask: the seam's host and port when set, else host on port 80.
const char *web_host(const char *host) {
  // A variable that is set but empty counts as unset.
  const char *seam = getenv("VELLMORA_WEB_HOST");
  return (seam != nullptr && seam[0] != 0) ? seam : host;
}

// The seam must be a whole decimal number from 1 to 65535, otherwise port 80 is used: "8080" gives
// 8080, while "8080x" (strtol stops at the x) and "70000" both give 80.
int32_t web_port() {
  const char *seam = getenv("VELLMORA_WEB_PORT");
  if (seam == nullptr || seam[0] == 0) return default_web_port;
  char *end = nullptr;
  long port = strtol(seam, &end, 10);
  return (*end == 0 && port > 0 && port < 65536) ? static_cast<int32_t>(port) : default_web_port;
}

// Frees a whole list, null included. The entry has no destructor, so its texts are freed by hand
// before it is deleted, and next is read while the entry still exists.
void free_entries(mzu_file_manifest_entry *entries) {
  while (entries != nullptr) {
    mzu_file_manifest_entry *next = entries->next;
    entries->free_texts();
    delete entries;
    entries = next;
  }
}

// The save interval counts real time: a wall clock set back would leave the fetched
// files unrecorded for as long as the step.
int32_t now_seconds() {
  return static_cast<int32_t>(krel_monotonic_useconds() / 1000000);
}

// The remote manifest on its way in: each block is inflated and parsed as it arrives.
struct remote_manifest_fetch {
  // The downloader calls plain functions, so self is the fetch that fetch_remote_manifest sets as
  // user_data. The inflater's answer goes back to the downloader unchanged.
  static int data(void *self, const char *bytes, int count) {
    return static_cast<remote_manifest_fetch *>(self)->inflater.add_data(bytes, count);
  }
  // Passes on the caller's own user_data, not the fetch. Unlike file_progress_callback it leaves
  // the byte totals alone and does not trigger a save, as no file has been installed yet.
  static int progress(void *self, int32_t received, int32_t expected) {
    krel_updater *updater = static_cast<remote_manifest_fetch *>(self)->updater;
    if (updater->per_file_progress != nullptr) updater->per_file_progress(updater->user_data, received, expected);
    return 0;
  }

  mzu_manifest_inflater inflater;
  krel_updater *updater = nullptr;
};

}  // namespace

// Frees the texts this object owns but saves nothing: changes that neither a periodic nor the
// final save has written are lost with it.
krel_updater::~krel_updater() {
  krel_free_and_clear(&manifest_file_name);
  krel_temporary_file_forget(temporary_slot);
  krel_free_and_clear(&temporary_file_name);
  krel_free_and_clear(&destination_path);
  krel_free_and_clear(&lock_file_name);
  krel_free_and_clear(&exclude_file_name);
  krel_free_and_clear(&unresolved_host);
}

// Only name is quoted, since it may come from the server or the set-up; before and after are the
// updater's own wording.
void krel_updater::send_message(const char *before, const char *name, const char *after) {
  krel_string_buffer message;
  message.append(before);
  message.append(krel_log_quote(name).text);
  message.append(after);
  send_message(message.text());
}

void krel_updater::send_message(const char *text) {
  if (message_callback != nullptr) message_callback(user_data, text);
}

// Starts the interval at the first file of a pass. last_save_time begins at 0, so without this
// call the first recorded file could look long overdue and be saved at once.
void krel_updater::reset_save_timer() {
  unsaved_changes = 0;
  last_save_time = now_seconds();
}

int krel_updater::set_destination_path(const char *path) {
  krel_free_and_clear(&destination_path);
  destination_path = krel_strdup(path);
  return check_destination_path();
}

int krel_updater::check_destination_path() {
  return destination_path != nullptr && krel_create_and_check_writeable_directory(destination_path, 0700, nullptr);
}

int krel_updater::set_temporary_file(const char *path) {
  krel_free_and_clear(&temporary_file_name);
  temporary_file_name = krel_strdup(path);
  // The downloads' file, made here and written by each download: a fatal end of the
  // process removes it with what a download left in it (temporary_files.h).
  krel_temporary_file_forget(temporary_slot);
  temporary_slot = krel_temporary_file_note(temporary_file_name);
  return check_temporary_file();
}

// Opening with "wb" creates the file or empties it, so this both proves that it can be written and
// drops what an earlier download left. update_files repeats the check just before the first
// download, as things may have changed since set-up.
int krel_updater::check_temporary_file() {
  if (temporary_file_name == nullptr || !krel_recursive_mkdir(temporary_file_name, 0700, nullptr)) return 0;
  FILE *file = krel_fopen(temporary_file_name, "wb");
  if (file == nullptr) return 0;
  krel_fclose(file);
  return 1;
}

// Clears lock_held_by_caller, so a later run_update takes this lock itself even if
// set_held_lock_file was called before.
int krel_updater::set_lock_file(const char *path) {
  krel_free_and_clear(&lock_file_name);
  lock_file_name = krel_strdup(path);
  lock_held_by_caller = 0;
  return lock_file_name != nullptr && krel_recursive_mkdir(lock_file_name, 0700, nullptr);
}

// The flag is set only when the name could be copied. No directories are made here, because the
// caller already has the file open.
int krel_updater::set_held_lock_file(const char *path) {
  krel_free_and_clear(&lock_file_name);
  lock_file_name = krel_strdup(path);
  lock_held_by_caller = lock_file_name != nullptr;
  return lock_held_by_caller;
}

// The path is kept even when loading fails. A first run without a manifest therefore answers 0
// here, yet run_update can still go ahead: it finds no local entries, treats the published files
// as missing and writes the manifest to this path.
int krel_updater::load_manifest(const char *path) {
  krel_free_and_clear(&manifest_file_name);
  manifest_file_name = krel_strdup(path);
  int32_t loaded = manifest.load_file(path);
  if (loaded < 0) return 0;
  char text[200];
  if (verbose) {
    snprintf(text, sizeof text, "Loaded %d entries from current manifest file '", loaded);
    send_message(text, path, "'.");
  }
  // Sent even without verbose, from 101 entries on, because the check below looks at each recorded
  // file on disk and can take a while.
  if (loaded > 100) {
    snprintf(text, sizeof text, "Checking %d files for updates...", loaded);
    send_message(text);
  }
  entries_loaded = loaded;
  // An entry dropped here is no longer found by file_needs_update, so a file that was deleted or
  // changed its size is downloaded again although the published version is the same.
  int32_t kept = manifest.remove_missing_files(destination_path);
  if (kept < loaded && verbose) {
    snprintf(text, sizeof text, "Some files were deleted.  Only %d entries remain.", kept);
    send_message(text);
  }
  entries_kept = kept;
  return 1;
}

int krel_updater::load_exclude_manifest(const char *path) {
  krel_free_and_clear(&exclude_file_name);
  exclude_file_name = krel_strdup(path);
  int32_t loaded = exclude_list.load_file(path);
  if (loaded < 0) return 0;
  if (verbose) {
    char text[200];
    snprintf(text, sizeof text, "Loaded %d entries from current exclude manifest file '", loaded);
    send_message(text, path, "'.");
  }
  return 1;
}

int krel_updater::run_update(const char *host, const char *root, const char *manifest_name) {
  // Answered with the same result as a failed fetch; neither the lock nor the network has been
  // touched.
  if (host == nullptr || root == nullptr || manifest_name == nullptr) {
    notify_hook("Error in krel_updater::run_update(), NULL argument.", krel_log_sanity, krel_fac_updater);
    return krel_updater_fetch_failed;
  }
  // Without a lock file the pass runs unguarded; with the caller's lock it must not open the file
  // again.
  if (lock_file_name == nullptr || lock_held_by_caller) return run_locked(host, root, manifest_name);
  int lock = krel_lock_file_open(lock_file_name);
  if (lock < 0) {
    send_message("Another update holds the lock file '", lock_file_name, "'.");
    return krel_updater_locked;
  }
  // All early returns of the pass lie inside run_locked, so the lock is given up on each of them.
  int result = run_locked(host, root, manifest_name);
  krel_lock_file_close(lock);
  return result;
}

int krel_updater::run_locked(const char *host, const char *root, const char *manifest_name) {
  if (manifest_file_name == nullptr) {
    send_message("No manifest filename set.");
    return krel_updater_no_manifest_file;
  }
  if (temporary_file_name == nullptr) {
    send_message("No temporary download filename set.");
    return krel_updater_no_temporary_file;
  }
  if (destination_path == nullptr) {
    send_message("No destination path set to store downloaded files.");
    return krel_updater_no_destination;
  }
  krel_string_buffer path;
  path.append(root);
  path.append("/");
  path.append(manifest_name);

  mzu_file_manifest_entry *entries = nullptr;
  // A full buffer means the joined path may be cut short. It is treated as a failed fetch, so that
  // a shortened path is not requested. On -1 entries is still null and there is nothing to free.
  int32_t count = path.is_full() ? -1 : fetch_remote_manifest(host, path.text(), &entries);
  if (count < 0) {
    send_message("Error fetching update file '", manifest_name, "' from remote server, aborting update.");
    return krel_updater_fetch_failed;
  }
  remote_records = count;
  char text[200];
  if (verbose) {
    snprintf(text, sizeof text, "Retrieved %d records from remote server.", count);
    send_message(text);
  }
  if (remote_refused > 0) {
    snprintf(text, sizeof text, "Refused %d %s of the remote manifest: %s would leave the directory.", remote_refused,
             remote_refused == 1 ? "entry" : "entries", remote_refused == 1 ? "its name" : "their names");
    send_message(text);
  }

  // Holds pointers into the entries list, not copies, so the list must outlive update_files.
  std::vector<mzu_file_manifest_entry *> files;
  for (mzu_file_manifest_entry *entry = entries; entry != nullptr; entry = entry->next) {
    // Asked before the comparison, so files_skipped also counts excluded files that are up to
    // date.
    if (exclude_list.contains(entry)) {
      send_message("Skipping file '", entry->name, "'.");
      files_skipped++;
      continue;
    }
    // The filter is asked only about files that differ, and no filter lets them all through. A
    // file it turns down is not counted in files_skipped.
    if (file_needs_update(entry) && (filter_callback == nullptr || filter_callback(entry->name))) {
      files.push_back(entry);
    }
  }
  files_to_update = static_cast<int32_t>(files.size());
  int result = krel_updater_done;
  if (files.empty()) {
    if (verbose) send_message("Everything appears to be up to date already.");
  } else {
    if (files.size() == 1) {
      send_message("One file to update.");
    } else {
      snprintf(text, sizeof text, "%d files to update.", files_to_update);
      send_message(text);
    }
    result = update_files(host, root, files.data(), files_to_update);
  }
  free_entries(entries);
  // Refused names change only a result of done. With two names refused and a failed save the
  // result stays krel_updater_save_failed.
  if (result == krel_updater_done && remote_refused > 0) return krel_updater_entries_refused;
  return result;
}

// Compares the two manifests only and does not look at the disk; load_manifest has already dropped
// entries whose files are gone.
int krel_updater::file_needs_update(const mzu_file_manifest_entry *remote) {
  const mzu_file_manifest_entry *local = manifest.find(remote);
  krel_string_buffer message;
  if (local == nullptr) {
    if (verbose) {
      send_message("File '", remote->name, "' missing, should update.");
    }
    return 1;
  }
  // A missing hash compares as an empty text, so two entries without one are equal when their
  // sizes are.
  const char *remote_hash = remote->hash != nullptr ? remote->hash : "";
  const char *local_hash = local->hash != nullptr ? local->hash : "";
  // Both must match. Size 2048 with hash "ab12" on both sides needs nothing; "ab13" on one side,
  // or a size of 2049, means a download.
  if (local->size == remote->size && strcmp(local_hash, remote_hash) == 0) return 0;
  if (verbose) {
    char text[64];
    snprintf(text, sizeof text, "Expected %8d, ", remote->size);
    message.append(text);
    message.append(krel_log_quote(remote_hash).text);
    send_message(message.text());
    message.clear();
    snprintf(text, sizeof text, "Previous %8d, ", local->size);
    message.append(text);
    message.append(krel_log_quote(local_hash).text);
    message.append(" - file '");
    message.append(krel_log_quote(remote->name).text);
    message.append("'");
    send_message(message.text());
  }
  return 1;
}

int32_t krel_updater::fetch_remote_manifest(const char *host, const char *path, mzu_file_manifest_entry **entries) {
  remote_manifest_fetch fetch;
  fetch.updater = this;
  if (!fetch.inflater.begin()) return -1;
  krel_http_downloader downloader;
  downloader.user_data = &fetch;
  downloader.data_callback = remote_manifest_fetch::data;
  downloader.progress_callback = remote_manifest_fetch::progress;
  // A body that never ends (or announces gigabytes) fails after megabytes.
  downloader.length_limit = mzu_manifest_compressed_limit;
  if (!connect_to_web_host(&downloader, host)) return -1;
  // No file name is given, so the body goes to the data callback instead of the disk.
  int fetched = downloader.download(web_host(host), path);
  // A last line without LF is parsed once the whole body is in.
  if (!fetched || !fetch.inflater.finish()) return -1;
  // Only a complete list gets this far. The earlier returns leave *entries and remote_refused as
  // they were; from here the caller owns the entries and frees them.
  int32_t count = fetch.inflater.count;
  remote_refused = fetch.inflater.refused;
  *entries = fetch.inflater.take_entries();
  return count;
}

int krel_updater::update_files(const char *host, const char *root, mzu_file_manifest_entry **files, int32_t count) {
  if (temporary_file_name == nullptr) {
    send_message("No temporary download filename set.");
    return krel_updater_no_temporary_file;
  }
  if (!check_temporary_file()) {
    send_message("Temporary file unwriteable.");
    return krel_updater_unwriteable;
  }
  if (destination_path == nullptr) {
    send_message("No destination path set to store downloaded files.");
    return krel_updater_no_destination;
  }
  if (!krel_create_and_check_writeable_directory(destination_path, 0700, nullptr)) {
    send_message("Download base path appears to be unwriteable.");
    return krel_updater_unwriteable;
  }
  // Summed before the first download so that progress has a fixed total. The sum is a double
  // because three files of 1,000,000,000 bytes already exceed an int32_t.
  for (int32_t i = 0; i < count; i++) bytes_to_download += files[i]->size;
  files_to_update = count;
  reset_save_timer();
  // Only a failed save ends the loop early. A failed download is counted and the next file
  // follows, so krel_updater_done does not mean that every file arrived; downloads_failed and
  // other_failures tell.
  for (int32_t i = 0; i < count && !save_failed; i++) {
    int attempted = update_one_file(host, root, files[i]);
    // A file given up before its download made no request, so no pause follows it.
    if (attempted && delay_between_files > 0) krel_sleep_ms(delay_between_files);
  }
  if (!save_failed) final_manifest_save();
  // Read again here because the final save can fail too.
  return save_failed ? krel_updater_save_failed : krel_updater_done;
}

namespace {

// A path with its empty and "." components dropped, so that "dir//./a" and "dir/a"
// compare equal. Manifest names carry no "..": the manifest refuses them.
std::string plain_path(const char *path) {
  // "dir//./a" gives "dir", then an empty component and "." are dropped, then "/a" follows:
  // "dir/a". A leading slash is kept, so "/a" and "a" stay different, while a trailing one
  // disappears.
  std::string plain = path[0] == '/' ? "/" : "";
  const char *at = path;
  while (*at != 0) {
    const char *end = strchr(at, '/');
    size_t length = end == nullptr ? strlen(at) : (size_t)(end - at);
    if (length > 0 && !(length == 1 && at[0] == '.')) {
      if (!plain.empty() && plain.back() != '/') plain += '/';
      plain.append(at, length);
    }
    at += length;
    // An empty component has length 0, so stepping over its slash is what moves the loop on.
    if (*at == '/') at++;
  }
  return plain;
}

// stat follows symbolic links, so one file reached by a link or by another spelling of its path
// matches. When either path does not exist the answer is 0.
int same_file(const char *a, const char *b) {
  struct stat first, second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

// The updater's own files (the local manifest and its temporary save, the download's
// temporary file, the lock file, the exclude list) may lie inside the directory it
// fills; a manifest entry naming one of them would overwrite it: a replaced lock lets a
// second process run a pass beside the holder, a replaced exclude list gives the
// player's own files to the server.
int krel_updater::is_own_file(const char *path) const {
  std::string manifest_save;
  // Must stay in step with the name save_file gives its temporary file.
  if (manifest_file_name != nullptr) manifest_save = std::string(manifest_file_name) + ".tmp";
  const char *own[] = {manifest_file_name, manifest_save.empty() ? nullptr : manifest_save.c_str(), temporary_file_name,
                       lock_file_name, exclude_file_name};
  std::string plain = plain_path(path);
  for (const char *file : own) {
    // Both tests are needed: the text comparison catches a file that does not exist yet, such as a
    // manifest before its first save, and same_file catches an existing one under another name.
    if (file != nullptr && (plain_path(file) == plain || same_file(file, path))) return 1;
  }
  return 0;
}

// 1 when a download was attempted (whatever came of it), 0 when the file was given up
// before.
int krel_updater::update_one_file(const char *host, const char *root, const mzu_file_manifest_entry *file) {
  krel_string_buffer local;
  // With an empty destination the name stays relative to the current directory; a "/" in front
  // would make it absolute. update_files has already ruled out null.
  if (destination_path[0] != 0) {
    local.append(destination_path);
    local.append("/");
  }
  local.append(file->name);
  krel_string_buffer message;
  if (verbose) send_message("Updating file '", file->name, "'.");
  auto fail = [&](const char *why, int32_t *counter) {
    message.clear();
    message.append("Unable to update file '");
    message.append(krel_log_quote(file->name).text);
    message.append("' - ");
    message.append(why);
    send_message(message.text());
    (*counter)++;
  };
  // Comes before any directory is made or byte requested. A path that did not fit is left to the
  // next test, as a cut name proves nothing.
  if (!local.is_full() && is_own_file(local.text())) {
    fail("the name of one of the updater's own files.", &other_failures);
    return 0;
  }
  if (local.is_full() || !krel_recursive_mkdir(local.text(), 0700, nullptr)) {
    fail("cannot create directory.", &other_failures);
    return 0;
  }
  int downloaded = download_file(host, root, file);
  // Counts the published size whether or not the download worked, so that overall progress moves
  // past a failed file.
  bytes_finished += file->size;
  char text[200];
  if (verbose) {
    snprintf(text, sizeof text, "Received %10.0f / %10.0f bytes.", bytes_finished, bytes_to_download);
    send_message(text);
  }
  // Must come before the plain failure test, which -1 would pass as if the file had arrived.
  if (downloaded < 0) {
    fail("its web host's name did not resolve.", &downloads_failed);
    return 1;
  }
  if (!downloaded) {
    fail("download failed.", &downloads_failed);
    return 1;
  }
  // The manifest's size is the only check a file gets before it replaces the old one.
  krel_file_info info;
  if (!krel_filename_get_file_info(temporary_file_name, &info) || info.size != file->size) {
    snprintf(text, sizeof text, "size mismatch (expected %d bytes, received %lld).", file->size,
             static_cast<long long>(info.size));
    fail(text, &downloads_failed);
    return 1;
  }
  // A new file has no old version, so ENOENT is no failure.
  if (krel_unlink(local.text()) != 0 && errno != ENOENT) {
    fail("cannot remove old version.", &other_failures);
    return 1;
  }
  // rename works only within one file system, so the temporary file must lie on the same one as
  // the destination. It also takes the temporary name away; the next download creates it again.
  if (rename(temporary_file_name, local.text()) != 0) {
    fail("cannot write new version.", &other_failures);
    return 1;
  }
  // Recorded only once the file is in place, so a file that failed earlier still differs on the
  // next pass. The flag must be set before report_progress, which may save right away.
  manifest.update_entry(file);
  files_updated++;
  unsaved_changes = 1;
  bytes_updated += file->size;
  report_progress();
  return 1;
}

int krel_updater::download_file(const char *host, const char *root, const mzu_file_manifest_entry *file) {
  const char *name = file->name;
  krel_string_buffer path;
  path.append(root);
  if (name[0] != '/') path.append("/");
  path.append(name);
  // A path that does not fit counts as a failed download, and nothing is requested.
  if (path.is_full()) return 0;
  if (verbose) send_message("Starting download of file '", path.text(), "'.");
  krel_http_downloader downloader;
  downloader.user_data = this;
  downloader.progress_callback = file_progress_callback;
  if (!connect_to_web_host(&downloader, host)) return -1;
  // A body longer than the manifest says fails its size check anyway; it is cut off
  // before it reaches the disk.
  downloader.length_limit = file->size < 0 ? 0 : file->size;
  return downloader.download(web_host(host), path.text(), temporary_file_name);
}

int krel_updater::connect_to_web_host(krel_http_downloader *downloader, const char *host) {
  const char *server = web_host(host);
  if (downloader->set_connection(server, web_port(), 0)) return 1;
  send_message("Unable to look up the address of the web host '", server, "': the name did not resolve.");
  // Keeps the latest failure only; an earlier host name is freed first.
  krel_free_and_clear(&unresolved_host);
  unresolved_host = krel_strdup(server);
  return 0;
}

int krel_updater::file_progress_callback(void *updater, int32_t received, int32_t expected) {
  auto *self = static_cast<krel_updater *>(updater);
  if (self->per_file_progress != nullptr) self->per_file_progress(self->user_data, received, expected);
  // At the end of a file its bytes are dropped here because update_one_file adds the whole size to
  // bytes_finished next. With 2000 bytes finished and a 500-byte file, 300 received shows 2300; at
  // 500 this goes to 0 and bytes_finished becomes 2500, not 3000 in sum.
  if (received == expected) {
    self->current_file_bytes = 0;
    return 0;
  }
  self->current_file_bytes = received;
  self->report_progress();
  return 0;
}

// The save comes first and does not depend on a progress callback being set. As this also runs
// during a download, files installed earlier are saved while a long one is still arriving.
void krel_updater::report_progress() {
  periodic_manifest_save();
  bytes_done = bytes_finished + current_file_bytes;
  if (overall_progress != nullptr) overall_progress(user_data, bytes_done, bytes_to_download);
}

void krel_updater::periodic_manifest_save() {
  // Moving the time along while nothing is unsaved makes the interval count from about the first
  // change, not from the last save.
  if (!unsaved_changes) {
    last_save_time = now_seconds();
    return;
  }
  // With a last save at 100 nothing happens up to 110; the first report at 111 or later saves.
  if (now_seconds() <= last_save_time + krel_updater_save_interval_seconds) return;
  save_manifest("Saving file manifest.");
}

void krel_updater::final_manifest_save() {
  // A pass that installed nothing leaves the manifest file alone.
  if (unsaved_changes) save_manifest("Saving file manifest due to completion.");
}

void krel_updater::save_manifest(const char *message) {
  // A save can fail in the middle of a download, through file_progress_callback. That file is
  // still finished, and this keeps its further progress reports from trying again and repeating
  // the error.
  if (save_failed) return;
  if (verbose) send_message(message);
  if (!manifest.save_file(manifest_file_name)) {
    // The files on disk stay; the next pass fetches those not recorded again.
    send_message("Error - unable to save manifest file.  Bailing out.");
    notify_hook("Error in krel_updater::save_manifest(), unable to save manifest file, update pass ended.",
                krel_log_softfail, krel_fac_updater);
    save_failed = 1;
    return;
  }
  // Reached only after a successful save, so a failed one leaves the changes marked as unsaved.
  unsaved_changes = 0;
  last_save_time = now_seconds();
}
