#pragma once
// The parser of chat text with tilde colour codes: "~R" red, "~H" bright and so on (the
// display decides which bytes are codes); "~~" is a literal tilde, and a tilde before a
// byte that is no code shows both bytes. Line feeds end lines; other control bytes, ESC
// included, are dropped (an ANSI sequence in tilde text shows its rest as text); bytes
// 0x80..0xFF show as '.'.

#include "widgets/text_code_sink.h"

// Parses len bytes of text (NUL bytes included) into sink, continuing in state.
void krel_parse_tilde_text(text_code_parse_state &state, text_code_sink &sink, const char *text, int len);
