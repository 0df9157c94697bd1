/*
 * Moves one record between memory and its XML file and decides when it is written. A load walks
 * the tags and hands each known child to a table of readers. A setter stores its value and calls
 * save_changes, which either writes at once or sets save_pending for a later save_pending_changes
 * or save_due_changes. These all end in save_system_config_file, which clears save_pending only
 * after a write that succeeded. failed_unchanged tells a failure with nothing new since from a
 * change the tick should write.
 */
#include "app/system_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/config_directory.h"
#include "app/save_failure_notice.h"
#include "client/default_uuid.h"
#include "runtime/clock.h"
#include "runtime/file_open.h"
#include "runtime/log_quote.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"
#include "runtime/tagged_text_file.h"
#include "runtime/whole_file_save.h"
#include "runtime/words.h"
#include "runtime/xml_reader.h"
#include "runtime/xml_writer.h"

namespace {

constexpr int tag_size = 1000;
constexpr int text_size = 1000;
constexpr char root_tag[] = "system_config_list";

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_client_configdir);
}

// head + value + tail, reported.
void report_with(const char *head, const char *value, const char *tail, uint32_t level) {
  krel_string_buffer text;
  text.append(head);
  text.append(value);
  text.append(tail);
  report(text.text(), level);
}

// head + path + "'", then why the save of path failed (errno error), at the file-error
// level.
void report_unsaved(const char *head, const char *path, int error) {
  char message[256];
  krel_string_buffer tail;
  tail.append("'. Reason: ");
  tail.append(krel_save_failure_reason(path, error, message, sizeof message));
  tail.append(".");
  report_with(head, path, tail.text(), krel_log_ferr);
}

void report_refused(const char *path, int failure) {
  char reason[256];
  krel_string_buffer text;
  text.append("Error in krel_client_system_config::load_system_config_file() - config file '");
  text.append(path);
  text.append("' not read: ");
  text.append(krel_open_failure_text(failure, krel_client_settings_file_limit, reason, sizeof reason));
  report(text.text(), krel_log_ferr);
}

// The path of name in the configuration directory.
void build_path(krel_string_buffer *path, const char *name) {
  path->append(krel_client_get_config_directory());
  path->append_char('/');
  path->append(name ? name : "(null)");
}

// A text element: read up to text_size - 1 characters, then cut to the field by the
// bounded copy (which reports what did not fit).
int read_text(krel_xml_reader *reader, char *field, int field_size) {
  char text[text_size];
  if (!reader->read_data(text, sizeof text)) return 0;
  // A field of 34 bytes, such as uuid, keeps the first 33 characters of a 40-character text and
  // the terminator.
  safe_strcpy(field, text, field_size);
  return 1;
}

struct element_reader {
  const char *name;
  void (*read)(krel_client_system_config *config, krel_xml_reader *reader);
};

// A new setting needs a row here and a matching line in write_xml_system_config. With only the row
// it vanishes at the next save, which rewrites the whole file from the record; with only the line
// the loader skips it as unknown.
const element_reader element_readers[] = {
    {"curr_config",
     [](krel_client_system_config *c, krel_xml_reader *r) { read_text(r, c->curr_config, sizeof c->curr_config); }},
    {"system_audio_enable",
     [](krel_client_system_config *c, krel_xml_reader *r) { r->read_data(&c->system_audio_enable); }},
    {"system_music_enable",
     [](krel_client_system_config *c, krel_xml_reader *r) { r->read_data(&c->system_music_enable); }},
    {"uuid",
     [](krel_client_system_config *c, krel_xml_reader *r) {
       if (read_text(r, c->uuid, sizeof c->uuid))
         report_with("krel_client_system_config::load_xml_system_config() - loaded uuid '", c->uuid, "'",
                     krel_log_info);
     }},
    {"uuid_create_time", [](krel_client_system_config *c, krel_xml_reader *r) { r->read_data(&c->uuid_create_time); }},
};

