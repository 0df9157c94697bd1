/*
 * Runs the opening exchange of an RPC connection as a state machine, with state deciding what
 * sending and receiving do. reset() picks the starting state by role and, for a client, prepares
 * the request line. A client's tx_get_bytes() sends that line, then rx_store_bytes() collects the
 * answer through scan_line() and client_handle_ack() settles the protocol. A server goes the other
 * way round: scan_line() feeds server_handle_request(), which prepares an ACK or NACK for the next
 * tx_get_bytes(). Once state reaches krel_rpc_base_data, both directions pass straight to framer.
 */
#include "krel_rpc/rpc_channel_base.h"

#include <cstring>

#include "runtime/report.h"
#include "runtime/words.h"

namespace {

// The no-auth name begins with the whole authenticated name, so the two must be compared as
// complete words, not as prefixes.
constexpr char name_authenticated[] = "krel_proto_rpc_1.0";
constexpr char name_noauth[] = "krel_proto_rpc_1.0_noauth";

// What a client offers for each preference; any preference not listed offers the
// authenticated protocol only.
struct offer_row {
  int32_t preference;
  const char *line;
  // Both flags must agree with the names in line: client_handle_ack() checks the server's choice
  // against them and does not parse the text again.
  bool authenticated;
  bool noauth;
};

constexpr offer_row offers[] = {
    {krel_rpc_prefer_authenticated_only, "REQUEST krel_proto_rpc_1.0\n", true, false},
    {krel_rpc_prefer_either, "REQUEST krel_proto_rpc_1.0 krel_proto_rpc_1.0_noauth\n", true, true},
    {krel_rpc_prefer_noauth_only, "REQUEST krel_proto_rpc_1.0_noauth\n", false, true},
};

const offer_row &offer_for(int32_t preference) {
  for (const offer_row &row : offers) {
    if (row.preference == preference) return row;
  }
  // The fallback depends on the authenticated-only row staying first in the table.
  return offers[0];
}

// The server's choice by what the client offered (authenticated, no-auth) and the
// server's own preference (1, 2, 3); 0 refuses.
constexpr int32_t choices[4][3] = {
    /* neither */ {0, 0, 0},
    /* no-auth only */ {0, krel_rpc_protocol_noauth, krel_rpc_protocol_noauth},
    /* authenticated only */ {krel_rpc_protocol_authenticated, krel_rpc_protocol_authenticated, 0},
    /* both */ {krel_rpc_protocol_authenticated, krel_rpc_protocol_authenticated, krel_rpc_protocol_noauth},
};

const char *protocol_name(int32_t protocol) {
  return protocol == krel_rpc_protocol_noauth ? name_noauth : name_authenticated;
}

void report(const char *text) {
  notify_hook(text, krel_log_sanity, krel_fac_rpc_proto_framer);
}

void report_short_buffer(const char *what, int32_t needed, int32_t got) {
  krel_string_buffer text;
  text.append("krel_rpc_channel_base tx buffer needs at least ");
  text.append_int(needed);
  text.append(" bytes for ");
  text.append(what);
  text.append(", only got ");
  text.append_int(got);
  text.append(".");
  report(text.text());
}

// The result is a heap copy owned by the caller, which keeps it in reply_line until
// krel_free_and_clear().
char *joined_copy(const char *first, const char *second, const char *third) {
  krel_string_buffer text;
  text.append(first);
  text.append(second);
  text.append(third);
  return krel_strdup(text.text());
}

}  // namespace

// The three text pointers must be null before reset() runs, because reset() frees whatever they
// hold.
krel_rpc_channel_base::krel_rpc_channel_base(int32_t role_)
    : role(role_),
      preference(krel_rpc_prefer_authenticated_only),
      negotiated_protocol(krel_rpc_prefer_authenticated_only),
      state(krel_rpc_base_failed),
      request_line(nullptr),
      reply_line(nullptr),
      failure_text(nullptr) {
  line_buffer.set_quiet(1);
  reset();
}

krel_rpc_channel_base::~krel_rpc_channel_base() {
  krel_free_and_clear(&request_line);
  krel_free_and_clear(&reply_line);
  krel_free_and_clear(&failure_text);
  state = krel_rpc_base_destroyed;
}

