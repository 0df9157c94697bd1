/*
 * Keeps the engine's incoming and outgoing cookie lists and converts them from and to header text.
 * Stores into either list share one routine that updates the record found by key, or else adds a
 * new one at the front. Parsing strips the configured prefix from received names and writing puts
 * it back, so lookups work with unprefixed names. The prefix therefore has to be set before a
 * header is parsed or a head is written.
 */
#include "net/http_cookie.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/http_data_processor.h"
#include "net/http_text.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"

int krel_http_cookie::set_key(const char *text) {
  return krel_http_store_field(key, sizeof key, text, "krel_http_cookie::set_key");
}

int krel_http_cookie::set_domain(const char *text) {
  return krel_http_store_field(domain, sizeof domain, text, "krel_http_cookie::set_domain");
}

int krel_http_cookie::set_value(const char *text) {
  return krel_http_store_field(value, sizeof value, text, "krel_http_cookie::set_value");
}

void krel_http_cookie::free_list(krel_http_cookie **list) {
  while (*list) {
    // Read before the delete, because the link is part of the record being freed.
    krel_http_cookie *next = (*list)->next;
    delete *list;
    *list = next;
  }
}

namespace {

krel_http_cookie *find_cookie(krel_http_cookie *list, const char *name) {
  for (krel_http_cookie *c = list; c; c = c->next) {
    if (word_equal(c->key, name)) return c;
  }
  return nullptr;
}

int list_length(const krel_http_cookie *list) {
  int n = 0;
  for (; list; list = list->next) n++;
  return n;
}

}  // namespace

int krel_http_data_processor_oline::set_cookie_prefix(const char *text) {
  return krel_http_store_field(cookie_prefix, sizeof cookie_prefix, text, "krel_http_cookie::set_cookie_prefix");
}

void krel_http_data_processor_oline::set_cookie_in_list(krel_http_cookie **list, const char *name, const char *value,
                                                        const char *domain, int max_age, int secure) {
  krel_http_cookie *cookie = find_cookie(*list, name);
  if (!cookie) {
    cookie = new krel_http_cookie;
    cookie->set_key(name);
    cookie->next = *list;
    *list = cookie;
  }
  cookie->set_value(value);
  cookie->set_domain(domain);
  cookie->secure = secure;
  cookie->max_age = max_age;
}

void krel_http_data_processor_oline::set_outgoing_cookie(const char *name, const char *value, const char *domain,
                                                         int max_age, int secure) {
  set_cookie_in_list(&outgoing_cookies, name, value, domain, max_age, secure);
}

void krel_http_data_processor_oline::clear_outgoing_cookie(const char *name, const char *domain) {
  // By the cookie standard a Max-Age of 0 makes the client drop its copy. The record stays in the
  // outgoing list, since the client has to receive this line for that to happen.
  set_cookie_in_list(&outgoing_cookies, name, "", domain, 0, 0);
}

void krel_http_data_processor_oline::set_incoming_cookie(const char *name, const char *value) {
  set_cookie_in_list(&incoming_cookies, name, value, "", 0, 0);
}

const char *krel_http_data_processor_oline::get_incoming_cookie(const char *name) {
  krel_http_cookie *cookie = find_cookie(incoming_cookies, name);
  // The result points into the record, so it is valid until that record is removed or its list is
  // freed.
  return cookie ? cookie->value : nullptr;
}

const char *krel_http_data_processor_oline::get_outgoing_cookie(const char *name) {
  krel_http_cookie *cookie = find_cookie(outgoing_cookies, name);
  return cookie ? cookie->value : nullptr;
}

void krel_http_data_processor_oline::remove_incoming_cookie(const char *name) {
  // Walking the addresses of the links lets the first record be unlinked in the same way as a
  // later one.
  for (krel_http_cookie **link = &incoming_cookies; *link; link = &(*link)->next) {
    if (word_equal((*link)->key, name)) {
      krel_http_cookie *gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  }
}

// Returns how many pairs were stored, counting those that replaced an earlier value.
int krel_http_data_processor_oline::parse_cookie_header(const char *text) {
  if (!text || !*text) return 0;
  int count = 0;
  // A peer can send many cookie lines on one connection; the list is searched on every
  // store, so it is kept short.
  int room = krel_http_max_incoming_cookies - list_length(incoming_cookies);
  const char *p = text;
  while (*p) {
    krel_string_buffer name;
    krel_string_buffer value;
    name.set_quiet(1);
    value.set_quiet(1);
    bool in_value = false;
    for (; *p && *p != ' ' && *p != ';'; p++) {
      // The first "=" alone separates: "a=b=c" gives the name "a" and the value "b=c", and a token
      // without "=" has an empty value.
      if (!in_value && *p == '=') {
        in_value = true;
      } else {
        (in_value ? value : name).append_char(*p);
      }
    }
    if (*p) {
      while (*p == ';' || *p == ' ') p++;
    }
    int skip = 0;
    if (cookie_prefix[0]) {
      if (!word_prefix(cookie_prefix, name.text())) continue;
      // With the prefix "x_" the token "x_id=7" is stored as "id". The cap at the name's length
      // keeps the offset inside its text.
      skip = std::min((int)strlen(cookie_prefix), (int)name.length);
    }
    bool known = find_cookie(incoming_cookies, name.text() + skip) != nullptr;
    // A full list still accepts new values for names it already holds, as they add no record.
    if (!known && room <= 0) continue;
    if (!known) room--;
    set_incoming_cookie(name.text() + skip, value.text());
    count++;
  }
  return count;
}

// With the prefix "x_", a record id=7 for domain d and max_age 60 becomes "Set-Cookie: x_id=7;
// Domain=d; Path=/; Max-Age=60; HttpOnly".
void krel_http_data_processor_oline::write_set_cookie_lines(krel_string_buffer &buffer) {
  for (krel_http_cookie *c = outgoing_cookies; c; c = c->next) {
    krel_string_buffer cookie_line;
    char age[32];
    snprintf(age, sizeof age, " Max-Age=%d;", c->max_age);
    cookie_line.append("Set-Cookie: ");
    cookie_line.append(cookie_prefix);
    cookie_line.append(c->key);
    cookie_line.append("=");
    cookie_line.append(c->value);
    cookie_line.append("; Domain=");
    cookie_line.append(c->domain);
    cookie_line.append("; Path=/;");
    cookie_line.append(age);
    cookie_line.append(" HttpOnly");
    if (c->secure) cookie_line.append("; Secure");
    cookie_line.append("\r\n");
    buffer.append(cookie_line.text());
  }
}
