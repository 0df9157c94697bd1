#include "app/client_boot.h"

#include <wx/image.h>

#include <cstdlib>

#include "app/client_audio.h"
#include "app/command_line.h"
#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/embedded_images.h"
#include "app/krel_mw.h"
#include "app/system_config.h"
#include "net/main_loop.h"
#include "net/ssl_context.h"
#include "runtime/files.h"
#include "runtime/logfile.h"
#include "runtime/orderly_exit.h"
#include "runtime/process_exit.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"
#include "widgets/gl_config.h"
#include "widgets/themes.h"

namespace {

constexpr int boot_failure_status = 1;

[[noreturn]] void fail_boot(const char *log_text) {
  if (log_text && krel_debug_level > 0) krel_log_printf("%s", log_text);
  krel_exit_process(boot_failure_status);
}

void load_system_config() {
  if (!krel_client_get_system_config_record()->load_system_config_file(krel_client_system_config_file)) {
    krel_log_printf("Unable to load initial config.  Starting from scratch.\n");
  }
}

void start_tls() {
  if (!init_ssl()) fail_boot("Boot failed, SSL startup is broken.\n");
}

void register_image_handlers() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

void remove_boot_name() {
  krel_string_buffer path;
  path.append(krel_client_get_config_directory());
  path.append("/");
  path.append(krel_client_boot_name_file);
  // Usually absent; either way the boot goes on.
  krel_unlink(path.text());
}

void boot_runtime() {
  // A logout, a closed terminal or Ctrl+C end the program through the frame's tick, which
  // saves what the player changed; the handlers the boot installs leave it to the tick.
  krel_orderly_exit_enable();
  if (!krel_main_boot(0, nullptr)) fail_boot("Unable to start main server loop.  Exiting.\n");
}

// The settings of the character logged in last, or the defaults.
void set_up_character_settings() {
  DConfig::SetupDefaultConfig(krel_client_get_system_config_record()->curr_config);
}

// The sound pack lies in the configuration directory.
void install_client_audio() {
  krel_client_audio_install(krel_client_get_config_directory());
}

void apply_themes() {
  set_background_theme_color(DConfig::GetCurrentBackgroundTheme());
  set_background_style(DConfig::GetThemeBgSetting());
  set_button_theme_color(DConfig::GetCurrentTheme());
}

const char gl_indirect_variable[] = "LIBGL_ALWAYS_INDIRECT";
// Whether krel_client_ask_gl_of_the_x_server set the variable.
bool gl_indirect_set_here = false;

void probe_gl() {
  autodetect_gl_config();
  if (gl_indirect_set_here) unsetenv(gl_indirect_variable);
  gl_indirect_set_here = false;
}

}  // namespace

void krel_boot_enter_config_directory(const char *base_name) {
  krel_string_buffer reason;
  if (krel_client_cd_to_config_directory(base_name, &reason)) return;
  krel_log_printf("Sorry, unable to set up or get access to the configuration/data directory.\n");
  krel_log_printf("Reason:  %s\n", reason.text());
  fail_boot(nullptr);
}

void client_boot() {
  krel_boot_enter_config_directory(krel_client_base_name);
  load_system_config();
  if (krel_debug_level > 1) krel_log_printf("--------------------------- BOOT START --------------------------\n");
  start_tls();
  register_image_handlers();
  load_embedded_images();
  set_up_character_settings();
  krel_client_read_kept_command_line();
  remove_boot_name();
  boot_runtime();
  apply_themes();
  install_client_audio();
  // The probe's questions wait, with the frame's own slow steps, until the frame is on
  // the screen: no GL window exists before.
  krel_create_main_frame(probe_gl);
}

void krel_client_ask_gl_of_the_x_server() {
  if (getenv(gl_indirect_variable) != nullptr) return;
  gl_indirect_set_here = setenv(gl_indirect_variable, "1", 1) == 0;
}
