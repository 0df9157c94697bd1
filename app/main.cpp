// The client program. The toolkit owns the event loop; the application object
// (krel_wx.h) boots the client inside it.

#include <wx/app.h>
#include <wx/init.h>

#include "app/client_boot.h"
#include "app/command_line.h"
#include "app/krel_wx.h"
#include "app/settings_save.h"
#include "app/toolkit_backend.h"
#include "app/toolkit_messages.h"
#include "client/client_hooks.h"
#include "runtime/leak_check.h"
#include "runtime/process_exit.h"
#include "runtime/process_start.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build's leak check at the end (runtime/leak_check.h) leaves the desktop
// and sound libraries' lifelong blocks alone, as the GUI tests' check does.
extern "C" const char *__lsan_default_suppressions() {
  return krel_desktop_leak_suppressions();
}

// A check that finds nothing writes nothing: its table of the suppressions it used would
// go to a standard error that may be a pipe nobody reads or a stopped terminal, which the
// end never waits for (runtime/process_exit.h). LSAN_OPTIONS may still ask for it.
extern "C" const char *__lsan_default_options() {
  return "print_suppressions=0";
}
#endif

int main(int argc, char **argv) {
  // Before anything opens a descriptor or writes a file.
  krel_start_process();
  krel_leak_check_plant_test_leak();
  // Before the toolkit and the sound libraries start and print.
  krel_client_route_library_messages();
  // The PRIMARY selection, window placement and the GL probe need X11, not Wayland.
  krel_client_choose_x11_backend();
  krel_client_ask_gl_of_the_x_server();
  krel_client_install_hooks();
  // As the system handed them: the toolkit's copy passes through the locale.
  krel_client_keep_command_line(argc, argv);
  wxApp::SetInitializerFunction(create_krel_wx);
  int status = wxEntry(argc, argv);
  // The loop ended by a close that could not wait (krel_mw::OnClose): its saves decide.
  if (status == 0 && krel_settings_left_unsaved()) status = krel_exit_status_settings_unsaved;
  // Worker threads may still run: no static destructor may run under them.
  krel_exit_process(status);
}
