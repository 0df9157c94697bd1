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
