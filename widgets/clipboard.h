#pragma once
// Text between the client and the desktop's primary selection (the text last selected
// anywhere, pasted with the middle button), reduced to 7-bit ASCII both ways: the game
// takes 8-bit text, so accented letters become their plain approximations and anything
// else outside ASCII becomes ".". At most clipboard_ascii_limit characters pass. Main
// (GUI) thread only.

#include <wx/string.h>

constexpr int clipboard_ascii_limit = 499999;

// The primary selection's text: 1 with out set, 0 when the clipboard cannot be opened
// or holds no text. selection_length (when not null) gets the characters the selection
// held before the reduction, which a paste that could take only part of it names.
int get_clipboard_data(wxString &out, long *selection_length = nullptr);
// Puts text into the primary selection, which this process keeps owning while the text
// changes: another program's paste always gets the old text or the new one.
void set_clipboard_data(const wxString &text);
// The reduction both operations apply.
wxString clipboard_ascii(const wxString &text);
