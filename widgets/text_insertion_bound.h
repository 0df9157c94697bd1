#pragma once
// A ceiling on the characters a multi-line text control holds. The toolkit inserts
// text of its own accord (a dropped text, its own paste of the primary selection)
// however large it is, and a text view shapes a line without a break whole: a line of
// a million characters holds the main thread for seconds (on a loaded machine, long
// enough for the watchdog to end the program) and costs hundreds of megabytes, and
// every paste into the same line would add to it. With the bound, each
// insertion, whoever makes it (typing, a paste, a drop), is cut to its first characters
// that fit the room left: the ceiling less the characters the control holds when the
// insertion comes, after any selection it replaces has gone. Insertions that fit pass
// unchanged; at the ceiling nothing more goes in.
//
// Main (GUI) thread only; the bound lives as long as the control.

class wxTextCtrl;

void krel_bound_text_insertions(wxTextCtrl *control, long max_characters);
