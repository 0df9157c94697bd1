#include "tools/test_server/demo_web.h"

#include <cstring>

#include "tools/test_server/demo_soundpack.h"
#include "tools/test_server/session.h"

namespace {

const std::string not_found_body = "Not found: the local test server serves only its sound pack.\n";

// Output queued on the socket per pass at most: well below its ceiling.
constexpr int output_per_pass = 256 * 1024;

demo_web_exchange *owner(void *self) {
  return static_cast<demo_web_exchange *>(self);
}

}  // namespace

demo_web_exchange::demo_web_exchange(const demo_soundpack *pack) : pack(pack) {
  engine.user_data = this;
  engine.on_close_connection = on_close;
  engine.on_message_received = on_received;
  engine.on_message_complete = on_complete;
  engine.on_content_data = on_content;
  engine.on_get_tx_data = on_body;
}

int demo_web_exchange::on_close(krel_http_data_processor_oline *, void *self) {
  owner(self)->finished = true;
  return 1;
}

int demo_web_exchange::on_received(krel_http_data_processor_oline *, void *) {
  return 1;
}

// A request body is read and dropped: nothing here takes one.
int demo_web_exchange::on_content(krel_http_data_processor_oline *, void *, const char *, int) {
  return 1;
}

int demo_web_exchange::on_complete(krel_http_data_processor_oline *, void *self) {
  owner(self)->answer();
  return 1;
}

int demo_web_exchange::on_body(krel_http_data_processor_oline *, void *self, char *buffer, int size) {
  demo_web_exchange *exchange = owner(self);
  if (!exchange->body) return -1;
  size_t left = exchange->body->size() - exchange->body_sent;
  if (left == 0) return -1;
  size_t count = left < (size_t)size ? left : (size_t)size;
  memcpy(buffer, exchange->body->data() + exchange->body_sent, count);
  exchange->body_sent += count;
  return (int)count;
}

void demo_web_exchange::answer() {
  // One request per connection: the answer ends it.
  engine.close_requested = 1;
  const bool get = strcmp(engine.request_method, "GET") == 0;
  const bool head = strcmp(engine.request_method, "HEAD") == 0;
  int code;
  if (!get && !head) {
    code = 501;
    engine.send_response_501();
    engine.close_after_send = 1;
  } else {
    const std::string *file = pack->find(engine.path);
    body = file ? file : &not_found_body;
    body_sent = 0;
    code = file ? 200 : 404;
    engine.send_response(code, file ? krel_http_content_octet_stream : krel_http_content_text_plain, (int)body->size(),
                         file ? "OK" : "Not Found");
  }
  log_line = std::string(engine.request_method) + " /" + engine.path + " " + std::to_string(code);
  // Whatever the client sent after this request is not read: the engine stops feeding
  // and closes once the answer is out.
  engine.close_when_drained = 1;
}

bool demo_web_exchange::feed(const char *bytes, int count) {
  if (finished || engine.closed) return false;
  return engine.feed(bytes, count) > 0 && !engine.close_when_drained;
}

int demo_web_exchange::take_output(std::string *out, int limit) {
  // Until the request is answered or refused there is nothing to send; asking the
  // engine earlier would end a connection whose client asked for "Connection: close"
  // before its request was even read.
  if (log_line.empty() && !engine.close_when_drained && !engine.closed) return 0;
  char block[16384];
  int total = 0;
  while (total < limit) {
    int wanted = limit - total < (int)sizeof block ? limit - total : (int)sizeof block;
    int n = engine.get_output(block, wanted);
    if (n <= 0) {
      if (n < 0 || engine.closed) finished = true;
      break;
    }
    out->append(block, (size_t)n);
    total += n;
  }
  return total;
}

demo_web_connection::demo_web_connection(const demo_soundpack *pack)
    : krel_server_socket_writeable(0, 0), exchange(pack) {}

void demo_web_connection::read_data() {
  char block[16384];
  int32_t count = read_fd_raw(block, sizeof block);
  if (count > 0 && !closing && !exchange.feed(block, count) && exchange.answered().empty()) {
    // The engine refused the request (and may have queued its 400).
    closing = true;
  }
}

void demo_web_connection::process_input() {
  if (connection_state != KREL_SOCKET_CONNECTED) return;
  if (!exchange.answered().empty() && !logged) {
    logged = true;
    server_log("WEB " + exchange.answered());
  }
  if (output_queue.buffer_count() < 8) {
    std::string out;
    exchange.take_output(&out, output_per_pass);
    if (!out.empty()) queue_output(out.data(), (int32_t)out.size());
  }
  if ((exchange.done() || closing) && output_queue.is_empty()) close_delayed("answered");
}

int demo_web_connection::write(const char *text) {
  return queue_output(text, (int32_t)strlen(text));
}

void demo_web_connection::do_delayed_close(const char *reason) {
  closing = true;
  krel_server_socket_writeable::do_delayed_close(reason);
}

void demo_web_connection::do_transport_failed_close(const char *reason) {
  closing = true;
  krel_server_socket_writeable::do_transport_failed_close(reason);
}
