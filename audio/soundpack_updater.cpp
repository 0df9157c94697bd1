/*
 * Runs the background thread that brings the sound-pack directory in line with a remote manifest,
 * and the calls that configure, start and stop it. start() hands the object to thread_main, whose
 * run() alternates waits with rounds; round() prepares the directory and takes the lock, and
 * update_pass() drives a krel_updater and reduces its outcome to 1 or 0. Both setters must have
 * succeeded before start(), which closes the configuration. A stop is flagged and read under
 * wait_mutex, so it cuts a wait short but not a round in progress.
 */
#include "soundpack_updater.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "net/file_updater.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/lock_file.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/thread.h"

namespace {

// Debug output of the updater: printed when the debug level is above level.
#define UPDATER_PRINT(level, ...)                                 \
  do {                                                            \
    if (krel_debug_level > (level)) krel_log_printf(__VA_ARGS__); \
  } while (0)

// Copy of text, with `add` in front (at_front) or behind unless it is already there.
char *copy_with(const char *text, char add, bool at_front) {
  krel_string_buffer buffer;
  buffer.set_quiet(1);
  const size_t length = strlen(text);
  if (at_front && text[0] != add) buffer.append_char(add);
  buffer.append(text);
  // The length test keeps text[length - 1] from reading before the start of an empty text, so ""
  // becomes "/".
  if (!at_front && (length == 0 || text[length - 1] != add)) buffer.append_char(add);
  // A path cut at the buffer's end would name another place.
  if (buffer.is_full()) return nullptr;
  return krel_strdup(buffer.text());
}

// d + name, or false when it does not fit.
bool join(krel_string_buffer &out, const char *d, const char *name) {
  out.set_quiet(1);
  out.append(d);
  out.append(name);
  return !out.is_full();
}

}  // namespace

krel_soundpack_updater::~krel_soundpack_updater() {
  krel_free_and_clear(&local_directory);
  krel_free_and_clear(&host);
  krel_free_and_clear(&remote_root);
  krel_free_and_clear(&manifest_name);
  krel_free_and_clear(&unresolved_host);
}

int krel_soundpack_updater::set_local_soundpack_path(const char *path) {
  if (running) {
    UPDATER_PRINT(0,
                  "Error in krel_soundpack_updater::set_local_soundpack_path(), cannot change config while updater "
                  "is running.\n");
    return 0;
  }
  if (path == nullptr) {
    UPDATER_PRINT(0, "Error in krel_soundpack_updater::set_local_soundpack_path(), null path.\n");
    return 0;
  }
  // The copy is made before the old path is freed, so a path that does not fit leaves the earlier
  // setting in force.
  char *copy = copy_with(path, '/', false);
  if (copy == nullptr) return 0;
  krel_free_and_clear(&local_directory);
  local_directory = copy;
  return 1;
}

int krel_soundpack_updater::set_remote_host_parameters(const char *new_host, const char *new_root,
                                                       const char *new_manifest) {
  if (running) {
    UPDATER_PRINT(0,
                  "Error in krel_soundpack_updater::set_remote_host_parameters(), cannot change config while "
                  "updater is running.\n");
    return 0;
  }
  if (new_host == nullptr) {
    UPDATER_PRINT(0, "Error in krel_soundpack_updater::set_remote_host_parameters(), null hostname.\n");
    return 0;
  }
  if (new_root == nullptr) {
    UPDATER_PRINT(0, "Error in krel_soundpack_updater::set_remote_host_parameters(), null path.\n");
    return 0;
  }
  if (new_manifest == nullptr) {
    UPDATER_PRINT(0, "Error in krel_soundpack_updater::set_remote_host_parameters(), null manifest filename.\n");
    return 0;
  }
  // Every check that refuses the call lies before the frees, so a refused call keeps the earlier
  // host, directory and manifest name together.
  char *root_copy = copy_with(new_root, '/', true);
  if (root_copy == nullptr) return 0;
  krel_free_and_clear(&host);
  krel_free_and_clear(&remote_root);
  krel_free_and_clear(&manifest_name);
  host = krel_strdup(new_host);
  remote_root = root_copy;
  manifest_name = krel_strdup(new_manifest);
  return 1;
}

