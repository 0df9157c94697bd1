#pragma once
// nginx as a test web server: a child process (no daemon, one worker) with its own
// configuration, prefix and temporary paths in a scratch directory, listening on
// 127.0.0.1 on a free port and serving the directory "www" below that scratch
// directory. Pages under /chunked/ go through its SSI filter, which sends them chunked;
// files under /slow/ are sent at 1 MB/s. nginx is found as installed_program.h says
// (Debian installs it in /usr/sbin). Ended when the scope ends.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

#include "support/loopback.h"

class nginx_server {
 public:
  // root: the scratch directory that holds www/ and nginx's own files.
  explicit nginx_server(const std::string &root);
  ~nginx_server();
  nginx_server(const nginx_server &) = delete;
  nginx_server &operator=(const nginx_server &) = delete;

  // Success once it accepts connections (it gets 30 seconds to come up); else why not:
  // nginx is not installed, or it ended or never listened (with its error log).
  testing::AssertionResult ready() const;
  int port() const { return listening_port; }

 private:
  pid_t pid = -1;
  int listening_port = 0;
  bool up = false;
  std::string failure;
};
