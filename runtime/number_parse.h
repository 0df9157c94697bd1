#pragma once
// Numbers in commands, configuration values and protocol fields, with a strict
// syntax and no locale. Each function answers 1 or 0 and stores the value only on
// success and only when out is not null; a null text gives 0, silently.

#include <cstdint>

// An optional sign directly followed by a decimal digit; whatever follows the digits
// is ignored. Values outside the int32 range become INT32_MAX or INT32_MIN.
int parse_int_arg(const char *text, int32_t *out);
// As parse_int_arg, but the digits must be followed by the end, a blank or a tab.
int parse_int_word(const char *text, int32_t *out);
// As parse_int_arg, but a value outside the int32 range gives 0: for numbers where a
// saturated value would pass for a real one (a length that sizes a transfer).
int parse_int_arg_in_range(const char *text, int32_t *out);
// A length that frames data (an HTTP message's Content-Length): decimal digits only,
// with optional blanks or tabs before and after them, within the int32 range. A sign,
// no digits, anything after the digits ("5e9", "12abc", "1,000", "100 200", "0x10")
// gives 0: read as its leading digits it would frame the data wrongly.
int parse_length_field(const char *text, int32_t *out);
// A floating-point number (as strtod reads it in the C locale) followed by the end,
// a blank or a tab.
int parse_double_arg(const char *text, double *out);
// A floating-point number followed by anything.
int parse_double_prefix(const char *text, double *out);
