#pragma once
// Texts that the HTTP message engine writes into message heads. A head is a run of
// lines, so a control character in a host, path, reason or cookie would end a line
// early and let the rest pose as a header of its own: such texts are refused, never
// written.

// 1 when text holds no byte below 32 and no 127 (a null text is clean).
int krel_http_text_is_clean(const char *text);

// Stores text into field (size bytes) when it fits and is clean; null stores an empty
// text. Otherwise reports (softfail, facility http) "Error in " + owner + "() -
// incoming string '" + text + "' too long." or "... has control characters." and
// leaves the field as it was. 1 stored, 0 refused.
int krel_http_store_field(char *field, int size, const char *text, const char *owner);
