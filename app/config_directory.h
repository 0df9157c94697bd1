#pragma once
// The per-user directory that holds every file of the client: the system configuration,
// the per-character settings, the sound pack with its updater's files. The boot sequence
// chooses it from a fixed list of candidates, creates it when needed, proves that it can
// write into it, and makes it the working directory; every later path is built from its
// name (krel_client_get_config_directory).
//
// Candidates, in order, for the base name B ("Vellmora"):
//   HOME + "/." + B      a hidden directory in the home directory
//   "." + B              in the working directory at the time of the choice
//   "/tmp/" + B
//   B                    in the working directory at the time of the choice
// A candidate is taken only when it is a directory of its own (not a symbolic link),
// owned by this user, not writable by its group or others, and a file can be created
// in it: a "/tmp/Vellmora" that another user made or linked elsewhere is refused. The
// chosen path is kept absolute (relative candidates and a relative HOME are resolved
// against the working directory), so it stays right after the change into it. An unset
// or empty HOME fails the choice without trying any candidate. When the directory chosen
// is not the first candidate, the player is told once which it is and why the first was
// refused (player_notices.h).
//
// Reports go to facility 801 ("krel_client_configdir"). Main thread only, during the boot
// sequence; afterwards the chosen directory is only read.

#include <cstdint>

class krel_string_buffer;

// The most a settings file of the directory (the system configuration, a character's
// record) may hold: a real one has a few kilobytes (a character with the most pop-up
// places the loader keeps, some 70 KB), and the XML reader takes such a bound in a
// fraction of a second, so a start never waits on a file filled by mistake or malice.
inline constexpr int64_t krel_client_settings_file_limit = 4 * 1024 * 1024;

// Chooses the directory and changes into it; 1 on success. On failure appends one reason
// to reason (when given) and returns 0: "unable to get at system config directory" when
// no directory could be chosen, "unable to access / cd to config working directory"
// when the change of directory failed.
int krel_client_cd_to_config_directory(const char *base_name, krel_string_buffer *reason);
// Chooses and creates the directory; 1 on success, 0 on failure (a null base name gives
// 0 without a report). A second call reports that the directory is being changed and
// chooses again; the earlier choice stays when the new one fails.
int krel_client_set_up_config_directory(const char *base_name);
// Creates one candidate (mode 0700, with missing parents), checks that it is a directory
// of this user's alone and proves it writable; reports "Checking config directory: " +
// path, with " [FAIL]" when it is not usable. 1 when usable.
int krel_client_check_config_directory(const char *path);
// The same, appending why a path is not usable to reason ("cannot be written: Too many
// open files") and setting *error to the system's error of the call that failed (0 when
// none did: a link, a directory of another user's).
int krel_client_check_config_directory_why(const char *path, krel_string_buffer *reason, int *error);
// The chosen directory's absolute path, or null before a choice succeeded.
const char *krel_client_get_config_directory();
