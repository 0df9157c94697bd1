#include "audio/sound_library_messages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/log_summary.h"
#include "runtime/report.h"

namespace {

constexpr size_t line_size = 1024;
// Lines of one start kept to compare the next try with: ten times what a machine
// without a sound card says. The next try after a start that said more is told whole.
constexpr size_t start_lines_kept = 1024;

struct routed_line {
  const void *site;
  // What tells the line's kind to the log's summary: a copy, as a library's format may
  // live in a plug-in that the library unloads.
  std::string head;
  std::string text;
  // The driver's own report, written through notify_hook with its level and facility.
  bool report = false;
  uint32_t level = 0;
  int32_t facility = 0;

  bool same_as(const routed_line &other) const { return report == other.report && text == other.text; }
};

// The current start and the last one that failed. Under starts_lock, which is held
// while a line is written, so that the lines of a start keep their order.
struct library_starts {
  bool next_retry = false;
  bool running = false;
  // The running start is a try that may be told in one line.
  bool retry = false;
  // A line of the retry differed from the last failed start's; written whole since.
  bool differs = false;
  // Lines of the retry that were the same as those of the last failed start, and not
  // written (yet).
  size_t held = 0;
  bool too_many = false;
  std::vector<routed_line> lines;
  std::vector<routed_line> last_failed;
};

std::mutex starts_lock;
library_starts starts;

void write_routed(const routed_line &line) {
  if (line.report) {
    notify_hook(line.text.c_str(), line.level, line.facility);
  } else {
    krel_log_summary_write_kind(line.site, line.head.c_str(), line.text.c_str());
  }
}

// The lines of the retry held so far, written after all.
void write_held() {
  for (size_t i = 0; i < starts.held; i++) write_routed(starts.last_failed[i]);
  starts.held = 0;
}

// Every line of a start comes here, the libraries' and the driver's own: written, or
// held back while a try says what the last failed start said.
void route(routed_line line) {
  std::lock_guard<std::mutex> guard(starts_lock);
  if (!starts.running) {
    write_routed(line);
    return;
  }
  if (starts.retry && !starts.differs) {
    const size_t at = starts.held;
    if (at < starts.last_failed.size() && starts.last_failed[at].same_as(line)) {
      starts.held++;
    } else {
      starts.differs = true;
      write_held();
    }
  }
  if (!starts.retry || starts.differs) write_routed(line);
  if (starts.lines.size() < start_lines_kept) {
    starts.lines.push_back(std::move(line));
  } else {
    starts.too_many = true;
  }
}

void write_left_out(size_t count) {
  char line[200];
  snprintf(line, sizeof line, "Sound output: the same %zu lines as at the last failed start, left out.\n", count);
  krel_log_summary_write_line(reinterpret_cast<const void *>(&write_left_out), line);
}

// Appends to line (of line_size bytes) as far as it holds.
void append(char *line, const char *text) {
  const size_t used = strlen(line);
  snprintf(line + used, line_size - used, "%s", text);
}

// Ends the line with a line feed, in place of its last character when it fills the
// buffer.
void end_line(char *line) {
  const size_t length = strlen(line);
  if (length > 0 && line[length - 1] == '\n') return;
  const size_t at = length + 1 < line_size ? length : length - 1;
  line[at] = '\n';
  line[at + 1] = 0;
}

// The line as ALSA's own handler prints it: "ALSA lib FILE:LINE:(FUNCTION) MESSAGE",
// then ": ERROR TEXT" for an error code. Its format tells the kind of the line.
void write_alsa_message(const char *file, int line_number, const char *function, int error, const char *format, ...) {
  char line[line_size];
  snprintf(line, sizeof line, "ALSA lib %s:%i:(%s) ", file, line_number, function);
  const size_t used = strlen(line);
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line + used, sizeof line - used, format, arguments);
  va_end(arguments);
  if (error) {
    append(line, ": ");
    append(line, snd_strerror(error));
  }
  end_line(line);
  route({reinterpret_cast<const void *>(&write_alsa_message), std::string(format, strnlen(format, line_size)), line});
}

void write_jack_message(const char *text) {
  char line[line_size];
  snprintf(line, sizeof line, "%s", text ? text : "(null)");
  end_line(line);
  const char *head = text ? text : line;
  route({reinterpret_cast<const void *>(&write_jack_message), std::string(head, strnlen(head, line_size)), line});
}

}  // namespace

void krel_audio_route_library_messages() {
  snd_lib_error_set_handler(write_alsa_message);
  jack_set_error_function(write_jack_message);
  jack_set_info_function(write_jack_message);
}

void krel_audio_library_start_report(const char *text, uint32_t level, int32_t facility) {
  routed_line line;
  line.site = reinterpret_cast<const void *>(&krel_audio_library_start_report);
  line.text = text ? text : "(null)";
  line.report = true;
  line.level = level;
  line.facility = facility;
  route(std::move(line));
}

void krel_audio_library_start_begins() {
  std::lock_guard<std::mutex> guard(starts_lock);
  starts.running = true;
  starts.retry = starts.next_retry;
  starts.differs = false;
  starts.held = 0;
  starts.too_many = false;
  starts.lines.clear();
}

void krel_audio_library_start_ends(int32_t started) {
  std::lock_guard<std::mutex> guard(starts_lock);
  if (!starts.running) return;
  if (starts.retry && !starts.differs) {
    // All it said was the same; a try that said less than the last is written whole.
    if (!started && starts.held > 0 && starts.held == starts.last_failed.size()) {
      write_left_out(starts.held);
      starts.held = 0;
    }
    write_held();
  }
  starts.running = false;
  // After a start that worked, the next failure is told whole.
  if (started || starts.too_many) {
    starts.last_failed.clear();
  } else {
    starts.last_failed.swap(starts.lines);
  }
  starts.lines.clear();
}

void krel_audio_library_starts_retry(int32_t on) {
  std::lock_guard<std::mutex> guard(starts_lock);
  starts.next_retry = on != 0;
}
