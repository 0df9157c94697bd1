#pragma once
// The settings that belong to the installation rather than to a character: the client's
// identifier (uuid) with the time the server assigned it, the character logged in last,
// and the switches for sound effects and music. The boot sequence loads them from a file
// in the configuration directory ("vellmora.cfg"); every change made through a setter
// writes the whole file again at once. While the main frame runs, the setters' saves
// wait for its tick instead (defer_saves), which writes what changed at most once every
// deferred_save_interval_us while changes keep coming (server messages that change a
// setting, log-ins alternating two characters or uuids, may come thousands a second
// for minutes), and at once after a quieter while; the frame's exits, its autosave and
// every write of a character's record save what is pending first. A test seam,
// VELLMORA_HOLD_DEFERRED_SAVES=1 in the environment when the frame turns the deferral on,
// keeps the tick from writing them: only the exits, the autosave and a character's save
// write them then, so that a test sees an end save a change still deferred whatever the
// machine's pace.
//
// The file is XML in the runtime's subset (xml_writer.h), line by line:
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <system_config_list>
//     <uuid>...</uuid>
//     <uuid_create_time>%d</uuid_create_time>
//     <curr_config>...</curr_config>           only when a character is remembered
//     <system_audio_enable>%d</system_audio_enable>
//     <system_music_enable>%d</system_music_enable>
//   </system_config_list>
//   (an empty line)
// The reader takes the elements in any order, matches their names without regard to
// case, skips unknown ones with a warning and cuts texts to their fields.
//
// A save replaces the file whole or not at all (whole_file_save.h): a failed or
// interrupted save leaves the previous file intact and is reported; the record in
// memory keeps the new values either way. A failed save stays pending: it is tried
// again by the next change, the frame's autosave and its exits (save_pending_changes),
// never by the once-a-second deferred save alone, so a disk that stays full costs a
// write attempt only when there is something new or the autosave comes. The first
// failure is told to the player in the main display (save_failure_notice.h).
//
// The loader takes only a regular file of at most krel_client_settings_file_limit
// bytes (file_open.h) with a valid header; anything else counts as a damaged file,
// which the first save afterwards keeps as "vellmora.cfg.damaged" before it replaces
// it (damaged_settings_file.h).
//
// Reports go to facility 801 ("krel_client_configdir"). Main thread only.

#include <cstdint>

#include "app/damaged_settings_file.h"
#include "app/save_failure_notice.h"
#include "client/system_config_services.h"

class krel_xml_reader;
class krel_xml_writer;

// The test seam that holds the deferred saves (see above): "1" holds them.
inline constexpr char krel_hold_deferred_saves_variable[] = "VELLMORA_HOLD_DEFERRED_SAVES";

class krel_client_system_config final : public krel_client_system_config_services {
 public:
  static constexpr int name_size = 256;
  static constexpr int uuid_size = 34;

  krel_client_system_config();
  ~krel_client_system_config() override;
  krel_client_system_config(const krel_client_system_config &) = delete;
  krel_client_system_config &operator=(const krel_client_system_config &) = delete;

  // Reads file_name in the configuration directory into the record. The name is kept
  // for later saves even when the load fails. 1 when the file was opened and had a valid
  // header (then a missing uuid is made at once), else 0 with the record unchanged.
  int load_system_config_file(const char *file_name);
  // Writes the record to the file of the last load. 1 when the file now holds it; 0,
  // reported, when it could not be written (the old file stays as it was, and the save
  // stays pending).
  int save_system_config_file();
  // The children of the root element, up to its end tag.
  void load_xml_system_config(krel_xml_reader *reader);
  // The root element with its children.
  void write_xml_system_config(krel_xml_writer *writer);

  // Makes a placeholder uuid, "DFLT" and 20 random characters; does not save.
  void create_default_uuid();
  // The uuid; a default one is made first when none is stored. Never empty.
  const char *get_uuid() override;
  // When the uuid was assigned; a default uuid is made first when none is stored (the
  // time stays as it is).
  int32_t get_uuid_create_time();
  // The uuid the server assigned (cut to 33 characters), stamped with the current time;
  // null or empty makes a default one instead. Always saves.
  void set_uuid(const char *new_uuid);
  // Remembers the character just logged in; saves when the name changed.
  void set_session_name(const char *name);
  // Store the switch and save, when the value differs from the stored one.
  void set_system_audio_enable(int32_t value);
  void set_system_music_enable(int32_t value);

  // The least time between two writes of deferred changes by save_due_changes.
  static constexpr int64_t deferred_save_interval_us = 1000000;

  // On: the setters above store at once and leave the save to save_pending_changes or
  // save_due_changes (to save_pending_changes alone while the seam holds them). Off (the
  // default): they save at once; turning it off saves what is pending.
  void defer_saves(int on);
  // Saves once when a setter changed something since the last save that succeeded; 1
  // when nothing was pending or the file now holds the record.
  int save_pending_changes();
  // save_pending_changes when deferred_save_interval_us have passed on the monotonic
  // clock since the last write; otherwise what is pending waits for a later call. A
  // save that failed is not tried again here until a setter changes something, and
  // none is made while the seam holds the deferred saves.
  int save_due_changes();
  // Whether a setter's change waits to be written (a failed save's included).
  bool change_pending() const { return save_pending != 0; }
  // The player's word on failed saves of the file.
  krel_save_failure_notice save_notice;
  // Whether the last load found the file damaged, to be kept before a save replaces it.
  krel_damaged_settings_file damaged_file;
  // The writes of the file so far.
  int64_t saves_written = 0;

  // Heap copy of the name given to the last load; null before.
  char *file_name = nullptr;
  // The character logged in last; empty by default.
  char curr_config[name_size] = {};
  // Any value but 0 means on.
  int32_t system_audio_enable = 1;
  int32_t system_music_enable = 1;
  char uuid[uuid_size] = {};
  // Seconds since the epoch at which the server's uuid was stored; 0 by default.
  int32_t uuid_create_time = 0;

 private:
  // What a setter does after storing a change: save, or note it for later.
  void save_changes();
  // Writes the record to path: 0 when the file now holds it, else the errno of the
  // failure (-1 when none is known). Reported.
  int write_file(const char *path);

  int32_t saves_deferred = 0;
  // The seam held the deferred saves when they were turned on.
  bool deferred_saves_held = false;
  int32_t save_pending = 0;
  // The last save failed and no setter changed anything since.
  bool failed_unchanged = false;
  // When the file was last written (monotonic microseconds); none yet: at once.
  bool written_once = false;
  int64_t last_write_us = 0;
};

// The program's one system configuration, made before main and never destroyed. It is
// also what the connection code's krel_client_get_system_config() answers: it is
// installed there when it is made.
krel_client_system_config *krel_client_get_system_config_record();
