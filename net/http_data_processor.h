#pragma once
// The HTTP/1.0 and HTTP/1.1 message engine. It owns no socket: its owner writes a
// request (or, in server role, a response) into it, takes the bytes to send with
// get_output, and feeds it every block received; the engine splits the input into
// lines, reads the first line and the header lines, decides how the body is delimited
// (a length, chunked coding, or the end of the connection) and hands headers, body
// bytes and message ends to the owner through its callbacks.
//
// One engine serves one connection. After it wrote a request (awaiting_response) it
// accepts only responses: the client role. Otherwise it reads requests and answers a
// request it cannot parse with a 400 response: the server role, which the client
// never uses.
//
// Everything the peer sends is bounded: an input line holds at most
// krel_http_max_line_length characters and a message at most krel_http_max_head_lines
// head and trailer lines; longer input fails the message instead of being cut.
//
// Threads: none inside. An engine belongs to the thread that calls it, and the
// callbacks run on that thread, inside feed or get_output. Reports use facility 102.
//
// The operations are grouped by file: life, request writers and the output side in
// http_data_processor.cpp, content types in http_content_type.cpp, the input side in
// http_message_parsing.cpp, responses in http_server_responses.cpp, cookies in
// http_cookie.cpp.

#include <cstdint>

#include "net/http_cookie.h"
#include "runtime/data_queue.h"
#include "runtime/string_buffer.h"

// The longest input line: one less than the line buffer holds, so that a line that
// fills the buffer is known to have lost characters.
constexpr int krel_http_max_line_length = krel_string_buffer::stack_capacity - 1;
// Head lines of one incoming message (first line and header lines) plus the trailer
// lines of a chunked body.
constexpr int krel_http_max_head_lines = 100;
// Cookies kept from incoming requests; further ones are dropped.
constexpr int krel_http_max_incoming_cookies = 64;

// Content-type codes; any code not listed is named "binary/unknown".
enum krel_http_content_type : int32_t {
  krel_http_content_text_plain = 1,
  krel_http_content_text_html = 2,
  krel_http_content_form_urlencoded = 10,
  krel_http_content_xml = 11,
  krel_http_content_rss_xml = 12,
  krel_http_content_json = 13,
  krel_http_content_octet_stream = 14,
  krel_http_content_unknown = 99,
};

// Incoming chunk decoder states.
enum krel_http_chunk_state : int32_t {
  krel_http_chunk_size_line = 1,
  krel_http_chunk_data = 2,
  krel_http_chunk_data_end = 3,
  krel_http_chunk_trailer = 4,
};

class krel_http_data_processor_oline;

// The owner must close the connection now; the result is ignored.
typedef int (*krel_http_close_fn)(krel_http_data_processor_oline *engine, void *user_data);
// Headers complete, or message complete: 0 aborts.
typedef int (*krel_http_message_fn)(krel_http_data_processor_oline *engine, void *user_data);
// Body bytes of the incoming message: 0 aborts.
typedef int (*krel_http_content_fn)(krel_http_data_processor_oline *engine, void *user_data, const char *bytes,
                                    int count);
// Outgoing body bytes: a count (1 to size), 0 none now, -1 end of body, below -1 failure.
typedef int (*krel_http_tx_fn)(krel_http_data_processor_oline *engine, void *user_data, char *buffer, int size);

class krel_http_data_processor_oline {
 public:
  krel_http_data_processor_oline();
  // Frees both cookie lists and the output queue; calls no callback.
  ~krel_http_data_processor_oline();
  krel_http_data_processor_oline(const krel_http_data_processor_oline &) = delete;
  krel_http_data_processor_oline &operator=(const krel_http_data_processor_oline &) = delete;

  void reset();
  void reset_message();

  // Request writers: 1 queued (POST: the result of fill_content_body), 0 refused. A
  // path without a leading "/" gets one; a null or empty path is "/". A host or path
  // with control characters, or a head longer than a string buffer holds, is refused
  // with a report and leaves the engine unchanged.
  int start_http_GET(const char *host, const char *path);
  int start_http_POST(const char *host, const char *path, int content_type_code, int body_length);
  int start_http_HEAD(const char *host, const char *path);
  // 0 when a new outgoing message may start, else 1.
  int check_ready_for_message(const char *operation);
  void write_common_headers(krel_string_buffer &buffer, int request, int body_length);
  // Bytes moved into buffer (0 when nothing waits), -1 when closed or the body failed.
  int get_output(char *buffer, int size);
  int fill_content_body();
  int set_basic_authentication_credentials(const char *user, const char *password);
  const char *http_version_text() const;
  static int parse_content_type(const char *text);
  static const char *content_type_name(int code);

