#pragma once
// The file updater brings a local directory in line with the files a web server
// publishes. One pass fetches the compressed remote manifest (manifest_inflater.h)
// over plain HTTP, compares each entry with the local manifest (what this updater
// installed before), downloads every file whose version text or size differs, or that
// is missing, into a temporary file, checks its size against the remote manifest,
// moves it into place and records it; the local manifest is saved every few seconds
// while files arrive and at the end. Files named in the exclude list are never touched.
//
// Everything blocks the calling thread, the sound-pack updater's (started with
// krel_thread_create); an updater object serves one pass on that thread and shares
// nothing but the runtime's locked report call, pools and queues.
//
// Safety: names from the remote manifest are checked where they are parsed
// (file_manifest.h), so no path leaves the directory; a file whose size differs from
// the manifest is not installed; no entry may name one of the updater's own files (the
// local manifest, the download's temporary file, the lock file, the exclude list); the
// local manifest is saved whole or not at all, and a failed save ends the pass with a
// failure, never the program. With a lock file set, only one process at a time runs a
// pass over the directory. A remote manifest cut short, one followed by bytes that are
// not another gzip member, or one whose body runs on past any size a manifest may have,
// ends the pass with krel_updater_fetch_failed before any file is touched.
//
// The web host and port are the caller's host and 80 unless VELLMORA_WEB_HOST and
// VELLMORA_WEB_PORT name others (a seam for tests and development). Every request goes
// to the address a look-up of that host gave just before it: when the name does not
// resolve, nothing is requested (not even from this machine, where the empty address
// would lead) and the message names the host; a remote manifest so missed ends the pass
// with krel_updater_fetch_failed, a file so missed counts as a failed download. Reports
// go to facility 111.

#include <cstdint>

#include "net/exclude_list.h"
#include "net/file_manifest.h"

// Results of krel_updater::run_update.
enum krel_updater_result : int32_t {
  krel_updater_done = 0,
  krel_updater_no_temporary_file = 1,
  krel_updater_no_destination = 2,
  krel_updater_no_manifest_file = 3,
  krel_updater_fetch_failed = 4,
  krel_updater_unwriteable = 5,
  // The local manifest could not be saved; files installed since the last save are
  // fetched again by the next pass.
  krel_updater_save_failed = 6,
  // Another process holds the lock file.
  krel_updater_locked = 7,
  // The pass went through, but the remote manifest named files it refused (names that
  // would leave the directory): those files are not installed.
  krel_updater_entries_refused = 8,
};

// The local manifest is saved when it has changes older than this (real time, on the
// monotonic clock).
constexpr int32_t krel_updater_save_interval_seconds = 10;

class krel_updater;
class krel_http_downloader;

typedef int (*krel_updater_file_progress_fn)(void *user_data, int32_t received, int32_t expected);
typedef int (*krel_updater_progress_fn)(void *user_data, double done, double total);
// text is valid during the call only.
typedef int (*krel_updater_message_fn)(void *user_data, const char *text);
typedef int (*krel_updater_filter_fn)(const char *name);

class krel_updater {
 public:
  krel_updater() = default;
  ~krel_updater();
  krel_updater(const krel_updater &) = delete;
  krel_updater &operator=(const krel_updater &) = delete;

  // Set-up; each answers 1 or 0.
  int set_destination_path(const char *path);
  int check_destination_path();
  int set_temporary_file(const char *path);
  int check_temporary_file();
  int load_manifest(const char *path);
  int load_exclude_manifest(const char *path);
  // A lock file (its directories are created) that a pass takes before anything else.
  int set_lock_file(const char *path);
  // The lock file the caller took itself before setting up the pass: the pass does not
  // take it again (a lockf lock belongs to the process, and a second unlock would drop
  // the caller's), but keeps manifest entries off it as off the updater's own files.
  int set_held_lock_file(const char *path);

  // One pass: a krel_updater_result.
  int run_update(const char *host, const char *root, const char *manifest_name);

  void send_message(const char *text);
  // before, name and after as one message (the messages that quote a file name).
  void send_message(const char *before, const char *name, const char *after);
  void reset_save_timer();

  // Progress from the downloader of the file being fetched.
  static int file_progress_callback(void *updater, int32_t received, int32_t expected);
  void report_progress();

  mzu_exclude_list exclude_list;
  mzu_file_manifest manifest;
  char *manifest_file_name = nullptr;
  char *temporary_file_name = nullptr;
  // temporary_file_name's slot among the temporaries a fatal end removes; -1 for none.
  int temporary_slot = -1;
  char *destination_path = nullptr;
  int32_t unsaved_changes = 0;
  int32_t last_save_time = 0;
  int32_t verbose = 0;
  int32_t delay_between_files = 0;
  double current_file_bytes = 0;
  void *user_data = nullptr;
  krel_updater_file_progress_fn per_file_progress = nullptr;
  krel_updater_progress_fn overall_progress = nullptr;
  krel_updater_message_fn message_callback = nullptr;
  krel_updater_filter_fn filter_callback = nullptr;
  int32_t entries_loaded = 0;
  int32_t entries_kept = 0;
  int32_t remote_records = 0;
  // Remote manifest lines refused for their names.
  int32_t remote_refused = 0;
  int32_t files_skipped = 0;
  int32_t files_to_update = 0;
  int32_t files_updated = 0;
  int32_t downloads_failed = 0;
  int32_t other_failures = 0;
  double bytes_to_download = 0;
  double bytes_finished = 0;
  double bytes_done = 0;
  double bytes_updated = 0;
  char *lock_file_name = nullptr;
  // Set by set_held_lock_file: the caller holds the lock.
  int32_t lock_held_by_caller = 0;
  // The exclude list's path, kept from load_exclude_manifest (also when the file is
  // missing): a manifest entry must not write the player's list.
  char *exclude_file_name = nullptr;
  // Set when a save failed; the pass stops installing files.
  int32_t save_failed = 0;
  // The web host whose name did not resolve in this pass (owned), or null.
  char *unresolved_host = nullptr;

 private:
  int run_locked(const char *host, const char *root, const char *manifest_name);
  int file_needs_update(const mzu_file_manifest_entry *remote);
  // 1 when path is one of the files the updater itself keeps.
  int is_own_file(const char *path) const;
  // The remote entries (owned by the caller) and their count, or -1; the refused lines
  // in remote_refused.
  int32_t fetch_remote_manifest(const char *host, const char *path, mzu_file_manifest_entry **entries);
  int update_files(const char *host, const char *root, mzu_file_manifest_entry **files, int32_t count);
  // 1 installed, 0 failed (reported and counted).
  int update_one_file(const char *host, const char *root, const mzu_file_manifest_entry *file);
  // A krel_http_downloader set up for the web host -> 1, or 0 when its name did not
  // resolve (said and kept in unresolved_host).
  int connect_to_web_host(krel_http_downloader *downloader, const char *host);
  // 1 downloaded, 0 failed, -1 the web host's name did not resolve (nothing requested).
  int download_file(const char *host, const char *root, const mzu_file_manifest_entry *file);
  void periodic_manifest_save();
  void final_manifest_save();
  void save_manifest(const char *message);
};