void write_text_element(krel_xml_writer *writer, const char *name, const char *text) {
  writer->write_tag(name, 0, nullptr);
  writer->write_string(text);
  writer->end_tag(name, 0);
}

void write_number_element(krel_xml_writer *writer, const char *name, int32_t value) {
  krel_string_buffer text;
  text.append_int(value);
  write_text_element(writer, name, text.text());
}

// The record that connection code reaches through krel_client_get_system_config().
krel_client_system_config *make_installed_record() {
  krel_client_system_config *record = new krel_client_system_config;
  krel_install_client_system_config(record);
  return record;
}

}  // namespace

krel_client_system_config::krel_client_system_config() = default;

krel_client_system_config::~krel_client_system_config() {
  krel_free_and_clear(&file_name);
}

// Fields are not reset first: an element the file lacks leaves its field alone, so a fresh record
// keeps both switches at 1. A valid header is enough for the answer 1, even when no root element
// follows.
int krel_client_system_config::load_system_config_file(const char *name) {
  if (!krel_client_get_config_directory()) {
    report("Error in krel_client_system_config::load_system_config_file(), no config file directory set.",
           krel_log_sanity);
    return 0;
  }
  if (!name || !*name) {
    report("Error in krel_client_system_config::load_system_config_file(), no config filename specified.",
           krel_log_sanity);
    return 0;
  }
  // Remembered before the file is opened, so that later saves go to the same file even
  // when this load fails.
  char *copy = krel_strdup(name);
  if (copy) {
    krel_free_and_clear(&file_name);
    file_name = copy;
  }
  krel_string_buffer path;
  build_path(&path, name);
  // Starts this load's verdict afresh; found() is called below for a file that is refused or has a
  // bad header, but not for one that is missing.
  damaged_file.loaded();
  int failure = 0;
  FILE *file = krel_fopen_regular(path.text(), krel_client_settings_file_limit, &failure);
  if (!file) {
    report_with("Warning in krel_client_system_config::load_system_config_file() - unable to open config file '",
                path.text(), "'", krel_log_fwarn);
    // Anything but a missing file is a damaged one, which the defaults replace.
    if (failure != ENOENT) {
      report_refused(path.text(), failure);
      damaged_file.found();
    }
    return 0;
  }
  report_with("krel_client_system_config::load_system_config_file() - got config file '", path.text(), "'",
              krel_log_info);
  krel_xml_file_reader reader(file);
  // Zeroed so that the header check gets a string even when the file gives no line. The line is
  // taken from the stream before the first read_tag, which therefore starts after the header.
  char line[1000] = {};
  fget_line(file, line, sizeof line);
  if (!reader.check_xml_header_string(line)) {
    report_with("Error in krel_client_system_config::load_system_config_file() - bad XML header for config file '",
                path.text(), "'", krel_log_ferr);
    krel_fclose(file);
    damaged_file.found();
    return 0;
  }
  char tag[tag_size];
  while (reader.read_tag(tag, sizeof tag)) {
    if (word_equal(tag, root_tag)) {
      load_xml_system_config(&reader);
      continue;
    }
    krel_string_buffer text;
    text.append("Warning in krel_client_system_config::load_system_config_file() - got unknown xml tag '");
    text.append(tag);
    text.append("' in file '");
    text.append(path.text());
    text.append("'");
    report(text.text(), krel_log_fwarn);
    reader.skip_data();
  }
  krel_fclose(file);
  if (!uuid[0]) {
    report_with("Error in krel_client_system_config::load_system_config_file() - file '", path.text(),
                "' had empty uuid?", krel_log_ferr);
    // The new uuid is not marked as a change here; it reaches the file with the next save.
    create_default_uuid();
  }
  return 1;
}