int krel_soundpack_updater::start() {
  if (running) {
    UPDATER_PRINT(0, "Error in krel_soundpack_updater::start(), this updater is already running.\n");
    return 0;
  }
  // The thread builds every path from these; without them it has nothing to update.
  if (local_directory == nullptr || host == nullptr || remote_root == nullptr || manifest_name == nullptr) {
    UPDATER_PRINT(0, "Error in krel_soundpack_updater::start(), local path or remote host not set.\n");
    return 0;
  }
  // Set before the thread exists, so the setters already refuse changes when it first reads the
  // strings. Only a failed creation sets it back to 0, and the object then still belongs to the
  // caller.
  running = 1;
  if (!krel_thread_create("soundpack updater", thread_main, this)) {
    running = 0;
    UPDATER_PRINT(0, "Error in krel_soundpack_updater::start(), unable to create the updater thread.\n");
    return 0;
  }
  return 1;
}

void krel_soundpack_updater::request_stop() {
  // Notified under the lock: once the lock is released the thread may delete the
  // updater, so nothing of it is touched after that.
  std::lock_guard<std::mutex> lock(wait_mutex);
  // Under the mutex the flag cannot change between the thread's test in wait_ms and its going to
  // sleep, so the notification is not missed.
  stop_requested = 1;
  wait_condition.notify_all();
}

void krel_soundpack_updater::wake() {
  // This does not end a wait by itself: the loop in wait_ms compares the new clock with its
  // deadline and sleeps again if time is left.
  std::lock_guard<std::mutex> lock(wait_mutex);
  wait_condition.notify_all();
}

bool krel_soundpack_updater::stopping() {
  std::lock_guard<std::mutex> lock(wait_mutex);
  return stop_requested != 0;
}

bool krel_soundpack_updater::wait_ms(int64_t milliseconds) {
  // The deadline is fixed once, so early wake-ups do not lengthen the wait. For 21600 seconds the
  // call gets 21600000 ms, which is 21600000000 microseconds, more than 32 bits hold.
  const int64_t due = krel_monotonic_useconds() + milliseconds * 1000;
  std::unique_lock<std::mutex> lock(wait_mutex);
  wait_due = due;
  while (stop_requested == 0) {
    const int64_t now = krel_monotonic_useconds();
    clock_read = now;
    if (now >= due) break;
    // A clock that steps (a test clock) gives no notice: read it again within a second
    // even without a wake.
    wait_condition.wait_for(lock, std::chrono::microseconds(std::min<int64_t>(due - now, 1000000)));
  }
  wait_due = 0;
  // A stop that came just as the time ran out still counts: the flag decides, not the reason the
  // loop ended.
  return stop_requested == 0;
}

void *krel_soundpack_updater::thread_main(void *data) {
  auto *updater = static_cast<krel_soundpack_updater *>(data);
  updater->run();
  // run() returns only once a stop was asked, and the owner gives up the pointer with that
  // request. ended() comes before the delete because observer is read from the object.
  if (updater->observer != nullptr) updater->observer->ended();
  delete updater;
  return nullptr;
}

void krel_soundpack_updater::run() {
  if (wait_ms(initial_delay_ms)) {
    while (!stopping()) {
      const int result = round();
      const int32_t interval = result == 1 ? success_interval_seconds : retry_interval_seconds;
      if (observer != nullptr) observer->round_done(result, interval);
      if (!wait_ms((int64_t)interval * 1000)) break;
    }
  }
  UPDATER_PRINT(2, "Soundpack updater destruct requested.\n");
}

