#pragma once
// Lines the program itself has for the player about its own state (a settings file that
// could not be saved, a configuration directory other than the usual one), shown in
// the main display. Such a line may come before the main frame can show anything (the
// boot chooses the directory and loads the settings before the frame exists): it then
// waits, in order, until the frame installs its way of showing them, and is shown then.
// Main thread only.

// Shows text through the installed display, or keeps it for the next one installed.
void krel_notice_player(const char *text);
// Makes show the way lines reach the player (null: lines wait again) and shows, through
// it, the lines that waited.
void krel_install_player_notice_display(void (*show)(const char *text));
// The lines waiting for a display.
int krel_player_notices_waiting();