void krel_client_system_config::load_xml_system_config(krel_xml_reader *reader) {
  if (!reader) return;
  char tag[tag_size];
  while (reader->read_tag(tag, sizeof tag)) {
    const element_reader *found = nullptr;
    for (const element_reader &e : element_readers) {
      if (word_equal(tag, e.name)) found = &e;
    }
    if (found) {
      found->read(this, reader);
      continue;
    }
    report_with("Warning in krel_client_system_config::load_xml_system_config() - got unknown xml tag '", tag, "'",
                krel_log_fwarn);
    reader->skip_data();
  }
}

void krel_client_system_config::write_xml_system_config(krel_xml_writer *writer) {
  if (!writer) return;
  writer->write_tag(root_tag, 1, nullptr);
  write_text_element(writer, "uuid", uuid);
  write_number_element(writer, "uuid_create_time", uuid_create_time);
  // Left out when empty, which a fresh record reads back as the same empty name.
  if (curr_config[0]) write_text_element(writer, "curr_config", curr_config);
  write_number_element(writer, "system_audio_enable", system_audio_enable);
  write_number_element(writer, "system_music_enable", system_music_enable);
  writer->end_tag(root_tag, 1);
}

int krel_client_system_config::save_system_config_file() {
  if (!krel_client_get_config_directory()) {
    report("Error in krel_client_system_config::save_system_config_file(), no config file directory set.",
           krel_log_sanity);
    failed_unchanged = true;
    return 0;
  }
  krel_string_buffer path;
  build_path(&path, file_name);
  // What the player had stays: until its copy is kept, nothing replaces it.
  if (!damaged_file.keep_before_save(path.text(), &save_notice)) {
    save_pending = 1;
    failed_unchanged = true;
    return 0;
  }
  // Counted and timed before the attempt, so a write that fails counts as well and also starts a
  // new deferral interval.
  saves_written++;
  written_once = true;
  last_write_us = krel_monotonic_useconds();
  int error = write_file(path.text());
  if (!error) {
    save_pending = 0;
    failed_unchanged = false;
    save_notice.succeeded();
    return 1;
  }
  // Nothing is lost: the record keeps the values, and the autosave, the exits and the
  // next change write them again.
  save_pending = 1;
  failed_unchanged = true;
  save_notice.failed(path.text(), error > 0 ? error : 0);
  return 0;
}

// The text goes to the stream that begin() opened and takes the place of path only at commit(),
// whose answer also decides for the body, written without a check of its own here.
int krel_client_system_config::write_file(const char *path) {
  krel_whole_file_save save;
  FILE *file = save.begin(path);
  if (!file) {
    report_unsaved("Error in krel_client_system_config::save_system_config_file() - unable to open config file '", path,
                   save.error());
    return save.error() ? save.error() : -1;
  }
  krel_xml_file_writer writer(file);
  // Cleared so that a stream error after the header is not explained by an older errno; if it is
  // still 0 then, EIO stands in.
  errno = 0;
  writer.write_header();
  int error = 0;
  if (ferror(file)) {
    error = errno ? errno : EIO;
    save.discard();
  } else {
    report_with("krel_client_system_config::save_system_config_file() - writing config file '", path, "'",
                krel_log_info);
    write_xml_system_config(&writer);
    writer.write_newline();
    if (save.commit()) return 0;
    error = save.error();
  }
  report_unsaved("Error in krel_client_system_config::save_system_config_file() - unable to write to config file '",
                 path, error);
  // 0 means success to the caller, so a failure without an errno becomes -1.
  return error ? error : -1;
}

void krel_client_system_config::save_changes() {
  // A change is something new to write: a save that failed before is tried again.
  failed_unchanged = false;
  if (saves_deferred) {
    // Changes gather into one write, since a save writes the whole record: sound effects and music
    // both switched off before the next save give one file with both.
    save_pending = 1;
    return;
  }
  save_system_config_file();
}

void krel_client_system_config::defer_saves(int on) {
  saves_deferred = on;
  // Read when the deferral is switched, not at each save. Only the exact text 1 holds the saves;
  // 0, yes or an empty value do not.
  const char *held = getenv(krel_hold_deferred_saves_variable);
  deferred_saves_held = on && held && strcmp(held, "1") == 0;
  if (!on) save_pending_changes();
}

