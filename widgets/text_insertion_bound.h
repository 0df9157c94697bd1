#pragma once
// A ceiling on what one insertion may put into a multi-line text control. The toolkit
// inserts text of its own accord (a dropped text, its own paste of the primary
// selection) however large it is, and a text view shapes a line without a break
// whole: a selection of megabytes in one line holds the main thread for seconds to
// minutes and costs hundreds of megabytes. With the bound, any single insertion is
// cut to its first max_characters characters before the control takes it; smaller
// insertions (typing, the program's own bounded paste) pass unchanged.
//
// Main (GUI) thread only; the bound lives as long as the control.

class wxTextCtrl;

void krel_bound_text_insertions(wxTextCtrl *control, long max_characters);
