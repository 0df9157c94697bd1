#pragma once
// Sound and music names arrive from the game server and become file names inside the
// sound pack (or the configuration directory). A name that could leave that directory
// or hide in a log line is refused before any path is made from it.

// 1 for a name that stays inside its directory: not empty, not absolute, no ".."
// component, no backslash, no control byte (below 0x20 or 0x7F), at most max_length
// bytes. 0 otherwise.
int krel_sound_name_is_safe(const char *name);

inline constexpr int krel_sound_name_max_length = 255;
