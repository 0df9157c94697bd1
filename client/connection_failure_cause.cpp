/*
 * Turns the failure text of a connection attempt into one sentence for the player. The reason is
 * compared with a table of known beginnings, then searched for time-out words, and quoted whole if
 * neither fits. The chosen pieces are appended to the caller's buffer, and text taken from the
 * reason itself passes through the log's quoting first.
 */
#include "client/connection_failure_cause.h"

#include <cstring>

#include "runtime/log_quote.h"
#include "runtime/string_buffer.h"

namespace {

// How the text of a row continues: with the reason's rest (the verification's own
// words), with the endpoint, or with nothing.
enum class tail { none, rest, endpoint };

struct cause_row {
  // The reason begins with this text (matched exactly, case and all).
  const char *prefix;
  const char *before;
  tail then;
  const char *after;
};

// The first row whose prefix begins the reason wins.
const cause_row cause_rows[] = {
    {"ssl certificate refused, ", "Cause: the server's certificate is not trusted: ", tail::rest,
     ". The client trusts the system's authorities and the key directory's ca.pem."},
    {"Bad Server Public Key",
     "Cause: the server's key was refused: it is not signed by this client's verification key.", tail::none, ""},
    {"Invalid Login", "Cause: the server's key was refused: the server could not prove that the key is its own.",
     tail::none, ""},
    {"Client Credentials Rejected", "Cause: the server refused this client's key.", tail::none, ""},
    {"Invalid Client Credentials", "Cause: the server refused this client's key.", tail::none, ""},
    {"connection refused", "Cause: the connection was refused by ", tail::endpoint,
     " (no game server listens on that port)."},
    {"connection start timed out", "Cause: time-out: ", tail::endpoint, " did not answer."},
    {"ssl handshake timed out", "Cause: time-out: ", tail::endpoint, " did not complete the secure handshake."},
    {"unexpected ssl close", "Cause: ", tail::endpoint, " closed the connection during the secure handshake."},
    {"controlled close on connect", "Cause: ", tail::endpoint, " closed the connection during the secure handshake."},
};

bool begins_with(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The search is case-sensitive: "read timeout" counts, "Timeout" does not and ends up quoted.
bool mentions_timeout(const char *text) {
  return strstr(text, "timed out") != nullptr || strstr(text, "timeout") != nullptr;
}

void append_endpoint(const char *endpoint, krel_string_buffer *out) {
  out->append(endpoint && *endpoint ? endpoint : "the server");
}

// A bounded quote of the reason, as the log quotes server texts.
void append_quoted(const char *text, krel_string_buffer *out) {
  out->append(krel_log_quote(text).text);
}

void append_row(const cause_row &row, const char *reason, const char *endpoint, krel_string_buffer *out) {
  out->append(row.before);
  // The caller has matched the prefix, so the offset stays inside the reason. "ssl certificate
  // refused, self-signed certificate" leaves "self-signed certificate".
  if (row.then == tail::rest) append_quoted(reason + strlen(row.prefix), out);
  if (row.then == tail::endpoint) append_endpoint(endpoint, out);
  out->append(row.after);
}

}  // namespace

void krel_connection_failure_cause(const char *reason, const char *endpoint, krel_string_buffer *out) {
  if (!out) return;
  // The substitute matches no row and no time-out word, so a null or empty reason reaches the
  // quoting at the end.
  if (!reason || !*reason) reason = "no reason given";
  for (const cause_row &row : cause_rows) {
    if (!begins_with(reason, row.prefix)) continue;
    append_row(row, reason, endpoint, out);
    return;
  }
  // Asked only after the table, because rows such as "ssl handshake timed out" contain the same
  // words and say more precisely what failed.
  if (mentions_timeout(reason)) {
    out->append("Cause: time-out: ");
    append_endpoint(endpoint, out);
    out->append(" did not answer in time.");
    return;
  }
  out->append("Cause: ");
  append_quoted(reason, out);
  out->append(" (");
  append_endpoint(endpoint, out);
  out->append(").");
}
