#pragma once
// The parser of the game server's text: plain text with the few ANSI escape sequences
// the server sends. ESC [ digits m sets a colour or attribute; ESC and any other byte
// is a one-byte code (ESC c resets the terminal); any other byte inside ESC [ ends the
// sequence unapplied. Only one parameter is read, so ESC [ 1 ; 3 1 m ends at the
// semicolon and shows "31m" as text. Line feeds end lines; other control bytes,
// carriage return included, are dropped; bytes 0x80..0xFF show as '.'.
//
// The parameter's digits are packed one per 4 bits (see text_code_parse_state). A
// hostile sequence of many digits cannot overflow it: once another digit would not fit,
// the parameter stays at ansi_parameter_saturated, which names no code.

#include <climits>
#include <cstdint>

#include "widgets/text_code_sink.h"

constexpr int32_t ansi_parameter_saturated = INT32_MAX;

// Parses len bytes of text (NUL bytes included) into sink, continuing in state.
void krel_parse_ansi_text(text_code_parse_state &state, text_code_sink &sink, const char *text, int len);