// Asks neither how long ago the last write was nor whether it failed, which lets the autosave and
// the exits retry after a failure that save_due_changes leaves alone.
int krel_client_system_config::save_pending_changes() {
  if (!save_pending) return 1;
  return save_system_config_file();
}

// The answer 1 also covers a change that is merely not due yet, so it does not say that the file
// holds the record; change_pending() tells that.
int krel_client_system_config::save_due_changes() {
  // A failed save with nothing new since waits for the autosave, an exit or a change:
  // a disk that stays full costs no write a second.
  if (!save_pending || failed_unchanged || deferred_saves_held) return 1;
  // With a write at 5.0 s, a change at 5.3 s waits for a call at 6.0 s or later, while a change at
  // 9 s is written by the next call. Before the first write there is nothing to wait for.
  if (written_once && krel_monotonic_useconds() - last_write_us < deferred_save_interval_us) return 1;
  return save_pending_changes();
}

// Leaves uuid_create_time alone, and leaves uuid as it was when none can be made, so callers must
// still expect an empty one.
void krel_client_system_config::create_default_uuid() {
  krel_string_buffer made;
  if (!krel_client_make_default_uuid(&made)) return;
  safe_strcpy(uuid, made.text(), sizeof uuid);
  report_with("krel_client_system_config::create_default_uuid() - created default uuid '", uuid, "'", krel_log_info);
}

// Points into the record when a uuid is stored, so a later set_uuid changes the text under the
// caller.
const char *krel_client_system_config::get_uuid() {
  if (!uuid[0]) create_default_uuid();
  // Should the generator fail, the bare prefix stands in until a later request succeeds.
  return uuid[0] ? uuid : krel_client_default_uuid_prefix;
}

int32_t krel_client_system_config::get_uuid_create_time() {
  if (!uuid[0]) create_default_uuid();
  return uuid_create_time;
}

void krel_client_system_config::set_uuid(const char *new_uuid) {
  if (!new_uuid || !*new_uuid) {
    report("Error in krel_client_system_config::set_uuid(), null/empty string.", krel_log_sanity);
    create_default_uuid();
  } else {
    safe_strcpy(uuid, new_uuid, sizeof uuid);
    uuid_create_time = (int32_t)krel_gettimeofday_seconds();
    report_with("krel_client_system_config::set_uuid() - final uuid '", krel_log_quote(uuid).text, "'", krel_log_info);
  }
  // Saves even when the same uuid comes again, because its time was stamped anew.
  save_changes();
}

void krel_client_system_config::set_session_name(const char *name) {
  static const char error[] = "Error in krel_client_system_config::set_session_name(), null/empty string.";
  if (!name) {
    report(error, krel_log_sanity);
    return;
  }
  // An empty name stops here when none is remembered; otherwise it clears the stored one, is
  // reported and is saved.
  if (strcmp(name, curr_config) == 0) return;
  curr_config[0] = 0;
  if (*name) {
    safe_strcpy(curr_config, name, sizeof curr_config);
  } else {
    report(error, krel_log_sanity);
  }
  save_changes();
}

void krel_client_system_config::set_system_audio_enable(int32_t value) {
  if (value == system_audio_enable) return;
  system_audio_enable = value;
  save_changes();
}

void krel_client_system_config::set_system_music_enable(int32_t value) {
  if (value == system_music_enable) return;
  system_music_enable = value;
  save_changes();
}

krel_client_system_config *krel_client_get_system_config_record() {
  // Built on the first call, so code that runs before main may ask for it in whatever order the
  // files are initialised.
  static krel_client_system_config *const record = make_installed_record();
  return record;
}

namespace {

// Made before main, so that the connection code never meets the stand-in once the
// application is linked in.
[[maybe_unused]] krel_client_system_config *const made_before_main = krel_client_get_system_config_record();

}  // namespace