void krel_rpc_channel_base::reset() {
  framer.reset();
  // A half-received line from the previous attempt would otherwise become the start of the next
  // one.
  line_buffer.clear();
  krel_free_and_clear(&request_line);
  krel_free_and_clear(&reply_line);
  krel_free_and_clear(&failure_text);
  // This is a preference number, and 2 (either) is no protocol number, so the field names an
  // agreed protocol only after the negotiation has chosen one.
  negotiated_protocol = preference;
  if (role == krel_rpc_role_client) {
    state = krel_rpc_base_request_unsent;
    build_request_line();
  } else if (role == krel_rpc_role_server) {
    state = krel_rpc_base_awaiting_request;
  } else {
    report("krel_rpc_channel_base created with bogus server/client flag.");
    state = krel_rpc_base_failed;
  }
}

// client_handle_ack() looks up the offer again by preference, so preference must not change
// between this call and the ACK, or the answer would be checked against an offer that was not
// sent.
void krel_rpc_channel_base::build_request_line() {
  krel_free_and_clear(&request_line);
  request_line = krel_strdup(offer_for(preference).line);
}

// A line goes out whole or not at all, since no position within it is kept between calls. "REQUEST
// krel_proto_rpc_1.0\n" is 27 bytes, so a 20-byte buffer is reported, fails the channel and
// returns 0.
int32_t krel_rpc_channel_base::send_line(const char *line, void *buffer, int32_t n, const char *what,
                                         int32_t next_state) {
  int32_t length = line ? (int32_t)strlen(line) : 0;
  if (!buffer || n < length) {
    report_short_buffer(what, length, n);
    state = krel_rpc_base_failed;
    return 0;
  }
  memcpy(buffer, line, length);
  state = next_state;
  return length;
}

int32_t krel_rpc_channel_base::tx_get_bytes(void *buffer, int32_t n) {
  switch (state) {
    case krel_rpc_base_data:
      // The check on n comes before the cast, which would turn a negative count into a huge one.
      return n > 0 && buffer ? (int32_t)framer.tx_get_bytes(buffer, (uint32_t)n) : 0;
    case krel_rpc_base_request_unsent:
      return send_line(request_line, buffer, n, "initial negotiation string", krel_rpc_base_awaiting_ack);
    case krel_rpc_base_ack_unsent: {
      int32_t sent = send_line(reply_line, buffer, n, "nack send", krel_rpc_base_data);
      // send_line() has already moved state to data, so frames queued during the negotiation can
      // share the buffer with the ACK. With n = 1000 and a 23-byte ACK line, the frame layer gets
      // the remaining 977 bytes. A failed send returns 0 and adds nothing.
      if (sent > 0 && n > sent && framer.tx_has_data()) {
        sent += (int32_t)framer.tx_get_bytes(static_cast<char *>(buffer) + sent, (uint32_t)(n - sent));
      }
      return sent;
    }
    case krel_rpc_base_nack_unsent:
      // Once the NACK is copied out the channel counts as failed, and get_failure_reason() begins
      // to give the stored reason.
      return send_line(reply_line, buffer, n, "nack send", krel_rpc_base_failed);
    default:
      return 0;
  }
}

int32_t krel_rpc_channel_base::tx_bytes_pending() {
  switch (state) {
    case krel_rpc_base_request_unsent:
      return request_line ? (int32_t)strlen(request_line) : 0;
    case krel_rpc_base_ack_unsent:
    case krel_rpc_base_nack_unsent:
      return reply_line ? (int32_t)strlen(reply_line) : 0;
    case krel_rpc_base_data:
      // In the data state the result is only a flag, while during the negotiation it is the length
      // of the waiting line; callers can rely on zero or non-zero alone.
      return framer.tx_has_data() ? 1 : 0;
    default:
      return 0;
  }
}

int krel_rpc_channel_base::tx_send_block(const krel_rpc::krel_proto_framer_frameinfo *header, const void *payload,
                                         int32_t length) {
  if (length < 0) return 0;
  return framer.tx_send_block(header, payload, (uint32_t)length);
}

