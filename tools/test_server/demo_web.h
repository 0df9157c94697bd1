#pragma once
// The test server's web host: plain HTTP on 127.0.0.1 that serves the demonstration
// world's sound pack (demo_soundpack.h) to the client's sound-pack updater, at
// "/soundpack/file_manifest_audio.txt.gz" and "/soundpack/NAME.ogg". It answers GET
// and HEAD of the pack's files with 200, any other path with 404 and any other method
// with 501; one request per connection ("Connection: close"). The request is read by
// the library's HTTP engine in its server role, which bounds every line and header
// count and answers a request it cannot read with 400.
//
// A demo_web_exchange is the answering without a socket (a fuzz target feeds it
// bytes); a demo_web_connection carries one over an accepted socket. Main thread only.

#include <memory>
#include <string>

#include "net/http_data_processor.h"
#include "net/writeable_socket.h"

struct demo_soundpack;

class demo_web_exchange {
 public:
  explicit demo_web_exchange(const demo_soundpack *pack);
  demo_web_exchange(const demo_web_exchange &) = delete;
  demo_web_exchange &operator=(const demo_web_exchange &) = delete;

  // Bytes the client sent -> false when the connection is to end (the answer, if any,
  // is still to be sent).
  bool feed(const char *bytes, int count);
  // Appends what waits to be sent to out, at most limit bytes -> the bytes appended.
  int take_output(std::string *out, int limit);
  // The answer went out whole and the connection is to close.
  bool done() const { return finished; }
  // "GET /soundpack/town.ogg 200" for each answered request, for the server's log;
  // empty until one was answered.
  const std::string &answered() const { return log_line; }

 private:
  static int on_close(krel_http_data_processor_oline *engine, void *self);
  static int on_received(krel_http_data_processor_oline *engine, void *self);
  static int on_complete(krel_http_data_processor_oline *engine, void *self);
  static int on_content(krel_http_data_processor_oline *engine, void *self, const char *bytes, int count);
  static int on_body(krel_http_data_processor_oline *engine, void *self, char *buffer, int size);
  void answer();

  const demo_soundpack *pack;
  krel_http_data_processor_oline engine;
  // The body being sent and how much of it went.
  const std::string *body = nullptr;
  size_t body_sent = 0;
  bool finished = false;
  std::string log_line;
};

class demo_web_connection : public krel_server_socket_writeable {
 public:
  explicit demo_web_connection(const demo_soundpack *pack);

  const char *get_name() override { return "web client"; }
  const char *get_type_name() override { return "web"; }
  void process_input() override;
  void tick_second() override {}
  int write(const char *text) override;
  void do_delayed_close(const char *reason) override;
  void do_transport_failed_close(const char *reason) override;
  const char *get_failure_text() override { return nullptr; }
  krel_socket_buffer *get_next_outgoing_frame() override { return output_queue.take(); }
  int output_may_wait() override { return !output_queue.is_empty(); }
  void read_data() override;

 private:
  demo_web_exchange exchange;
  bool logged = false;
  bool closing = false;
};