int krel_soundpack_updater::round() {
  const char *d = local_directory;
  if (!krel_create_and_check_writeable_directory(d, 0700, nullptr)) {
    UPDATER_PRINT(0, "Unable to create soundpack directory '%s'.\n", d);
    return -1;
  }
  krel_string_buffer lock_path, local_manifest, exclude_list, download_file;
  // d ends in "/" thanks to set_local_soundpack_path, so "/cfg/soundpack/" gives
  // "/cfg/soundpack/download.lck". A path that does not fit ends the round before the lock is
  // taken, so nothing needs releasing.
  if (!join(lock_path, d, "download.lck") || !join(local_manifest, d, "update_manifest.lst") ||
      !join(exclude_list, d, "update_exclude.lst") || !join(download_file, d, "tmp/update.tmp")) {
    UPDATER_PRINT(0, "Unable to create soundpack directory '%s'.\n", d);
    return -1;
  }
  const int lock = krel_lock_file_open(lock_path.text());
  if (lock < 0) {
    UPDATER_PRINT(1, "Soundpack update already in progress, doing nothing.\n");
    return -1;
  }
  // The early returns of update_pass all come back here, so the lock is closed below whatever the
  // result.
  const int result = update_pass(d, lock_path.text(), local_manifest.text(), exclude_list.text(), download_file.text());
  // An unresolved host is named first, then refused entries, then the general line. The texts say
  // ten minutes in words and must change along with retry_interval_seconds.
  if (result == 1)
    UPDATER_PRINT(2, "Soundpack update success, sleeping %d seconds.\n", success_interval_seconds);
  else if (unresolved_host != nullptr)
    UPDATER_PRINT(0,
                  "Soundpack update failed: the address of the web host '%s' could not be looked up.  Trying again "
                  "in ten minutes.\n",
                  krel_log_quote(unresolved_host).text);
  else if (refused_entries > 0)
    UPDATER_PRINT(0,
                  "Soundpack update refused %d %s of the remote manifest (names that would leave the "
                  "directory).  Trying again in ten minutes.\n",
                  (int)refused_entries, refused_entries == 1 ? "entry" : "entries");
  else
    UPDATER_PRINT(0, "Soundpack update failed?  Trying again in ten minutes.\n");
  krel_lock_file_close(lock);
  return result;
}

int krel_soundpack_updater::update_pass(const char *d, const char *lock, const char *local_manifest,
                                        const char *exclude_list, const char *download_file) {
  // The causes a failed round names are this pass's alone.
  refused_entries = 0;
  krel_free_and_clear(&unresolved_host);
  if (verbosity > 0) {
    UPDATER_PRINT(2, "Filesystem updater -------\n");
    UPDATER_PRINT(2, "Server name:       %s\n", host);
    UPDATER_PRINT(2, "Root path:         %s\n", remote_root);
    UPDATER_PRINT(2, "Remote file list:  %s\n", manifest_name);
    UPDATER_PRINT(2, "Destination path:  %s\n", d);
    UPDATER_PRINT(2, "Local manifest:    %s\n", local_manifest);
    UPDATER_PRINT(2, "Local ignore list: %s\n", exclude_list);
    UPDATER_PRINT(2, "Temporary file:    %s\n", download_file);
  }
  krel_updater updater;
  updater.verbose = verbosity;
  updater.user_data = this;
  updater.message_callback = on_message;
  // The round holds the lock already; the updater only keeps manifest entries off it.
  updater.set_held_lock_file(lock);
  if (!updater.set_destination_path(d)) {
    UPDATER_PRINT(2, "Unable to access destination directory '%s', aborting update.\n", d);
    return 0;
  }
  if (!updater.set_temporary_file(download_file)) {
    UPDATER_PRINT(2, "Unable to access temporary download file '%s', aborting update.\n", download_file);
    return 0;
  }
  // A local manifest that fails to load does not stop the pass, and the result for the exclude
  // list is not looked at; a destination or temporary file that is refused does end it.
  if (!updater.load_manifest(local_manifest))
    UPDATER_PRINT(2, "Error loading manifest file '%s', creating new.\n", local_manifest);
  updater.load_exclude_manifest(exclude_list);
  updater.per_file_progress = on_file_progress;
  updater.overall_progress = on_progress;
  last_progress_time = (int32_t)krel_gettimeofday_seconds();
  const int result = updater.run_update(host, remote_root, manifest_name);
  if (result == krel_updater_entries_refused) refused_entries = updater.remote_refused;
  // Copied into a member, as updater ends with this function and round() reads the name
  // afterwards.
  if (updater.unresolved_host != nullptr) unresolved_host = krel_strdup(updater.unresolved_host);
  // Any other outcome fails the round at once. A finished run can still fail below: one failed
  // download among ten files returns 0, and the next round comes after 600 seconds.
  if (result != krel_updater_done) return 0;
  if (updater.files_to_update > 0)
    UPDATER_PRINT(2, "%d/%d files successfully updated.\n", updater.files_updated, updater.files_to_update);
  // A file that did not arrive is missing from the pack (or stale) until a pass gets
  // it: such a pass counts as failed, so that the next one comes in ten minutes.
  return updater.downloads_failed == 0 && updater.other_failures == 0 ? 1 : 0;
}

