#pragma once
// A path the player names, between the toolkit's wide text and the file system. A path
// is the bytes the file system holds, not game text: the file system names a character
// in its own encoding (GLib's: G_FILENAME_ENCODING, else UTF-8, which the toolkit sets
// at its start), whatever the process locale. The ASCII fold of game text
// (display_utils.h) would name another file: "Téléchargements/log.html" folded is
// "Telechargements/log.html", a folder that may not exist or may hold other files of
// the player's. The fold serves only to show a path in the game's views, which draw
// ASCII alone.

#include <wx/buffer.h>
#include <wx/string.h>

class krel_string_buffer;

// path as the file system names it. A text that has no form in the file system's
// encoding (a Cyrillic name where the names are ISO-8859-1) comes back empty: the
// toolkit answers a conversion it cannot make with an empty buffer, not a null one.
wxScopedCharBuffer wxstring_to_file_name(const wxString &path);

// The toolkit's text for a file system's name: read as the file system names
// characters, keeping a byte that is no character there, so that every file call of the
// toolkit (which converts back so) and wxstring_to_file_name give the same bytes. A
// std::string or char pointer that reaches the toolkit by itself is read in the locale
// instead, which names no file or another one: "D\xc3\xa9veloppement" read in the "C"
// locale is empty. A null name gives an empty text.
wxString file_name_to_wxstring(const char *file_name);

// Appends a file system's name as the game's views show it: read as the file system
// names characters, then folded to ASCII (a byte that is no character there becomes a
// stand-in). A null name appends nothing.
void file_name_append_ascii(const char *file_name, krel_string_buffer *buffer);
