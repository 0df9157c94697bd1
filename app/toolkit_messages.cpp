#include "app/toolkit_messages.h"

#include <glib.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/sound_library_messages.h"
#include "runtime/log_summary.h"
#include "runtime/logfile.h"

namespace {

// The levels that end the process, as they stood when the writer was installed:
// G_LOG_LEVEL_ERROR and what G_DEBUG added.
GLogLevelFlags always_fatal = G_LOG_LEVEL_ERROR;

std::atomic<void (*)(const char *, const char *)> message_watch{nullptr};

const char *field_text(const GLogField *fields, gsize count, const char *key) {
  for (gsize i = 0; i < count; i++) {
    if (strcmp(fields[i].key, key) == 0 && fields[i].length < 0) return static_cast<const char *>(fields[i].value);
  }
  return nullptr;
}

bool has_field(const GLogField *fields, gsize count, const char *key) {
  for (gsize i = 0; i < count; i++) {
    if (strcmp(fields[i].key, key) == 0) return true;
  }
  return false;
}

// As GLib ends the process on a fatal message: a breakpoint trap (a debugger stops
// there; without one the process ends by SIGTRAP), an abort for a message raised while
// another was being written.
void end_as_glib_does(GLogLevelFlags level) {
  if (!(level & G_LOG_FLAG_RECURSION)) G_BREAKPOINT();
  g_abort();
}

GLogWriterOutput write_glib_message(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer) {
  if (!(level & G_LOG_FATAL_MASK) && g_log_writer_default_would_drop(level, field_text(fields, count, "GLIB_DOMAIN")))
    return G_LOG_WRITER_HANDLED;
  // A message of the older call (g_log, g_warning in most libraries) comes without its
  // fatal flag: the call itself ends the process once the message is written. A
  // structured message is fatal here, as GLib's default writer makes it.
  const bool fatal =
      (level & G_LOG_FLAG_FATAL) || (!has_field(fields, count, "GLIB_OLD_LOG_API") && (level & always_fatal));
  gchar *formatted = g_log_writer_format_fields(level, fields, count, FALSE);
  const std::string line = std::string(formatted) + "\n";
  g_free(formatted);
  const char *domain = field_text(fields, count, "GLIB_DOMAIN");
  const char *message = field_text(fields, count, "MESSAGE");
  auto watch = message_watch.load();
  if (fatal) {
    krel_log_write(line.c_str());
    if (watch) watch(domain, message);
    end_as_glib_does(level);
  }
  krel_log_summary_write_kind(reinterpret_cast<const void *>(&write_glib_message), message ? message : line.c_str(),
                              line.c_str());
  if (watch) watch(domain, message);
  return G_LOG_WRITER_HANDLED;
}

void write_glib_print(const gchar *text) {
  krel_log_summary_write_line(reinterpret_cast<const void *>(&write_glib_print), text);
}

// wxLog formats a record (time stamp, level) and hands the text on; the message alone
// tells the kind of the line.
class toolkit_log : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel level, const wxString &message, const wxLogRecordInfo &info) override {
    const wxScopedCharBuffer head = message.utf8_str();
    kind_head = head.data();
    wxLog::DoLogRecord(level, message, info);
    kind_head = nullptr;
  }

  void DoLogTextAtLevel(wxLogLevel, const wxString &text) override {
    const std::string line = std::string(text.utf8_str().data()) + "\n";
    krel_log_summary_write_kind(this, kind_head ? kind_head : line.c_str(), line.c_str());
  }

 private:
  static thread_local const char *kind_head;
};

thread_local const char *toolkit_log::kind_head = nullptr;

// What the toolkit prints outside its log (usage texts, last words before an abort).
class toolkit_message_output : public wxMessageOutput {
 public:
  void Output(const wxString &text) override {
    std::string line(text.utf8_str().data());
    if (line.empty() || line.back() != '\n') line += "\n";
    krel_log_summary_write_line(this, line.c_str());
  }
};

void route_glib() {
  // Read without a change: the second call puts the first one's answer back.
  always_fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
  g_log_set_always_fatal(always_fatal);
  g_log_set_writer_func(write_glib_message, nullptr, nullptr);
  g_set_print_handler(write_glib_print);
  g_set_printerr_handler(write_glib_print);
}

// The toolkit deletes both at its clean-up.
void route_toolkit() {
  delete wxLog::SetActiveTarget(new toolkit_log);
  delete wxMessageOutput::Set(new toolkit_message_output);
}

}  // namespace

void krel_client_route_library_messages() {
  // GLib refuses a second writer (a fatal error).
  static bool routed = false;
  if (routed) return;
  routed = true;
  route_glib();
  route_toolkit();
  krel_audio_route_library_messages();
}

void krel_client_watch_library_messages(void (*watch)(const char *domain, const char *message)) {
  message_watch.store(watch);
}
