#pragma once
// IPv4 addresses written as four decimal numbers joined by dots. Each number is read
// in decimal whatever its leading zeros ("010.0.0.1" is 10.0.0.1, never the octal 8)
// and must be at most 255; nothing else may stand in the text: no sign, blank, fifth
// part or trailing dot. Names that fail this test go to name resolution instead.

#include <netinet/in.h>

// 1 when text is such an address, else 0 (null included).
int krel_is_dotted_quad(const char *text);
// Fills address (network byte order) and answers 1 for a dotted quad; 0 and leaves
// address untouched for anything else.
int krel_parse_dotted_quad(const char *text, struct in_addr *address);
