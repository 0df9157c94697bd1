#pragma once
// What the program end tests change in a client before they end it: the test server logs
// Alice in (a write of the system configuration), switches the hint buttons off (stored
// in her record, as a menu toggle is) and, a moment later, sends a new uuid, whose write
// then waits in the client's one-second deferral. The texts that show each change taken
// and saved. Header only.

#include <string>

// The scenario; the server ends it after timeout_seconds, holding the connection open
// for hold_seconds after the changes.
inline std::string end_changes_scenario(int timeout_seconds, int hold_seconds) {
  return "timeout " + std::to_string(timeout_seconds) +
         "\n"
         "expect version\n"
         "send kvp key=login kvalue=Alice\n"
         "send kvp key=config kvalue=\"hint_buttons disable\"\n"
         // The log-in's write of the system configuration has just been made: the uuid's
         // waits in the deferral.
         "pause 0.2\n"
         "send kvp key=uuid kvalue=SavedAtTheEnd\n"
         "pause " +
         std::to_string(hold_seconds) + "\n";
}

inline constexpr char end_changes_uuid_taken[] = "final uuid 'SavedAtTheEnd'";
inline constexpr char end_changes_saved_uuid[] = "<uuid>SavedAtTheEnd</uuid>";
inline constexpr char end_changes_saved_character[] = "<curr_config>Alice</curr_config>";
inline constexpr char end_changes_saved_toggle[] = "<hint_button_enable>0</hint_button_enable>";
