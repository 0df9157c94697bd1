#pragma once
// The information screens and web links of the Help and Online Info menus and of the
// "//help", "//commands" and "//version" client commands. A screen is a client message
// in the main display between two bright yellow rule lines; the in-game help and the
// server's version are asked of the server instead once the player is logged in. Web
// links open fixed pages of the game's web site (port 80) and its help server (port
// 8080 on the same host) through the frame's link launcher, which explains a failure
// itself; only a started opener earns the item's message.
//
// The screens are written to a host (the frame, or a test's recorder), so their texts
// are checked without a window. Main thread only.

#include <cstddef>
#include <cstdint>

// What the screens need of the main frame.
class krel_info_screen_host {
 public:
  virtual ~krel_info_screen_host() = default;

  // Scrolls the main display to its end, resets its colours and starts a new line.
  virtual void begin_client_message() = 0;
  virtual void write_main_display(const char *text) = 0;
  virtual void set_main_colors(int32_t first, int32_t second) = 0;
  virtual void refresh_main_display() = 0;
  // A one-line client message ("\n", text, "\n", refreshed).
  virtual void show_client_message(const char *text) = 0;
  virtual int is_connected() = 0;
  // 0 not logged in, 1 creating a character, 2 logged in, 3 logged off.
  virtual int32_t login_state() = 0;
  virtual void send_line(const char *text) = 0;
  // 1 when the opener started; on failure the launcher has queued its own explanation.
  virtual int launch_url(const char *url) = 0;
};

void krel_print_separator_line(krel_info_screen_host *host);
// Help / Keyboard Shortcuts and "//help".
void krel_write_keyboard_shortcuts(krel_info_screen_host *host);
// "//commands".
void krel_write_client_commands(krel_info_screen_host *host);
// Help / About and "//version". launcher_version: the "-l" argument (empty or null:
// none); config_directory: the configuration directory's path.
void krel_write_version_screen(krel_info_screen_host *host, const char *launcher_version, const char *config_directory);
// Sends command ("help", "help me") when logged in; else says why in-game help is not
// available yet.
void krel_request_ingame_help(krel_info_screen_host *host, const char *command);

enum class krel_web_server { site, help };

struct krel_web_link {
  int32_t id;
  krel_web_server server;
  // Path and query; "wendle" is a bare key without a value.
  const char *path;
  const char *message;
};

extern const krel_web_link krel_web_links[];
extern const int krel_web_link_count;

// The game's web host: VELLMORA_WEB_HOST when set and not empty (the same seam as the
// sound pack's), else the program's own.
const char *krel_web_host();
inline constexpr int32_t krel_help_server_port = 8080;

const krel_web_link *krel_find_web_link(int32_t id);
// The link's URL into out (size bytes, always terminated); 0 when it did not fit.
int krel_web_link_url(const krel_web_link &link, char *out, size_t size);
// Opens the page of the Online Info item id -> 1 when the opener started, 0 when it did
// not or no item has that id.
int krel_open_web_page(krel_info_screen_host *host, int32_t id);
