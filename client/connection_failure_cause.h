#pragma once
// Why a connection attempt failed, in one line for the player. The status lines of a
// failed attempt ("Unable to connect to remote server." ...) are the same for every
// cause; this line names the cause the client knows: a certificate it does not trust
// (with the verification's own reason), a server key it refused, a refused connection,
// a time-out. A reason it has no words for is quoted as the socket gave it.
//
// reason: the failure text of the socket layers ("connection refused", "ssl certificate
// refused, self-signed certificate", "Bad Server Public Key - ..."); endpoint: the
// address and port tried ("127.0.0.1:3103"), or null or empty when none was reached.

class krel_string_buffer;

// Appends the line (no line end) to out.
void krel_connection_failure_cause(const char *reason, const char *endpoint, krel_string_buffer *out);
