#pragma once
// What the player needs to know when the client key set cannot be loaded: where the
// client looked (as an absolute directory: the setting's default "keys" is relative to
// the configuration directory, which a player does not know as the working directory)
// and how to make a set there, and that the server must use the same set. The key tool
// is named by its absolute path when it stands beside this program, as in a build
// directory.

class krel_string_buffer;

// Appends the lines (each begun with "\n", no line end after the last) to out.
void krel_append_key_set_help(krel_string_buffer *out);
