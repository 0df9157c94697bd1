#pragma once
// Outside text in a log line. The server, a download or a file can hand the program a
// text of any length (a character name of megabytes, a whole block of game text), and
// the log must neither copy it whole nor let its control bytes (line feeds, escapes)
// break or forge log lines. A quote is a bounded, printable copy of such a text: at most
// log_quote_prefix bytes of it, each control byte shown as '.', and, when the text was
// longer, "... (N bytes)" naming its full length. A text that fits is quoted as it is.
//
// The quote lives on the caller's stack; use it within the log call:
//     krel_log_printf("... name '%s'.\n", krel_log_quote(name).text);

#include <cstddef>

constexpr size_t log_quote_prefix = 200;

struct krel_log_quote {
  // A NUL-terminated text; null quotes as "(null)".
  explicit krel_log_quote(const char *text);
  // length bytes, NUL bytes included (shown as '.'); null quotes as "(null)".
  krel_log_quote(const char *bytes, size_t length);

  // The prefix, "... (", up to 20 digits and " bytes)", and the NUL.
  char text[log_quote_prefix + 40];
};
