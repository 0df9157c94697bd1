#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" pads), always one unbroken line. Keys,
// signatures and envelopes travel as base64 text, and so do HTTP Basic credentials.
//
// The decoder is lenient: it reads up to the first "=" or the terminator, and every
// character outside the alphabet (blanks, newlines, anything else) decodes as the
// value 0 and takes its place in its group, so text with line breaks decodes to wrong
// bytes rather than failing. A final group of two or three characters without pads
// still yields its one or two bytes; a lone last character yields none.
//
// The string-buffer forms are members of krel_string_buffer (string_buffer.h):
//   int append_base64(const void *bytes, int count);   1 while the buffer is below its
//   int append_base64_text(const char *text);          capacity afterwards, else 0 (a text
//   int append_base64_decoded(const char *text);       that exactly fills it gives 0 too);
//                                                       a null argument appends nothing, 0.
// Characters beyond the buffer's capacity are dropped without a report.

// The 6-bit value of a base64 character; 0 for any character outside the alphabet.
int krel_base64_value(char c);
// The character of a value 0 to 63; "=" for any other value.
char krel_base64_char(int value);
// Decodes text into out (capacity bytes). Returns the number of bytes written, or 0
// when text is null or empty or out is smaller than krel_base64_decoded_length (text),
// in which case nothing is written.
int krel_base64_decode(void *out, int capacity, const char *text);
// Bytes the text decodes to: (n * 6) / 8 for the n characters before the first "="
// or the terminator (blanks and newlines count too); 0 for a null or empty text or
// one that begins with "=".
int krel_base64_decoded_length(const char *text);