int krel_soundpack_updater::on_progress(void *data, double done, double total) {
  auto *self = static_cast<krel_soundpack_updater *>(data);
  const int32_t now = (int32_t)krel_gettimeofday_seconds();
  if (now == self->last_progress_time) return 0;
  // The percentage line is for verbosity 0 and the dots of on_file_progress for values above 0, so
  // the two do not mix. A total of 0 is divided as 1; 512 of 2048 prints 25.0%.
  if (self->verbosity == 0) UPDATER_PRINT(2, "Soundpack %5.1f%% complete.\n", done * 100 / (total <= 0 ? 1 : total));
  self->last_progress_time = now;
  return 0;
}

int krel_soundpack_updater::on_file_progress(void *data, int32_t done, int32_t total) {
  auto *self = static_cast<krel_soundpack_updater *>(data);
  if (self->verbosity > 0) UPDATER_PRINT(2, done == total ? ".\n" : ".");
  return 0;
}

int krel_soundpack_updater::on_message(void *, const char *text) {
  // Passed as an argument, not as the format, so a percent sign in the text is printed as it
  // stands.
  UPDATER_PRINT(2, "%s\n", text);
  return 0;
}

int krel_soundpack_start_updater(krel_soundpack_updater **slot, const char *root, int32_t verbosity, const char *host,
                                 const char *remote_root, const char *manifest_name) {
  if (*slot != nullptr) {
    UPDATER_PRINT(0, "Warning in krel_soundpack::start_updater() - updater already running.\n");
    return 0;
  }
  if (root == nullptr) {
    UPDATER_PRINT(0, "Error in krel_soundpack::start_updater() - no soundpack path set yet.\n");
    return 0;
  }
  auto *updater = new (std::nothrow) krel_soundpack_updater;
  if (updater == nullptr) return 0;
  krel_string_buffer local;
  local.set_quiet(1);
  local.append(root);
  // Repeats krel_soundpack_directory_name and has to change with it, or files would arrive where
  // no sound is looked for. The closing "/" is added by set_local_soundpack_path.
  local.append("/soundpack");
  if (local.is_full()) {
    delete updater;
    return 0;
  }
  // The setters' results are not tested here: a refused one leaves its strings null in this new
  // updater, and start() turns that into a failure.
  updater->set_local_soundpack_path(local.text());
  updater->set_verbosity(verbosity);
  updater->set_remote_host_parameters(host, remote_root, manifest_name);
  if (!updater->start()) {
    delete updater;
    return 0;
  }
  *slot = updater;
  return 1;
}

void krel_soundpack_stop_updater(krel_soundpack_updater **slot) {
  krel_soundpack_updater *updater = *slot;
  *slot = nullptr;
  if (updater == nullptr) return;
  // running is not cleared after a successful start, so it tells who owns the updater. Once
  // request_stop returns, the thread may already have deleted it.
  if (updater->is_running())
    updater->request_stop();
  else
    delete updater;
}
