#pragma once
// One cookie of the HTTP message engine's two lists: the cookies of received requests
// and the cookies that every written head carries as "Set-Cookie:" lines. Lists are
// singly linked, newest first, and own their records. Only the server role fills
// them; the client's lists stay empty.

#include <cstdint>

class krel_http_cookie {
 public:
  // Each setter: null stores an empty text, 1. A text that fits is copied, 1. A longer
  // one, or one with control characters (it would break the "Set-Cookie:" line), is
  // reported and leaves the field as it was, 0.
  int set_key(const char *text);
  int set_domain(const char *text);
  int set_value(const char *text);

  // Frees every record of the list at *list and leaves null there.
  static void free_list(krel_http_cookie **list);

  krel_http_cookie *next = nullptr;
  int32_t secure = 0;
  int32_t max_age = 0;
  char key[64] = {};
  char domain[64] = {};
  char value[256] = {};
};