  // Input side.
  int feed(const char *bytes, int count);
  int feed_once(const char *bytes, int count);
  int process_bytes(const char *bytes, int count);
  int split_line(const char *bytes, int count);
  int header_line_parse(const char *line);
  int parse_status_line(const char *line);
  int parse_request_line(const char *line);
  int try_extract_http_version_number(const char *text);
  int body_expected();
  int headers_complete();
  void finish_message();
  void end_connection();
  int deliver_content(const char *bytes, int count);
  int deliver_message_complete();

  // Responses (server role).
  int send_response(int code, int content_type_code, int body_length, const char *reason);
  int send_response_301(const char *location);
  int send_response_400(const char *reason);
  int send_response_413(const char *reason);
  int send_response_415(const char *reason);
  int send_response_501();
  int send_response_100();

  // Cookies.
  int set_cookie_prefix(const char *text);
  void set_cookie_in_list(krel_http_cookie **list, const char *name, const char *value, const char *domain, int max_age,
                          int secure);
  void set_outgoing_cookie(const char *name, const char *value, const char *domain, int max_age, int secure);
  void clear_outgoing_cookie(const char *name, const char *domain);
  void set_incoming_cookie(const char *name, const char *value);
  const char *get_incoming_cookie(const char *name);
  const char *get_outgoing_cookie(const char *name);
  void remove_incoming_cookie(const char *name);
  int parse_cookie_header(const char *text);
  void write_set_cookie_lines(krel_string_buffer &buffer);

  int32_t expect_continue;
  int32_t http10;
  int32_t allow_chunked;
  int32_t closed;
  int32_t close_when_drained;
  int32_t awaiting_response;
  int32_t tx_remaining;
  int32_t close_after_send;
  int32_t close_after_receive;
  int32_t close_requested;
  int32_t chunked_out;
  int32_t chunked_in;
  int32_t chunk_state;
  int32_t chunk_remaining;
  int32_t in_body;
  int32_t body_received;
  char sent_method[32];
  krel_string_buffer line;
  int32_t line_complete;
  int32_t previous_char;
  int32_t http_version;
  int32_t expect_continue_received;
  char transfer_encoding[256];
  char content_type_text[64];
  int32_t content_type;
  int32_t status;
  char reason[256];
  char request_method[32];
  char host[256];
  char path[256];
  char query[256];
  int32_t content_length;
  int32_t line_count;
  int32_t first_line_seen;
  krel_string_buffer first_line;
  void *user_data;
  krel_http_close_fn on_close_connection;
  krel_http_message_fn on_message_received;
  krel_http_message_fn on_message_complete;
  krel_http_content_fn on_content_data;
  krel_http_tx_fn on_get_tx_data;
  char auth_user[64];
  char auth_password[64];
  char cookie_prefix[32];
  krel_http_cookie *incoming_cookies;
  krel_http_cookie *outgoing_cookies;
  krel_data_queue output;

 private:
  struct header_rule;
  static const header_rule header_rules[];

  int start_request(const char *operation, const char *method, const char *host, const char *path, int encode_path,
                    int content_type_code, int body_length);
  // Appends a finished head to output, or refuses one that did not fit.
  int queue_head(const char *operation, krel_string_buffer &head);
  // Ends a head with the common headers (of a request or a response), the cookie
  // lines when asked for and the blank line, and queues it -> 1; a head that did not
  // fit leaves what the common headers set (chunked output, when to close) as it was.
  int finish_head(const char *operation, krel_string_buffer &head, int request, int body_length, int cookie_lines);
  // The responses without a body: status line, an optional extra header line, the
  // common headers for length 0 ("Connection: close" too when close is set).
  int queue_fixed_response(const char *operation, const char *code, const char *reason, const char *extra_name,
                           const char *extra_value, int close);

  int process_head_bytes(const char *bytes, int count);
  int process_plain_body(const char *bytes, int count);
  int process_chunked_body(const char *bytes, int count);
  int end_of_head(int consumed);
  int message_end(int consumed);
  // A broken head: the client fails the feed, the server answers 400.
  int refuse_head();
  int line_overflowed(const char *where);
  void clear_line();

  int header_content_length(const char *line, const char *value);
  int header_content_type(const char *line, const char *value);
  int header_connection(const char *line, const char *value);
  int header_expect(const char *line, const char *value);
  int header_transfer_encoding(const char *line, const char *value);
  int header_host(const char *line, const char *value);
  int header_cookie(const char *line, const char *value);
};
