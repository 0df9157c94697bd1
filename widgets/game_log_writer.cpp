#include "widgets/game_log_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/logfile.h"
#include "runtime/path_resolution.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "runtime/time_text.h"
#include "runtime/whole_file_save.h"
#include "widgets/ansi_color_state.h"

namespace {

const char html_head[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
    "<html>\n<head>\n<title>Vellmora Logfile - ";
const char html_style_head[] =
    "</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\" >\n"
    "<style type=\"text/css\">\n"
    "body     {background-color:#000000}\n";
const char html_body_head[] = "</style>\n</head>\n<body><pre><tt>\n";
const char html_tail[] = "\n</tt></pre></body>\n</html>\n";

// The style sheet's classes, in table order: for each colour group dim, normal, bright.
const char *const style_classes[21] = {
    "dwhite", "white", "bwhite", "dred",  "red",   "bred", "dyellow", "yellow",  "byellow", "dgreen",  "green",
    "bgreen", "dcyan", "cyan",   "bcyan", "dblue", "blue", "bblue",   "dpurple", "purple",  "bpurple",
};

// The colour name of each code; the default colour (0) is written as white.
constexpr struct {
  int32_t code;
  const char *names[3];  // dim, normal, bright
} class_names[] = {
    {0, {"dwhite", "white", "bwhite"}},      {'7', {"dwhite", "white", "bwhite"}},    {'1', {"dred", "red", "bred"}},
    {'2', {"dgreen", "green", "bgreen"}},    {'3', {"dyellow", "yellow", "byellow"}}, {'4', {"dblue", "blue", "bblue"}},
    {'5', {"dpurple", "purple", "bpurple"}}, {'6', {"dcyan", "cyan", "bcyan"}},
};

// Writes into a stream and remembers whether any write failed.
class checked_stream {
 public:
  explicit checked_stream(FILE *f) : f(f) {}
  void put(const char *bytes, size_t n) {
    if (n > 0 && fwrite(bytes, 1, n, f) != n) failed = true;
  }
  void put(const char *text) { put(text, strlen(text)); }
  int finish() {
    if (fflush(f) != 0 || ferror(f)) failed = true;
    return failed ? 0 : 1;
  }

 private:
  FILE *f;
  bool failed = false;
};

// Length of the well-formed UTF-8 character at s (at most left bytes), 0 when the bytes
// there are none. Overlong forms, surrogates and values past U+10FFFF are not
// well-formed; neither are the C1 controls, which an HTML document may not hold.
int utf8_character_length(const unsigned char *s, size_t left) {
  unsigned char lead = s[0];
  int n;
  uint32_t value;
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2, value = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3, value = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4, value = lead & 0x07;
  } else {
    return 0;
  }
  if (left < (size_t)n) return 0;
  for (int i = 1; i < n; i++) {
    if ((s[i] & 0xc0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3f);
  }
  static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[n] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  if (value <= 0x9f) return 0;
  return n;
}

// A run's text as HTML: markup characters as entities, everything that the document's
// encoding or HTML does not allow as '.'.
void put_html_text(checked_stream &out, const char *text) {
  const auto *s = (const unsigned char *)text;
  const unsigned char *end = s + strlen(text);
  const unsigned char *plain = s;
  auto put_plain = [&](const unsigned char *upto) { out.put((const char *)plain, (size_t)(upto - plain)); };
  while (*s != 0) {
    unsigned char c = *s;
    if (c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '&') {
      s++;
      continue;
    }
    if (c == '\t' || c == '\n' || c == '\r') {
      s++;
      continue;
    }
    if (c >= 0x80) {
      int n = utf8_character_length(s, (size_t)(end - s));
      if (n > 0) {
        s += n;
        continue;
      }
    }
    put_plain(s);
    out.put(c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : ".");
    plain = ++s;
  }
  put_plain(s);
}

// What a save makes of a target that is not a regular file, by its type. The save goes
// through a temporary and a rename, which would replace a directory's place where
// opening the file itself fails: a directory counts as a file that cannot be opened.
// A named pipe, a device or a socket is refused by name.
constexpr struct {
  mode_t type;
  int result;
} refused_types[] = {
    {S_IFDIR, krel_log_save_unopened},        {S_IFIFO, krel_log_save_refused_pipe},
    {S_IFCHR, krel_log_save_refused_device},  {S_IFBLK, krel_log_save_refused_device},
    {S_IFSOCK, krel_log_save_refused_socket},
};

// What stands at the path (a link counts as what it leads to), judged without opening
// it: opening a FIFO would wait for a reader, and a device is no place for a log.
// krel_log_saved when the save may go ahead. A read-only file counts as one that cannot
// be opened, as a plain open for writing would find it. The look walks the path's links
// as the save does (path_resolution.h), and only a last name that is not there means
// that nothing is: any other failure of the walk (a missing directory or one that may
// not be searched, a name too long, too many links, a link another user planted in a
// shared directory) leaves unknown or untrusted what the save would write into, and
// refuses it.
int target_refusal(const char *path) {
  char name[PATH_MAX];
  if (krel_resolve_path(path, name) != 0) return krel_log_save_unopened;
  struct stat st;
  if (stat(name, &st) != 0) return errno == ENOENT ? krel_log_saved : krel_log_save_unopened;
  for (const auto &row : refused_types)
    if ((st.st_mode & S_IFMT) == row.type) return row.result;
  return access(name, W_OK) == 0 ? krel_log_saved : krel_log_save_unopened;
}

int save_whole(const char *path, const krel_render_runs &runs, const uint32_t *palette, int64_t now, bool html) {
  const int refusal = target_refusal(path);
  if (refusal != krel_log_saved) return refusal;
  krel_whole_file_save save;
  FILE *f = save.begin(path);
  if (f == nullptr) return krel_log_save_unopened;
  int written = html ? krel_render_write_html(f, runs, palette, now) : krel_render_write_text(f, runs);
  if (!written) {
    save.discard();
    return krel_log_save_unwritten;
  }
  return save.commit() ? krel_log_saved : krel_log_save_unwritten;
}

}  // namespace

const char *krel_render_html_class(int32_t code, int32_t attrs) {
  int intensity = (attrs & attr_bright) ? 2 : (attrs & attr_dim) ? 0 : 1;
  for (const auto &entry : class_names)
    if (entry.code == code) return entry.names[intensity];
  if (krel_debug_level > 1) krel_log_printf("error in render_get_html_color() - bad color '%d'?\n", code);
  return "bogus";
}

int krel_render_write_html(FILE *f, const krel_render_runs &runs, const uint32_t *palette, int64_t now) {
  checked_stream out(f);
  out.put(html_head);
  krel_string_buffer time_text;
  krel_append_ctime(now, time_text);
  out.put(time_text.text());
  out.put(html_style_head);
  for (int i = 0; i < 21; i++) {
    char line[64];
    int n = snprintf(line, sizeof line, ".%-8s{color:#%06x}\n", style_classes[i], (unsigned)(palette[i] & 0xffffff));
    out.put(line, (size_t)n);
  }
  out.put(html_body_head);
  runs.for_each_run([&](const krel_render_list &run) {
    out.put("<span class=\"");
    out.put(krel_render_html_class(run.code, run.attrs));
    out.put("\">");
    put_html_text(out, run.text);
    out.put("</span>");
  });
  out.put(html_tail);
  return out.finish();
}

int krel_render_write_text(FILE *f, const krel_render_runs &runs) {
  checked_stream out(f);
  runs.for_each_run([&](const krel_render_list &run) { out.put(run.text, (size_t)run.length); });
  return out.finish();
}

int krel_render_save_html(const char *path, const krel_render_runs &runs, const uint32_t *palette, int64_t now) {
  return save_whole(path, runs, palette, now, true);
}

int krel_render_save_text(const char *path, const krel_render_runs &runs) {
  return save_whole(path, runs, nullptr, 0, false);
}
