#include "audio/sound_library_messages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/log_summary.h"

namespace {

constexpr size_t line_size = 1024;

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
  krel_log_summary_write_kind(reinterpret_cast<const void *>(&write_alsa_message), format, line);
}

void write_jack_message(const char *text) {
  char line[line_size];
  snprintf(line, sizeof line, "%s", text ? text : "(null)");
  end_line(line);
  krel_log_summary_write_kind(reinterpret_cast<const void *>(&write_jack_message), text ? text : line, line);
}

}  // namespace

void krel_audio_route_library_messages() {
  snd_lib_error_set_handler(write_alsa_message);
  jack_set_error_function(write_jack_message);
  jack_set_info_function(write_jack_message);
}
