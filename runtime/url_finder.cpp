#include "runtime/url_finder.h"

#include <cstring>

#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

bool is_lower_letter(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_nonzero_digit(char c) {
  return c >= '1' && c <= '9';
}

// A click may land on text that is shorter than position; looking only that far keeps a
// click near the start of a long text cheap.
bool position_is_inside(const char *text, int position) {
  return position >= 0 && strnlen(text, (size_t)position + 1) > (size_t)position;
}

// Brackets around a link or before it, such as "(see http://...)".
bool is_leading_junk(char c) {
  return c && strchr("(),.?[]{}", c) != nullptr;
}
// Sentence punctuation after a link.
bool is_trailing_junk(char c) {
  return c == ',' || c == '.' || c == '?';
}

// The first index of the host name (after "://") or of the path of a link without a
// scheme; the bracket balance is counted from there so that brackets in a path stay.
int scan_point(const char *text, int start, int end) {
  for (int i = start; i <= end; i++) {
    if (text[i] != '/') continue;
    bool after_colon = i > start && text[i - 1] == ':';
    bool before_slash = i < end && text[i + 1] == '/';
    if (after_colon && before_slash) continue;
    return i < end ? i + 1 : i;
  }
  return start;
}

// The last index of the link: just before the first closing bracket without an open
// partner of its kind, or end.
int bracket_cut(const char *text, int start, int end) {
  // Pairs of opening and closing brackets; a link character is never 0, so strchr
  // finds only brackets.
  static const char brackets[] = "()[]{}";
  int open_count[3] = {0, 0, 0};
  for (int i = scan_point(text, start, end); i <= end; i++) {
    const char *b = strchr(brackets, text[i]);
    if (!b) continue;
    int kind = (int)(b - brackets) / 2;
    if ((b - brackets) % 2 == 0) {
      open_count[kind]++;
    } else if (open_count[kind] > 0) {
      open_count[kind]--;
    } else {
      return i - 1 > start ? i - 1 : start;
    }
  }
  return end;
}

// ":" followed by a port: a digit 1 to 9 and more digits. Returns the position after
// it, or null.
const char *skip_port(const char *p) {
  if (*p != ':' || !is_nonzero_digit(p[1])) return nullptr;
  p += 2;
  while (is_digit(*p)) p++;
  return p;
}

// A full stop and two to four lower-case letters ending the host name.
bool is_top_level_name(const char *dot) {
  const char *p = dot + 1;
  int letters = 0;
  while (is_lower_letter(*p)) {
    p++;
    letters++;
  }
  if (letters < 2 || letters > 4) return false;
  if (*p == 0 || *p == '/') return true;
  const char *after_port = skip_port(p);
  return after_port && (*after_port == 0 || *after_port == '/');
}

bool is_bare_host_name(const char *link) {
  bool dot_seen = false;
  for (const char *p = link; *p; p++) {
    if (*p == ':' && !is_nonzero_digit(p[1])) return false;
    if (*p == '.' && p[1] == '.') return false;
    if (*p == '/' && !dot_seen) return false;
    if (*p == '.') dot_seen = true;
  }
  for (const char *dot = strchr(link, '.'); dot; dot = strchr(dot + 1, '.')) {
    if (is_top_level_name(dot)) return true;
  }
  return false;
}

// An "@" before the last character: a mail address, unless a scheme says otherwise.
bool is_mail_address(const char *link, size_t length) {
  return length > 1 && memchr(link, '@', length - 1) != nullptr;
}

}  // namespace

int is_url_char(int byte) {
  if (byte < '#' || byte > '~') return 0;
  return byte != '\'' && byte != '*' && byte != '<' && byte != '>' && byte != '`';
}

int has_url_scheme(const char *text) {
  if (!text) return 0;
  return strncmp(text, "http://", 7) == 0 || strncmp(text, "https://", 8) == 0 || strncmp(text, "ftp://", 6) == 0;
}

const char *krel_web_link_prefix(const char *link) {
  if (!link) return nullptr;
  if (has_url_scheme(link)) return "";
  if (is_mail_address(link, strlen(link))) return nullptr;
  if (strncmp(link, "www.", 4) == 0 || is_bare_host_name(link)) return "http://";
  return nullptr;
}

int find_url_at_position(krel_string_buffer *buffer, const char *text, int position, int *out_start, int *out_end) {
  if (!buffer || !text) {
    notify_hook("Error in find_url_at_position(), NULL argument.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  if (!position_is_inside(text, position) || !is_url_char((unsigned char)text[position])) return 0;

  int start = position;
  while (start > 0 && !has_url_scheme(text + start) && is_url_char((unsigned char)text[start - 1])) start--;
  int end = position;
  while (is_url_char((unsigned char)text[end + 1])) end++;
  while (start < end && is_leading_junk(text[start])) start++;
  while (end > start && is_trailing_junk(text[end])) end--;

  int last = bracket_cut(text, start, end);
  if (position < start || position > last) return 0;
  if (!has_url_scheme(text + start) && is_mail_address(text + start, (size_t)(last - start + 1))) return 0;

  // The checks below look at the appended candidate itself, whatever the buffer held.
  int offset = buffer->length;
  int full_stops = 0;
  for (int i = start; i <= last; i++) {
    buffer->append_char(text[i]);
    full_stops += text[i] == '.' ? 1 : 0;
  }
  // A link cut at the buffer's end would open another page than the one clicked.
  if (full_stops == 0 || buffer->is_full()) return 0;
  if (!krel_web_link_prefix(buffer->data + offset)) return 0;

  if (out_start) *out_start = start;
  if (out_end) *out_end = last;
  return 1;
}
