// The engine against a real web server: nginx on 127.0.0.1 serves a static file (with a
// length) and a page through its SSI filter (which nginx sends chunked).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "net/http_data_processor.h"
#include "support/nginx_server.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

struct download {
  int status = 0;
  int completes = 0;
  int closes = 0;
  int feed_result = 0;
  int chunked = 0;
  std::string body;
};

// One GET as the downloader makes it: the request bytes from the engine, the reply fed
// back in 8192-byte reads until the engine says the connection ends.
download fetch(int port, const char *path) {
  download result;
  krel_http_data_processor_oline engine;
  engine.user_data = &result;
  engine.close_requested = 1;
  engine.on_message_received = [](krel_http_data_processor_oline *e, void *self) {
    static_cast<download *>(self)->status = e->status;
    static_cast<download *>(self)->chunked = e->chunked_in;
    return 1;
  };
  engine.on_message_complete = [](krel_http_data_processor_oline *, void *self) {
    static_cast<download *>(self)->completes++;
    return 1;
  };
  engine.on_close_connection = [](krel_http_data_processor_oline *, void *self) {
    static_cast<download *>(self)->closes++;
    return 1;
  };
  engine.on_content_data = [](krel_http_data_processor_oline *, void *self, const char *bytes, int count) {
    static_cast<download *>(self)->body.append(bytes, (size_t)count);
    return 1;
  };
  if (!engine.start_http_GET("127.0.0.1", path)) return result;
  int fd = connect_loopback(port);
  if (fd < 0) return result;
  char buffer[8192];
  int n;
  while ((n = engine.get_output(buffer, sizeof buffer)) > 0) {
    if (write(fd, buffer, (size_t)n) != n) break;
  }
  while (result.closes == 0) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    result.feed_result = engine.feed(buffer, (int)got);
    if (result.feed_result <= 0) break;
  }
  close(fd);
  return result;
}

TEST(http_peer_test, nginx_serves_what_the_engine_asks_for) {
  scratch_directory dir;
  std::filesystem::create_directories(dir.file("www/soundpack"));
  dir.write_file("www/soundpack/a file.ogg", std::string("OggS\0\1\2", 7) + std::string(10000, 'x'));
  nginx_server peer(dir.path());
  ASSERT_TRUE(peer.ready());
  dir.write_file("www/chunked/page.html", "start <!--# echo var=\"nothing\" default=\"middle\" --> end");

  // A target written without its leading slash: nginx refuses such a request line, so
  // the engine adds the slash. The blank goes out as %20.
  download file = fetch(peer.port(), "soundpack/a file.ogg");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.feed_result, 1);
  EXPECT_EQ(file.body.size(), 10007u);
  EXPECT_TRUE(file.body == std::string("OggS\0\1\2", 7) + std::string(10000, 'x'));
  EXPECT_EQ(file.completes, 1);
  EXPECT_EQ(file.closes, 1);
  EXPECT_EQ(file.chunked, 0);

  download page = fetch(peer.port(), "/chunked/page.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.chunked, 1);
  EXPECT_EQ(page.body, "start middle end");
  EXPECT_EQ(page.completes, 1);
  EXPECT_EQ(page.closes, 1);

  download missing = fetch(peer.port(), "/soundpack/none.ogg");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.completes, 1);
}

// An ordinary user's PATH, as Debian gives one, leaves out /usr/sbin, where nginx is:
// the tests find it all the same. A peer that is nowhere fails at once, named.
TEST(http_peer_test, peers_are_found_beyond_an_ordinary_path_and_a_missing_one_is_named_at_once) {
  struct path_kept {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    ~path_kept() { setenv("PATH", path.c_str(), 1); }
  } kept;
  setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
  {
    scratch_directory dir;
    nginx_server peer(dir.path());
    EXPECT_TRUE(peer.ready());
  }

  const auto began = std::chrono::steady_clock::now();
  const std::string named =
      "vellmora-no-such-peer is not installed (not on PATH /usr/local/bin:/usr/bin:/bin, nor in /usr/local/sbin, "
      "/usr/sbin or /sbin)";
  program_result ran = run_program({"vellmora-no-such-peer", "--version"});
  EXPECT_EQ(ran.status, 127);
  EXPECT_NE(ran.output.find(named), std::string::npos) << ran.output;
  peer_program started;
  EXPECT_FALSE(started.start({"vellmora-no-such-peer"}));
  EXPECT_NE(started.output().find(named), std::string::npos) << started.output();
  // Not the 30 s a peer gets to come up.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

}  // namespace
