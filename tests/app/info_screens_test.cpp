// The information screens as golden texts, written to a recording host that marks
// colour changes as <first;second> (hex, as the display reads them), the start of a
// client message as [begin] and repaints as [refresh]; what they send to the server in
// each connection and login state; and every web link through the real launcher to a
// recording opener, once each.

#include "app/info_screens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime/browser.h"
#include "support/recording_browser.h"

namespace {

// Each display call appends to one string in call order, so comparing text with a golden checks
// the order of colours, pieces and repaints as well as the words. Sent lines and launched links go
// to vectors of their own, so their place relative to the screen text is not recorded. Nothing is
// ever cleared, which is why the tests make a new host for each case.
class recording_host : public krel_info_screen_host {
 public:
  void begin_client_message() override { text += "[begin]\n"; }
  void write_main_display(const char *piece) override { text += piece; }
  // The values are printed in hex without a prefix: set_main_colors(1, 0x33) leaves "<1;33>". Two
  // eight-digit values and three marks make 19 characters, so the buffer holds any pair.
  void set_main_colors(int32_t first, int32_t second) override {
    char mark[32];
    snprintf(mark, sizeof mark, "<%x;%x>", (unsigned)first, (unsigned)second);
    text += mark;
  }
  void refresh_main_display() override { text += "[refresh]"; }
  void show_client_message(const char *message) override {
    text += "[message ";
    text += message;
    text += "]";
  }
  int is_connected() override { return connected; }
  int32_t login_state() override { return login; }
  void send_line(const char *line) override { sent.push_back(line); }
  // The link is noted before launch_works is looked at, so a test can check how a link is built
  // without starting anything. A 0 stands for a launch that failed; otherwise the real launcher's
  // own result goes back to the caller.
  int launch_url(const char *url) override {
    urls.push_back(url);
    return launch_works ? krel_http_fork(url) : 0;
  }

