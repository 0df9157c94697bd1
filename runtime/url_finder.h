#pragma once
// Finding the web link under a click in a line of game text.

class krel_string_buffer;

// 1 for the bytes that may stand in a link: "#" to "~" except the apostrophe, "*", "<",
// ">" and the backquote. Blanks, control bytes, "!" and the double quote end a link.
int is_url_char(int byte);

// 1 when text begins with "http://", "https://" or "ftp://" (exact case).
int has_url_scheme(const char *text);

// The one rule of what a web link is, shared by the link finder and the browser
// launcher: "" for a link that begins with a scheme of has_url_scheme, "http://" for
// one that begins with "www." or is a bare host name (a full stop and a top-level name
// of two to four lower-case letters, then the end, a path or a port), and null for
// anything else, mail addresses included. The prefix is what makes the link a full
// address for the browser.
const char *krel_web_link_prefix(const char *link);

// Decides whether the character at position of text lies inside a web link: a link with
// a scheme, one beginning with "www.", or a bare host name with a top-level name of two
// to four lower-case letters (mail addresses are not links). On success appends the link
// to buffer, stores its first and last index (inclusive) in the non-null outputs and
// returns 1. Returns 0 otherwise, also for a link that does not fit in buffer; a
// candidate that got as far as the host-name checks stays appended to buffer.
int find_url_at_position(krel_string_buffer *buffer, const char *text, int position, int *out_start, int *out_end);