// Returns how many bytes were consumed. While a line is awaited that is all n, even if the line
// turns out bad; the failure shows in state and in the failure text.
int32_t krel_rpc_channel_base::rx_store_bytes(const void *data, int32_t n) {
  if (n <= 0 || !data) return 0;
  switch (state) {
    case krel_rpc_base_data:
      return (int32_t)framer.rx_store_framed_bytes(data, (uint32_t)n);
    case krel_rpc_base_nack_unsent:
    case krel_rpc_base_failed:
    case krel_rpc_base_destroyed:
      return 0;
    // The client speaks first, so bytes that arrive before its REQUEST has left cannot be an
    // answer to it.
    case krel_rpc_base_request_unsent:
      set_failure("bad server protocol - got early bytes");
      state = krel_rpc_base_failed;
      return 0;
    case krel_rpc_base_awaiting_request:
    case krel_rpc_base_awaiting_ack:
      scan_line(static_cast<const unsigned char *>(data), n);
      return n;
    // A server whose ACK is still unsent lands here too: bytes arriving in a separate call before
    // the ACK is taken fail the channel.
    default:
      report("krel_rpc_channel_base::rx_store_bytes() should never be reached.");
      state = krel_rpc_base_failed;
      return 0;
  }
}

// Gathers the line across calls: without a newline the piece stays in line_buffer and the next
// call appends to it. A buffer that fills up with no newline in sight ends the negotiation, with a
// NACK from a server and silently from a client.
void krel_rpc_channel_base::scan_line(const unsigned char *data, int32_t n) {
  const unsigned char *newline = static_cast<const unsigned char *>(memchr(data, '\n', (size_t)n));
  const unsigned char *end = newline ? newline : data + n;
  for (const unsigned char *p = data; p < end && !line_buffer.is_full(); p++) line_buffer.append_char((char)*p);
  if (!newline) {
    if (!line_buffer.is_full()) return;
    if (state == krel_rpc_base_awaiting_request) {
      set_failure("bad client protocol - got lots of trash");
      send_nack("bad request");
    } else {
      set_failure("bad server protocol - got lots of trash");
      state = krel_rpc_base_failed;
    }
    return;
  }
  int32_t rest = (int32_t)(data + n - (newline + 1));
  // Bytes behind the newline are already framed data, since a server may send its ACK and first
  // frames together. If 33 bytes arrive and the ACK line takes 23 with its newline, rest is 10.
  // They are stored before the line is judged, and rx_get_frame() holds them back until state is
  // data.
  if (rest > 0) framer.rx_store_framed_bytes(newline + 1, (uint32_t)rest);
  if (state == krel_rpc_base_awaiting_request) {
    server_handle_request(line_buffer.text());
  } else {
    client_handle_ack(line_buffer.text());
  }
}

void krel_rpc_channel_base::server_handle_request(const char *line) {
  if (!word_equal(line, "REQUEST")) {
    set_failure("bad client protocol - no request found");
    send_nack("bad request");
    return;
  }
  krel_free_and_clear(&request_line);
  request_line = krel_strdup(line);
  const char *word = next_arg(line);
  if (!word) {
    set_failure("bad client protocol - no request args found");
    send_nack("bad request args");
    return;
  }
  bool authenticated = false;
  bool noauth = false;
  // Unknown names are skipped and repeated ones change nothing, so a client may list further
  // protocols as long as one known name is among them.
  for (; word; word = next_arg(word)) {
    if (word_equal(word, name_authenticated)) authenticated = true;
    if (word_equal(word, name_noauth)) noauth = true;
  }
  // A preference outside 1 to 3 uses the authenticated-only column. Example: a client offering
  // both gives row 2 + 1 = 3, and server preference 3 gives column 2, which selects no-auth; a
  // client offering only no-auth gives row 1, and preference 1 gives column 0, which refuses.
  int32_t column = preference >= 1 && preference <= 3 ? preference - 1 : 0;
  int32_t choice = choices[(authenticated ? 2 : 0) + (noauth ? 1 : 0)][column];
  if (!choice) {
    set_failure("bad client protocol - all request types invalid or unknown");
    send_nack("no valid protocols");
    return;
  }
  negotiated_protocol = choice;
  krel_free_and_clear(&reply_line);
  reply_line = joined_copy("ACK ", protocol_name(choice), "\n");
  state = krel_rpc_base_ack_unsent;
}

