#pragma once
// Saving every settings file that holds what its file does not: the character records
// the settings registry keeps (the one in use and those left before, a failed save's
// included) and the system configuration, a change still inside its one-second
// deferral included. The autosave, every exit of the frame and the lost display's
// handler use it. It touches no window and makes no call of the toolkit or of X (a
// failed save's word to the player waits for a display, player_notices.h). The main
// thread counts as saving from its first call to its last (main_thread_saving.h), so
// that the bound of an end a signal asked for waits for it. Main thread.

// 1 when every file now holds its record.
int krel_save_changed_settings();
// Whether the last krel_save_changed_settings left a file without its record.
int krel_settings_left_unsaved();

// An end that asked for status 0 ends with this one when its saves failed (also once
// more after it closed the connection and the sound output): the program did not end
// as asked, what changed is lost, and a launcher or script sees it.
constexpr int krel_exit_status_settings_unsaved = 1;
