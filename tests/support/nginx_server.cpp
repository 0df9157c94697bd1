#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/run_program.h"

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, (sockaddr *)&address, sizeof address) == 0 && getsockname(fd, (sockaddr *)&address, &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

int connect_loopback(int port) {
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

nginx_server::nginx_server(const std::string &root) {
  listening_port = free_loopback_port();
  for (const char *sub : {"www/chunked", "nginx-tmp"}) std::filesystem::create_directories(root + "/" + sub);
  std::string temp = root + "/nginx-tmp";
  std::string conf =
      "daemon off; master_process off; worker_processes 1; pid " + root + "/nginx.pid; error_log " + root +
      "/nginx-error.log; events { worker_connections 64; } http { access_log off; sendfile on; "
      "client_body_temp_path " +
      temp + "; proxy_temp_path " + temp + "; fastcgi_temp_path " + temp + "; uwsgi_temp_path " + temp +
      "; scgi_temp_path " + temp + "; server { listen 127.0.0.1:" + std::to_string(listening_port) + "; root " + root +
      "/www; location /chunked/ { ssi on; ssi_types *; } location /slow/ { limit_rate 1m; } } }";
  std::string conf_file = root + "/nginx.conf";
  std::ofstream(conf_file) << conf;
  pid = fork();
  if (pid == 0) exec_program({"nginx", "-p", root, "-c", conf_file}, open("/dev/null", O_RDONLY), 2);
  // The server's start-up, not a time-out under test.
  for (int i = 0; i < 1200 && !up; i++) {
    int fd = connect_loopback(listening_port);
    if (fd >= 0) {
      close(fd);
      up = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
}

nginx_server::~nginx_server() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}