// Only prepares the line and the state; the next tx_get_bytes() sends it and then marks the
// channel failed.
void krel_rpc_channel_base::send_nack(const char *reason) {
  krel_free_and_clear(&reply_line);
  reply_line = joined_copy("NACK ", reason ? reason : "(null)", "\n");
  state = krel_rpc_base_nack_unsent;
}

// Every path ends in either data or failed, so a client judges exactly one line per negotiation.
void krel_rpc_channel_base::client_handle_ack(const char *line) {
  if (word_equal(line, "NACK")) {
    const char *reason = next_arg(line);
    if (reason) {
      krel_string_buffer text;
      text.append("server had no matching protocols: ");
      text.append(reason);
      set_failure(text.text());
    } else {
      set_failure("server had no matching protocols");
    }
    state = krel_rpc_base_failed;
    return;
  }
  if (word_equal(line, "ACK")) {
    krel_free_and_clear(&reply_line);
    reply_line = krel_strdup(line);
    const char *chosen = next_arg(line);
    if (!chosen) {
      set_failure("bad server ack - no args found");
      state = krel_rpc_base_failed;
      return;
    }
    // Only a protocol that the REQUEST offered: an ACK for another one would let the
    // peer choose to skip the authentication.
    const offer_row &offered = offer_for(preference);
    if (offered.authenticated && word_equal(chosen, name_authenticated)) {
      negotiated_protocol = krel_rpc_protocol_authenticated;
      state = krel_rpc_base_data;
    } else if (offered.noauth && word_equal(chosen, name_noauth)) {
      negotiated_protocol = krel_rpc_protocol_noauth;
      state = krel_rpc_base_data;
    } else {
      set_failure("bad server protocol - all request types invalid or unknown");
      state = krel_rpc_base_failed;
    }
    return;
  }
  if (word_equal(line, "REQUEST")) {
    set_failure("server sent us REQUEST instead of ack, perhaps not in server mode?");
  } else {
    set_failure("server sent us trash instead of ack");
  }
  state = krel_rpc_base_failed;
}

// The frame layer's room applies during the negotiation as well, because bytes read together with
// the line may go there.
int32_t krel_rpc_channel_base::rx_get_space() {
  if (state == krel_rpc_base_failed || state == krel_rpc_base_destroyed) return 0;
  return framer.rx_get_space();
}

int krel_rpc_channel_base::rx_get_frame(krel_rpc::krel_proto_framer_frameinfo **header, unsigned char **payload,
                                        uint32_t *length) {
  if (state != krel_rpc_base_data) return 0;
  return framer.rx_get_frame(header, payload, length);
}

int krel_rpc_channel_base::rx_get_block_available() {
  if (state != krel_rpc_base_data) return 0;
  return framer.rx_get_block_available();
}

const char *krel_rpc_channel_base::get_failure_reason() {
  // Giving the reason now could make the owner close the connection before the peer has been sent
  // the NACK.
  if (state == krel_rpc_base_nack_unsent) return nullptr;
  if (failure_text) return failure_text;
  return framer.get_failure_reason();
}

void krel_rpc_channel_base::set_failure(const char *text) {
  const char *reason = framer.get_failure_reason();
  if (!text && !reason) {
    report("krel_rpc_channel_base double null failure string?");
    state = krel_rpc_base_failed;
    return;
  }
  // The frame layer's own reason needs no copy, as get_failure_reason() falls back to it when
  // failure_text is null.
  if (!text) return;
  krel_string_buffer composed;
  composed.append(text);
  if (reason) {
    composed.append(" - ");
    composed.append(reason);
  }
  // The old text is freed only after the new one is composed, so text may point into failure_text
  // itself.
  krel_free_and_clear(&failure_text);
  failure_text = krel_strdup(composed.text());
}
