#pragma once
// One HTTP GET, blocking its caller until the transfer ends: the body goes either to a
// file (file mode) or, block by block as it arrives, to a data callback. The file
// updater fetches its compressed manifest in data-callback mode and every file in file
// mode, on the sound-pack updater's thread.
//
// A download succeeds only when the whole response body arrived: as many bytes as its
// Content-Length, a chunked body up to its last chunk, or a body without either up to
// the server's clean close. A connection that ends earlier, a body the engine cannot
// read, a failed write, or a server that sends nothing for idle_timeout_milliseconds
// fails the download. In file mode the output file is closed on every path, and a
// download that failed deletes what it wrote, so a file left behind is always whole.
//
// The socket, the engine and the file are private to one call; a downloader object
// belongs to one thread. Reports go to facility 110.

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>

#include "net/tcp_socket.h"
#include "runtime/string_buffer.h"

class krel_http_data_processor_oline;

// Body bytes in data-callback mode: 0 abandons the transfer.
typedef int (*krel_http_download_data_fn)(void *user_data, const char *bytes, int count);
// Progress: body bytes so far and the Content-Length (-1 without one); the result is
// not used.
typedef int (*krel_http_download_progress_fn)(void *user_data, int32_t received, int32_t expected);

// Waits of the transfer. A read waits at most read_wait_milliseconds before it looks at
// the idle time again.
constexpr int32_t krel_http_download_connect_timeout_ms = 5000;
constexpr int32_t krel_http_download_read_wait_ms = 5000;
constexpr int32_t krel_http_download_idle_timeout_ms = 60000;
// One buffer serves the request and the response; large enough that a fast local
// server costs few system calls per megabyte.
constexpr int krel_http_download_block_size = 65536;

class krel_http_downloader {
 public:
  krel_http_downloader() = default;
  // Does not touch file: every download has closed it before returning.
  ~krel_http_downloader() = default;
  krel_http_downloader(const krel_http_downloader &) = delete;
  krel_http_downloader &operator=(const krel_http_downloader &) = delete;

  // Resolves host (uncached, on this thread) into address and stores port and the TLS
  // flag: 1 when the host resolved, 0 otherwise. A failed look-up leaves the downloader
  // without an address, so that no download goes to an earlier host's address or to
  // the empty one (0.0.0.0, which Linux takes for this machine).
  int set_connection(const char *host, int32_t port, int32_t tls);
  // host is only used for the "Host:" line. 1 success, 0 failure. Refused, with no
  // connection made, unless the last set_connection resolved its host.
  int download(const char *host, const char *path);
  // File mode: the body is written to file_name (cut at 5999 characters).
  int download(const char *host, const char *path, const char *file_name);

  // Engine callbacks.
  int callback_message_received(krel_http_data_processor_oline *engine);
  int callback_message_complete();
  int callback_content_data_received(const char *bytes, int count);
  int callback_content_body_get_tx_data();

  int32_t use_tls = 0;
  int32_t port = 0;
  struct sockaddr_in address = {};
  // Set while address is what the last set_connection's look-up gave.
  int32_t address_resolved = 0;
  krel_string_buffer file_name;
  FILE *file = nullptr;
  int32_t expected_length = -1;
  int32_t received_length = 0;
  // The most body bytes taken, or -1 for no bound below INT32_MAX: a caller that knows
  // the size to expect stops a longer body before it fills the disk.
  int32_t length_limit = -1;
  krel_tcp_socket socket;
  krel_http_download_data_fn data_callback = nullptr;
  krel_http_download_progress_fn progress_callback = nullptr;
  void *user_data = nullptr;

  // The waits; tests shorten them.
  int32_t read_wait_milliseconds = krel_http_download_read_wait_ms;
  int32_t idle_timeout_milliseconds = krel_http_download_idle_timeout_ms;
  // Set once the engine ended the response (and, in file mode, the file was closed).
  int32_t message_complete = 0;

 private:
  // Sends the queued request: 1, or 0 after a report (socket closed).
  int send_request(krel_http_data_processor_oline &engine, char *buffer);
  // Reads and feeds the response until the engine or the peer ends it: 1 when the
  // message is complete, 0 on failure (reported).
  int receive_response(krel_http_data_processor_oline &engine, char *buffer);
  // The peer closed cleanly: completes a body that ends with the connection, fails a
  // cut one.
  int connection_closed(krel_http_data_processor_oline &engine);
  void report_read_failure();
  void report_too_large();
  // Closes the file of a failed download and deletes it.
  void discard_file();

  int32_t message_started = 0;
  int32_t file_created = 0;
};
