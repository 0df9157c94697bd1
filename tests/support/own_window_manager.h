#pragma once
// A window manager on an X server of a test's own (own_x_server.h), as players run one:
// mutter as GNOME runs it in an Xorg session (on a session bus of its own), or openbox.
// Both end when the scope ends, before the X server does if it is declared first.
// Header only.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/installed_program.h"
#include "support/peer_program.h"
#include "support/x_keyboard.h"

class own_window_manager {
 public:
  // Starts the window manager called name ("mutter" or "openbox") on display and waits,
  // at most 60 seconds, until it manages the screen (it names itself on the root
  // window). false when it did not; why() then says why.
  bool start(const std::string &display, const std::string &name) {
    for (const std::string &program : {name, std::string("xprop"), std::string("dbus-daemon")}) {
      if (installed_program(program).empty()) {
        failure = not_installed(program);
        return false;
      }
    }
    std::vector<std::string> argv = {"env", "DISPLAY=" + display};
    if (name == "mutter") {
      if (!bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) || !bus.wait_for_output("unix:") ||
          !bus.wait_for_output_after(bus.output().find("unix:"), "\n")) {
        failure = "no session bus: " + bus.output();
        return false;
      }
      const size_t from = bus.output().find("unix:");
      const std::string address = bus.output().substr(from, bus.output().find('\n', from) - from);
      argv.insert(argv.end(), {"DBUS_SESSION_BUS_ADDRESS=" + address, "mutter", "--x11", "--replace"});
    } else {
      argv.push_back(name);
    }
    if (!manager.start(argv)) {
      failure = name + " did not start: " + manager.output();
      return false;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      if (on_display(display, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
          std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    manager.has_written("");
    failure = name + " did not take the screen: " + manager.output();
    return false;
  }

  const std::string &why() const { return failure; }

 private:
  // Declared first, ended last: the window manager leaves its bus.
  peer_program bus{"", std::chrono::seconds(30)};
  peer_program manager{"", std::chrono::seconds(30)};
  std::string failure;
};
