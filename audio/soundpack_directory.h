#pragma once
// Where the sound pack lies under its root (the configuration directory): the files the
// updater keeps in line with the game's web host sit in "soundpack", the player's own
// replacements in "soundpack_overrides", which the updater never touches.

class krel_string_buffer;

inline constexpr char krel_soundpack_directory_name[] = "soundpack";
inline constexpr char krel_soundpack_overrides_name[] = "soundpack_overrides";

// Replaces out's text with root + "/soundpack/" (always ending in "/"), the directory
// the updater writes into and the last place a sound is looked for.
void krel_soundpack_directory(const char *root, krel_string_buffer *out);
