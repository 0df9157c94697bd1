#pragma once
// How an F-key button shows its bound text in two short lines under its caption. The
// text is broken at a blank, tab or newline where it can be; a first word too wide for
// the button is cut and the text goes on with the second word; what does not fit on
// the second line is not shown, and neither is a word fragment of one or two characters
// left at its end. The measure is passed in (the button font at the button's width in
// the program; fixed widths in tests), so the rule needs no display.

#include "runtime/string_buffer.h"

// The number of leading characters of text that fit the button: at least 1, at most
// 254 (krel_font::chars_that_fit). Never called with an empty text.
typedef int (*krel_fkey_fit_function)(void *context, const char *text);

// Longest second line, whatever the button's width.
inline constexpr int krel_fkey_line2_most = 98;

// Empties both lines, then fills them from label (null is empty). Tabs and newlines
// show as blanks.
void krel_fkey_break_label(const char *label, krel_fkey_fit_function fit, void *context, krel_string_buffer *line1,
                           krel_string_buffer *line2);
