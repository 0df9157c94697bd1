// The engine against a real web server: nginx on 127.0.0.1 serves a static file (with a
// length) and a page through its SSI filter (which nginx sends chunked).

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "net/http_data_processor.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, (sockaddr *)&address, sizeof address) != 0 || getsockname(fd, (sockaddr *)&address, &length) != 0) {
    close(fd);
    return 0;
  }
  close(fd);
  return ntohs(address.sin_port);
}

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (sockaddr *)&address, sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class nginx_peer {
 public:
  explicit nginx_peer(const scratch_directory &dir) {
    port = free_port();
    for (const char *sub : {"www/soundpack", "www/chunked", "tmp"}) std::filesystem::create_directories(dir.file(sub));
    dir.write_file("www/soundpack/a file.ogg", std::string("OggS\0\1\2", 7) + std::string(10000, 'x'));
    dir.write_file("www/chunked/page.html", "start <!--# echo var=\"nothing\" default=\"middle\" --> end");
    std::string temp = dir.file("tmp");
    std::string conf = "daemon off; master_process off; worker_processes 1; pid " + dir.file("nginx.pid") +
                       "; error_log " + dir.file("error.log") +
                       "; events { worker_connections 16; } http { access_log off; client_body_temp_path " + temp +
                       "; proxy_temp_path " + temp + "; fastcgi_temp_path " + temp + "; uwsgi_temp_path " + temp +
                       "; scgi_temp_path " + temp + "; server { listen 127.0.0.1:" + std::to_string(port) + "; root " +
                       dir.file("www") + "; location /chunked/ { ssi on; } } }";
    std::string conf_file = dir.write_file("nginx.conf", conf);
    pid = fork();
    if (pid == 0) exec_program({"nginx", "-p", dir.path(), "-c", conf_file}, open("/dev/null", O_RDONLY), 2);
    // Wait for it to listen (a peer's start-up, not a time-out under test).
    for (int i = 0; i < 200 && !ready; i++) {
      int fd = connect_to(port);
      if (fd >= 0) {
        close(fd);
        ready = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
  }
  ~nginx_peer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  int port = 0;
  pid_t pid = -1;
  bool ready = false;
};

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
  int fd = connect_to(port);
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
  if (access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
  scratch_directory dir;
  nginx_peer peer(dir);
  ASSERT_TRUE(peer.ready) << dir.read_file("error.log");

  // A target written without its leading slash: nginx refuses such a request line, so
  // the engine adds the slash. The blank goes out as %20.
  download file = fetch(peer.port, "soundpack/a file.ogg");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.feed_result, 1);
  EXPECT_EQ(file.body.size(), 10007u);
  EXPECT_TRUE(file.body == std::string("OggS\0\1\2", 7) + std::string(10000, 'x'));
  EXPECT_EQ(file.completes, 1);
  EXPECT_EQ(file.closes, 1);
  EXPECT_EQ(file.chunked, 0);

  download page = fetch(peer.port, "/chunked/page.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.chunked, 1);
  EXPECT_EQ(page.body, "start middle end");
  EXPECT_EQ(page.completes, 1);
  EXPECT_EQ(page.closes, 1);

  download missing = fetch(peer.port, "/soundpack/none.ogg");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.completes, 1);
}

}  // namespace