  int connected = 0;
  int32_t login = 0;
  bool launch_works = true;
  std::string text;
  std::vector<std::string> sent;
  std::vector<std::string> urls;
};

// The closing colour change comes straight after the last "=" with no line feed, so each golden
// adds its own "\n" where the next text starts on a new line.
const std::string rule = "<1;33>\n=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=<0;37>";

// The flag adds a single line, between the Control-Shift and Up/Down lines, and changes nothing
// else. The choice stands in parentheses because + binds tighter than ?:, and without them the
// whole text before it would become the condition.
std::string keyboard_screen(bool with_fkeys) {
  return "[begin]\n\n" + rule +
         "\nKeyboard controls you can use with this client:\n"
         "\nPgUp/PgDn         - lock and scroll the screen (any other key to unlock)"
         "\nEscape            - erase current line"
         "\nControl C         - (break) erase current line and stop all aliases"
         "\nControl \\         - (abort) erase current line and stop all aliases"
         "\nControl K         - erase/kill current line"
         "\nControl M         - toggle automap window"
         "\nControl P         - toggle hitpoint display bar"
         "\nControl S         - freeze screen scrolling"
         "\nControl Z         - freeze screen scrolling"
         "\nControl Q         - unfreeze screen scrolling"
         "\nControl -         - decrease font size"
         "\nControl +         - increase font size"
         "\nControl [         - decrease automap size"
         "\nControl ]         - increase automap size"
         "\nControl {         - decrease input window size"
         "\nControl }         - increase input window size"
         "\nControl 1-9       - quick open/close of popup windows"
         "\nControl-Shift 1-9 - quick enable/disable of various features" +
         (with_fkeys ? "\nF1-F12            - trigger aliases 'f01' through 'f12'" : "") +
         "\nUp/Down           - look through previous commands" + rule + "\n[refresh]";
}

TEST(info_screens, rule_line_is_53_characters_between_yellow_and_white) {
  recording_host host;
  krel_print_separator_line(&host);
  // The goldens below are built from the same constant, so a slip in it would spread to them all.
  // That is why its length is also counted separately: the line feed is at 6 and "<0;37>" at 60,
  // which makes 54.
  EXPECT_EQ(host.text, rule);
  // The line feed and 53 characters between the two colour changes.
  EXPECT_EQ(host.text.find("<0;37>") - host.text.find('\n'), 54u);
}

TEST(info_screens, keyboard_shortcuts_list_the_fkeys_only_when_logged_in) {
  struct state {
    int connected;
    int32_t login;
    bool fkeys;
  };
  // Login state 1 is not yet logged in: the row {1, 1} must still leave the F-key line out, and
  // the line appears with state 2.
  for (const state s : {state{0, 0, false}, state{1, 0, false}, state{1, 1, false}, state{1, 2, true}}) {
    SCOPED_TRACE(testing::Message() << "connected " << s.connected << " login " << s.login);
    recording_host host;
    host.connected = s.connected;
    host.login = s.login;
    krel_write_keyboard_shortcuts(&host);
    EXPECT_EQ(host.text, keyboard_screen(s.fkeys));
    // The list is made up locally, even in the logged-in row: showing it must not cost the server
    // a request.
    EXPECT_TRUE(host.sent.empty());
  }
}

// The host keeps its defaults, disconnected and login state 0, and the golden still holds the
// commands for both situations.
TEST(info_screens, client_command_list) {
  recording_host host;
  krel_write_client_commands(&host);
  EXPECT_EQ(host.text, "[begin]\n\n" + rule +
                           "\nWendle Control Commands -------------------------------"
                           "\n//commands               - this help screen"
                           "\n//help                   - show keyboard shortcuts"
                           "\n//version                - show client/server versions"
                           "\n//break                  - send TTY *break*"
                           "\n//history                - show recent client history"
                           "\n//lag                    - check recent connection lag"
                           "\n//linewrap               - toggle main window linewrap"
                           "\n//suspend                - toggle main window suspend/resume"
                           "\n//debug                  - display/change debug level"
                           "\n//debugfile              - change name of debug file"
                           "\n//cclear                 - quick clear of channel windows"
                           "\n//clear                  - quick clear of all backscroll"
                           "\n//quit                   - quick program exit"
                           "\n//disconnect             - quick disconnect"
                           "\n"
                           "\nCommands Used While Disconnected -----------------------"
                           "\nconnect <port>           - connect on a specified port"
                           "\nquit                     - quick program exit" +
                           rule + "\n[refresh]");
}

TEST(info_screens, version_screen_asks_the_server_only_when_logged_in) {
  struct state {
    int connected;
    int32_t login;
    const char *launcher;
    bool asks;
  };
  const std::string notice = "\nVellmora client software (C) the Vellmora team.  All rights reserved.";
  // The request needs both a connection and login state 2, so {0, 2} must not send. The launcher
  // argument varies alongside: empty, null and "3.1.4", of which only the last adds a line.
  for (const state s :
       {state{0, 0, "", false}, state{1, 1, nullptr, false}, state{0, 2, "", false}, state{1, 2, "3.1.4", true}}) {
    SCOPED_TRACE(testing::Message() << "connected " << s.connected << " login " << s.login);
    recording_host host;
    host.connected = s.connected;
    host.login = s.login;
    krel_write_version_screen(&host, s.launcher, "/home/p/.Vellmora");
    // The null check has to come before the look at the first character, since one row passes a
    // null launcher.
    const std::string launcher_line =
        s.launcher && s.launcher[0] ? std::string("\nLauncher Version:          ") + s.launcher : "";
    // When the server is asked, the screen ends with the rule, a line feed and the repaint, with
    // no placeholder for the answer. Otherwise the second line feed, in front of "Unable", leaves
    // a blank line after the rule.
    EXPECT_EQ(host.text, "[begin]\n\n" + rule + "\nVellmora Client Version: 1.105-g64-rc1" + launcher_line +
                             "\nClient config directory:   /home/p/.Vellmora\n" + notice + rule + "\n" +
                             (s.asks ? "" : "\nUnable to retrieve server version.") + "[refresh]");
    EXPECT_EQ(host.sent, s.asks ? std::vector<std::string>{"version -server"} : std::vector<std::string>{});
  }
}

TEST(info_screens, ingame_help_is_sent_once_logged_in_else_explained) {
  const std::string tail = "\n(The on-line help is the same, you could try there instead.)\n" + rule + "\n[refresh]";
  struct state {
    int connected;
    int32_t login;
    std::string screen;
  };
  // The connection is judged before the login: {0, 2} gets the text about connecting although its
  // login state alone would do. An empty screen marks the case in which the command is sent, and
  // the checks below choose the expected line by it.
  const state states[] = {
      {0, 0, "[begin]\n\n" + rule + "\n\nYou must be connected to the server to view the in-game help." + tail},
      {0, 2, "[begin]\n\n" + rule + "\n\nYou must be connected to the server to view the in-game help." + tail},
      {1, 0,
       "[begin]\n\n" + rule + "\n\nSorry, but in-game help isn't available until after you have logged in." + tail},
      {1, 1,
       "[begin]\n\n" + rule + "\n\nSorry, but in-game help isn't available until after you have logged in." + tail},
      {1, 2, ""},
  };
  // Two commands show that the line goes out as given: "help me" must arrive whole, not cut to
  // "help".
  for (const char *command : {"help", "help me"}) {
    for (const state &s : states) {
      SCOPED_TRACE(testing::Message() << command << ": connected " << s.connected << " login " << s.login);
      recording_host host;
      host.connected = s.connected;
      host.login = s.login;
      krel_request_ingame_help(&host, command);
      // For the sent case this asks for an entirely empty text, so not even a [begin] or a
      // [refresh] may reach the display.
      EXPECT_EQ(host.text, s.screen);
      EXPECT_EQ(host.sent, s.screen.empty() ? std::vector<std::string>{command} : std::vector<std::string>{});
    }
  }
}

// The expected links carry the default host, so a VELLMORA_WEB_HOST from the developer's shell
// would fail them. The fixture removes the variable for each test and puts it back afterwards,
// whatever the test itself set.
class web_links : public recording_browser_test {
 protected:
  void SetUp() override {
    recording_browser_test::SetUp();
    const char *old = getenv("VELLMORA_WEB_HOST");
    had_host = old != nullptr;
    // The value is copied because the pointer from getenv may no longer be valid once the
    // environment changes, and the next line changes it.
    if (had_host) old_host = old;
    unsetenv("VELLMORA_WEB_HOST");
  }
  void TearDown() override {
    // had_host keeps a variable that was unset apart from one that was set but empty, so each
    // comes back as it was.
    if (had_host) {
      setenv("VELLMORA_WEB_HOST", old_host.c_str(), 1);
    } else {
      unsetenv("VELLMORA_WEB_HOST");
    }
    recording_browser_test::TearDown();
  }
  bool had_host = false;
  std::string old_host;
};

struct link_case {
  int32_t id;
  const char *url;
  const char *message;
};

// The ids have gaps at 83 and 89, which the test of unknown ids relies on. Ports and the "?wendle"
// ending differ from link to link, so each address is written out in full.
const link_case link_cases[] = {
    {81, "http://www.vellmora.com/?wendle", "Opening the main Vellmora web page in your browser..."},
    {82, "http://www.vellmora.com/forum", "Opening the Vellmora Player Forums in your browser..."},
    {84, "http://www.vellmora.com:8080/help", "Opening the help page search engine in your browser..."},
    {85, "http://www.vellmora.com/maps?wendle", "Opening the Vellmora Maps page in your web browser..."},
    {86, "http://www.vellmora.com:8080/shops", "Opening the Vellmora Stores and Shops page in your web browser..."},
    {87, "http://www.vellmora.com:8080/spells", "Opening the Vellmora Spells and Skills page in your web browser..."},
    {88, "http://www.vellmora.com/quests?wendle", "Opening the Vellmora Quest Guides in your web browser..."},
    {90, "http://www.vellmora.com:8080/rules", "Opening the Vellmora Rules in your web browser..."},
    {91, "http://www.vellmora.com:8080/commands", "Opening the Vellmora Command list in your web browser..."},
    {92, "http://www.vellmora.com:8080/socials", "Opening the Vellmora Social list in your web browser..."},
    {93, "http://www.vellmora.com:8080/faq", "Opening the Vellmora FAQ in your web browser..."},
    {94, "http://www.vellmora.com:8080/changes", "Opening the Vellmora Changelog in your web browser..."},
};

TEST_F(web_links, every_link_reaches_the_opener_once_with_its_message) {
  // A link added to the program without a row here stops the test at once, instead of going
  // unchecked.
  ASSERT_EQ(krel_web_link_count, static_cast<int>(std::size(link_cases)));
  std::string expected_log;
  size_t lines = 0;
  for (const link_case &c : link_cases) {
    SCOPED_TRACE(c.id);
    recording_host host;
    EXPECT_EQ(krel_open_web_page(&host, c.id), 1);
    EXPECT_EQ(host.urls, std::vector<std::string>{c.url});
    EXPECT_EQ(host.text, std::string("[message ") + c.message + "]");
    // The expected log grows with each link: after the third it holds three "arg:" lines.
    // Comparing the whole log each time also shows a link that was opened twice.
    expected_log += std::string("arg:") + c.url + "\n";
    // One at a time, so the log's order is the table's.
    EXPECT_EQ(opened(++lines), expected_log);
  }
  const std::string log = opened(std::size(link_cases));
  EXPECT_EQ(log, expected_log);
}

TEST_F(web_links, a_failed_launch_shows_no_message_and_no_id_opens_nothing) {
  recording_host host;
  // The launcher's failure is simulated in the host, so no opener runs. The message claims that a
  // page is opening, so it may follow only a launch that worked.
  host.launch_works = false;
  EXPECT_EQ(krel_open_web_page(&host, 85), 0);
  EXPECT_EQ(host.text, "");
  recording_host other;
  // These are ids just outside the table (80 and 95), the gaps inside it (83 and 89) and two far
  // from it. This host's launches would work, so its empty list shows that the launcher was not
  // even called.
  for (int32_t id : {0, 80, 83, 89, 95, 113}) EXPECT_EQ(krel_open_web_page(&other, id), 0) << id;
  EXPECT_TRUE(other.urls.empty());
  EXPECT_EQ(other.text, "");
}

// Only the host name is replaced: link 81 stays without a port and 93 keeps :8080 and its path.
// The variable is changed twice within the test, so it has to be read for each link and not
// remembered from the first.
TEST_F(web_links, the_web_host_seam_moves_every_link) {
  setenv("VELLMORA_WEB_HOST", "127.0.0.1", 1);
  recording_host host;
  host.launch_works = false;
  krel_open_web_page(&host, 81);
  krel_open_web_page(&host, 93);
  EXPECT_EQ(host.urls, (std::vector<std::string>{"http://127.0.0.1/?wendle", "http://127.0.0.1:8080/faq"}));
  // A host too long for the link buffer opens nothing rather than a cut link.
  setenv("VELLMORA_WEB_HOST", std::string(2000, 'h').c_str(), 1);
  // A new host with working launches: an empty list then means that the link was given up before
  // the launcher, not that the launch failed.
  recording_host long_host;
  EXPECT_EQ(krel_open_web_page(&long_host, 81), 0);
  EXPECT_TRUE(long_host.urls.empty());
}

}  // namespace
