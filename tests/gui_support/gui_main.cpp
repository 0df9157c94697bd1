// The main of the test programs that need an X server (files named *_gui_test.cpp).
// The toolkit is started once for the whole program; listing the tests (which the
// build does without a display) does not start it.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

// A failed toolkit assertion fails the running test; the toolkit's own handler would
// open a modal dialog and hang a headless run.
void fail_on_toolkit_assert(const wxString &file, int line, const wxString &function, const wxString &condition,
                            const wxString &message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line) << "toolkit assertion \"" << condition.utf8_str().data() << "\" in "
                                               << function.utf8_str().data() << ": " << message.utf8_str().data();
}

}  // namespace

// The desktop libraries under the toolkit keep caches and singletons for the life of the
// process; the leak checker is told to leave those alone, and still watches ours.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:g_malloc\n"
         "leak:g_realloc\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libatk-1.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libcairo.so\n"
         "leak:libX11.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n";
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // The PRIMARY selection, window placement and the GL probe need X11, not Wayland.
  setenv("GDK_BACKEND", "x11", 0);
  // Glyph sizes are checked to the pixel: pin the teletype family to one font.
  setenv("FONTCONFIG_FILE", VELLMORA_FIXTURES "/fonts/fonts.conf", 0);
  // A plain application object: the tests create their windows themselves.
  wxApp::SetInstance(new wxApp);
  int toolkit_argc = 1;
  char *toolkit_argv[] = {argv[0], nullptr};
  if (!wxEntryStart(toolkit_argc, toolkit_argv)) {
    fprintf(stderr, "The toolkit did not start: these tests need an X server (run them under xvfb-run).\n");
    return 1;
  }
  wxSetAssertHandler(fail_on_toolkit_assert);
  // GTK's start-up takes the user's locale; number parsing and time texts must not.
  setlocale(LC_NUMERIC, "C");
  setlocale(LC_TIME, "C");

  int status = RUN_ALL_TESTS();
  wxEntryCleanup();
  return status;
}
