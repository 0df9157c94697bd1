#pragma once
// UTF-8 to plain 7-bit ASCII, for the 8-bit text that the game protocol and the logs
// carry: accented letters, ligatures and typographic punctuation are transliterated
// through a fixed table, anything else outside ASCII becomes ".". Decoding is lenient
// and never fails, so any byte sequence converts.

#include <cstdint>

// Decodes one code point at text into out (when out is not null). Returns the position
// after the sequence, or null at the terminating 0. A stray continuation byte gives its
// low six bits; a sequence cut short ends before the first byte that does not continue
// it (that byte is left for the next call); a byte of 0xF8 or more gives '.'.
const char *utf8_decode_char(const char *text, uint32_t *out);

// The stand-in for a control code point below 32: tab, newline and carriage return stay,
// 17 gives '-', 18 and 19 '"', 20 and 21 '\''; 0 means drop it.
char ascii_control_substitute(uint32_t code_point);

// The ASCII text for a code point of 128 or more, or null when it has no entry.
const char *transliteration_of(uint32_t code_point);

// How many characters the conversion below writes for one code point: 1 for printable
// ASCII, the length of its transliteration (1 for the "." of one without), 0 for a
// control code that is dropped.
int ascii_length_of(uint32_t code_point);

// Converts text into array (always terminated) and returns the number of characters
// written: at most size - 1, a transliteration being cut at that limit. 0 for a null
// array or a size below 1.
int utf8_to_ascii(const char *text, char *array, int size);
