// The main of the test programs that need an X server (files named *_gui_test.cpp).
// The toolkit is started once for the whole program; listing the tests (which the
// build does without a display) does not start it. A critical message of GTK or GLib
// (a failed precondition inside the toolkit, such as a widget given a negative size)
// fails the running test, and the program when none runs; so does an error or a warning
// of the toolkit's own log (a file it cannot open), which prints on standard error.

#include <glib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/leak_check.h"
#include "support/sound_client_runtime.h"

namespace {

// A failed toolkit assertion fails the running test; the toolkit's own handler would
// open a modal dialog and hang a headless run.
void fail_on_toolkit_assert(const wxString &file, int line, const wxString &function, const wxString &condition,
                            const wxString &message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line) << "toolkit assertion \"" << condition.utf8_str().data() << "\" in "
                                               << function.utf8_str().data() << ": " << message.utf8_str().data();
}

// Critical messages seen while no test ran.
int criticals_outside_tests = 0;

std::string log_field(const GLogField *fields, gsize count, const char *key) {
  for (gsize i = 0; i < count; ++i)
    if (strcmp(fields[i].key, key) == 0 && fields[i].value)
      return fields[i].length < 0
                 ? std::string(static_cast<const char *>(fields[i].value))
                 : std::string(static_cast<const char *>(fields[i].value), static_cast<size_t>(fields[i].length));
  return {};
}

GLogWriterOutput fail_on_critical(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer) {
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
    const std::string text =
        "critical message of " + log_field(fields, count, "GLIB_DOMAIN") + ": " + log_field(fields, count, "MESSAGE");
    if (testing::UnitTest::GetInstance()->current_test_info())
      ADD_FAILURE() << text;
    else
      ++criticals_outside_tests;
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

// Errors and warnings of the toolkit's log seen while no test ran.
int toolkit_errors_outside_tests = 0;

// The toolkit's log. Its own target in a GUI program gathers errors and warnings and
// shows them in a modal message box, at the latest as the program ends, which nobody
// closes on a virtual screen: the program would hang until ctest's time-out. Here each
// message prints on standard error at once, and an error or a warning fails the running
// test where it happened (a test that provokes one on purpose holds a wxLogNull).
class fail_on_toolkit_error : public wxLog {
 protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString &text) override {
    const std::string line(text.utf8_str().data());
    fprintf(stderr, "%s\n", line.c_str());
    if (level > wxLOG_Warning) return;
    if (testing::UnitTest::GetInstance()->current_test_info())
      ADD_FAILURE() << "toolkit " << (level == wxLOG_Warning ? "warning" : "error") << ": " << line;
    else
      ++toolkit_errors_outside_tests;
  }
};

}  // namespace

// The desktop libraries under the toolkit keep caches and singletons for the life of the
// process; the leak checker is told to leave those alone, and still watches ours. The
// client program gives it the same list.
extern "C" const char *__lsan_default_suppressions() {
  return krel_desktop_leak_suppressions();
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  give_sound_clients_a_private_runtime();

  // The PRIMARY selection, window placement and the GL probe need X11, not Wayland.
  setenv("GDK_BACKEND", "x11", 0);
  // Glyph sizes are checked to the pixel: pin the teletype family to one font.
  setenv("FONTCONFIG_FILE", VELLMORA_FIXTURES "/fonts/fonts.conf", 0);
  // The launcher makes criticals stop the programs tests start; here they fail the
  // test instead, which names it.
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
  g_log_set_writer_func(fail_on_critical, nullptr, nullptr);
  // A plain application object: the tests create their windows themselves.
  wxApp::SetInstance(new wxApp);
  int toolkit_argc = 1;
  char *toolkit_argv[] = {argv[0], nullptr};
  if (!wxEntryStart(toolkit_argc, toolkit_argv)) {
    fprintf(stderr, "The toolkit did not start: these tests need an X server (run them under xvfb-run).\n");
    return 1;
  }
  wxSetAssertHandler(fail_on_toolkit_assert);
  // Before anything logs: the toolkit makes its own target at the first message.
  delete wxLog::SetActiveTarget(new fail_on_toolkit_error);
  // GTK's start-up takes the user's locale; number parsing and time texts must not.
  setlocale(LC_NUMERIC, "C");
  setlocale(LC_TIME, "C");

  int status = RUN_ALL_TESTS();
  wxEntryCleanup();
  if (toolkit_errors_outside_tests > 0) {
    fprintf(stderr, "%d errors or warnings of the toolkit outside the tests (above).\n", toolkit_errors_outside_tests);
    return 1;
  }
  if (criticals_outside_tests > 0) {
    fprintf(stderr, "%d GTK or GLib critical messages outside the tests (above).\n", criticals_outside_tests);
    return 1;
  }
  return status;
}
