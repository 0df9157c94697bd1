/*
 * Runs the handshake as a state machine on top of base and lets data frames through only in the
 * authenticated state. Received bytes go through rx_store_bytes to rx_get_block_available, which
 * passes OWNER_AUTH frames to handle_auth_packet; the dispatch table there picks the handler for
 * the message type and checks the state. Handlers answer through send_oob_auth_proto, which writes
 * to base directly, and end in notify_status or general_auth_failure. A failure wipes the nonce
 * and the peer key and keeps its text until reset. One data frame at a time is held for
 * rx_get_frame.
 */
#include "krel_rpc/rpc_channel_authenticated.h"

#include <cstring>

#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_channel_auth.pb.h"
#include "runtime/log_quote.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/secure_random.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"

namespace {

// Compared exactly with the name in a received header. It has to equal what GetTypeName returns
// for the message, since that is what send_oob_auth_proto puts in the header.
constexpr char auth_type_name[] = "krel_rpc.krel_rpc_channel_auth";

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_rpc_auth_channel);
}

// Length of a received text as far as it is a C text: what would be signed or checked.
size_t text_length(const std::string &text) {
  // Counts up to the first zero byte: a 20-byte nonce with a zero at index 10 counts as 10
  // characters and is refused, because the signing calls would see only those 10.
  return strnlen(text.c_str(), text.size());
}

}  // namespace

// Which message each state waits for, and what a message in any other state says.
struct krel_rpc_channel_authenticated::dispatch_row {
  int32_t message_type;
  int32_t required_state;  // -1: any state
  void (krel_rpc_channel_authenticated::*handler)(const krel_rpc::krel_rpc_channel_auth &);
  const char *wrong_state_report;
};

// A row with required_state -1 is never compared with the state, so its report text may be null.
const krel_rpc_channel_authenticated::dispatch_row krel_rpc_channel_authenticated::dispatch[] = {
    {krel_rpc::CLIENT_NONCE, krel_rpc_auth_server_nonce_wait,
     &krel_rpc_channel_authenticated::server_handle_client_nonce,
     "Error in krel_rpc_channel_authenticated::handle_auth_packet(), not in cnonce wait state."},
    {krel_rpc::SERVER_NONCE_HASH, krel_rpc_auth_client_snonce_wait,
     &krel_rpc_channel_authenticated::client_handle_server_nonce,
     "Error in krel_rpc_channel_authenticated::handle_auth_packet(), not in snonce wait state."},
    {krel_rpc::CLIENT_HASH, krel_rpc_auth_server_hash_wait, &krel_rpc_channel_authenticated::try_finish_3way_handshake,
     "Error in krel_rpc_channel_authenticated::handle_auth_packet(), not in hash wait state."},
    {krel_rpc::SERVER_RESPONSE, krel_rpc_auth_client_verdict_wait,
     &krel_rpc_channel_authenticated::client_handle_auth_failure,
     "Error in krel_rpc_channel_authenticated::handle_auth_packet(), not in verdict wait state."},
    {krel_rpc::MESSAGE_TYPE_ABORT, -1, &krel_rpc_channel_authenticated::handle_abort, nullptr},
};

krel_rpc_channel_authenticated::krel_rpc_channel_authenticated(krk *own_key_, int32_t role_)
    : role(role_),
      state(krel_rpc_auth_unset),
      failure_text(nullptr),
      base(role_),
      held_header(nullptr),
      held_payload(nullptr),
      held_length(0),
      status_callback(nullptr),
      callback_owner(nullptr),
      peer_key(nullptr),
      own_key(own_key_) {
  // reset deletes and frees the pointer members, so they must be null by now. It also needs
  // own_key and role, as a client queues its first message there. No callback is set yet, so a
  // failure at this point calls nobody and has to be read through get_failure_reason.
  nonce[0] = 0;
  reset();
}

krel_rpc_channel_authenticated::~krel_rpc_channel_authenticated() {
  krel_free_and_clear(&failure_text);
  // The own key belongs to the caller and is only forgotten here, while the peer key was created
  // by accept_peer_key and is deleted.
  own_key = nullptr;
  delete peer_key;
  peer_key = nullptr;
  state = krel_rpc_auth_unset;
  release_held_frame();
}

void krel_rpc_channel_authenticated::reset() {
  // Everything old is cleared before the role is looked at, because client_send_nonce queues into
  // base and may set a new nonce, state and failure text that must survive this call.
  base.reset();
  memset(nonce, 0, sizeof nonce);
  delete peer_key;
  peer_key = nullptr;
  krel_free_and_clear(&failure_text);
  release_held_frame();
  if (role == krel_rpc_role_client) {
    client_send_nonce();
  } else if (role == krel_rpc_role_server) {
    state = krel_rpc_auth_server_nonce_wait;
  } else {
    report("krel_rpc_channel_authenticated created with bogus server/client flag.", krel_log_sanity);
    state = krel_rpc_auth_failed;
  }
}

void krel_rpc_channel_authenticated::set_status_callback(krel_rpc_auth_status_callback function, void *owner) {
  status_callback = function;
  callback_owner = owner;
}

bool krel_rpc_channel_authenticated::make_nonce() {
  krel_string_buffer text;
  // The exact length is checked because the copy below takes nonce_length + 1 bytes, 16 characters
  // and the closing zero, which just fills the nonce field.
  if (!krel_secure_random_base32(&text, nonce_length) || text.length != nonce_length) return false;
  memcpy(nonce, text.text(), nonce_length + 1);
  text.clear_and_zero();
  return true;
}

bool krel_rpc_channel_authenticated::sign(krel_string_buffer *signature, const char *text) {
  // A signature that filled its buffer may have been cut short, so it counts as a failure to sign.
  return own_key && own_key->ss(signature, text) && !signature->is_full();
}

void krel_rpc_channel_authenticated::client_send_nonce() {
  if (base.preference == krel_rpc_prefer_noauth_only) {
    // No message is sent in this state. The channel leaves it when rx_get_block_available sees
    // that base has reached its data state with the no-auth protocol.
    state = krel_rpc_auth_client_noauth_wait;
    return;
  }
  state = krel_rpc_auth_client_snonce_wait;
  if (!own_key) {
    report("Error in krel_rpc_channel_authenticated::client_send_nonce(), no key of our own to present.",
           krel_log_sanity);
    general_auth_failure("Internal Error");
    return;
  }
  krel_string_buffer key_text;
  if (!make_nonce() || !own_key->epkt(&key_text)) {
    general_auth_failure("Internal Error");
    return;
  }
  krel_rpc::krel_rpc_channel_auth message;
  message.set_message_type(krel_rpc::CLIENT_NONCE);
  message.set_client_nonce(nonce);
  message.set_client_public_key(key_text.text());
  send_oob_auth_proto(message);
}

bool krel_rpc_channel_authenticated::accept_peer_key(const std::string &text) {
  if (text_length(text) == 0) return false;
  // A key that fails to load or has no valid signature stays in peer_key when this returns false.
  // The callers then go to general_auth_failure, which deletes it.
  delete peer_key;
  peer_key = new krk(nullptr);
  return peer_key->ipkt(text.c_str()) && krel_builtin_check_public_signature(peer_key);
}

void krel_rpc_channel_authenticated::server_handle_client_nonce(const krel_rpc::krel_rpc_channel_auth &message) {
  if (text_length(message.client_nonce()) < nonce_length) {
    general_auth_failure("Bad Client Nonce");
    return;
  }
  if (!accept_peer_key(message.client_public_key())) {
    general_auth_failure("Bad Client Public Key");
    return;
  }
  krel_string_buffer signature;
  krel_string_buffer key_text;
  // The terms run in order and stop at the first failure. sign also refuses a null own key, which
  // is why own_key can be used in the last term. The nonce made here is the one
  // try_finish_3way_handshake checks the client's signature against.
  if (!sign(&signature, message.client_nonce().c_str()) || !make_nonce() || !own_key->epkt(&key_text)) {
    general_auth_failure("Internal Error");
    return;
  }
  krel_rpc::krel_rpc_channel_auth reply;
  reply.set_message_type(krel_rpc::SERVER_NONCE_HASH);
  reply.set_server_hash(signature.text());
  reply.set_server_nonce(nonce);
  reply.set_server_public_key(key_text.text());
  send_oob_auth_proto(reply);
  state = krel_rpc_auth_server_hash_wait;
}

void krel_rpc_channel_authenticated::client_handle_server_nonce(const krel_rpc::krel_rpc_channel_auth &message) {
  if (text_length(message.server_nonce()) < nonce_length) {
    general_auth_failure("Bad Server Nonce");
    return;
  }
  if (!accept_peer_key(message.server_public_key())) {
    general_auth_failure("Bad Server Public Key");
    return;
  }
  // The peer's key is known to be signed by now; this checks that the peer also holds the matching
  // private key, by its signature over the nonce this client sent. The abort tells the server,
  // which fails with "Peer Requested Close".
  if (!peer_key->vss(nonce, message.server_hash().c_str())) {
    krel_rpc::krel_rpc_channel_auth abort;
    abort.set_message_type(krel_rpc::MESSAGE_TYPE_ABORT);
    send_oob_auth_proto(abort);
    general_auth_failure("Invalid Login");
    return;
  }
  krel_string_buffer signature;
  if (!sign(&signature, message.server_nonce().c_str())) {
    general_auth_failure("Internal Error");
    return;
  }
  krel_rpc::krel_rpc_channel_auth reply;
  reply.set_message_type(krel_rpc::CLIENT_HASH);
  reply.set_client_hash(signature.text());
  send_oob_auth_proto(reply);
  state = krel_rpc_auth_client_verdict_wait;
}

void krel_rpc_channel_authenticated::try_finish_3way_handshake(const krel_rpc::krel_rpc_channel_auth &message) {
  krel_rpc::krel_rpc_channel_auth verdict;
  verdict.set_message_type(krel_rpc::SERVER_RESPONSE);
  // An empty nonce or a missing peer key means there is nothing to check against, and the client
  // is turned down like one with a bad signature.
  if (peer_key && nonce[0] && peer_key->vss(nonce, message.client_hash().c_str())) {
    verdict.set_connect_status(krel_rpc::CONNECT_SUCCESS);
    // The verdict must be queued before the state changes and the callback runs. The callback may
    // send data at once, and a data frame ahead of the verdict would reach a client that is still
    // waiting and fail there with "Protocol Error".
    send_oob_auth_proto(verdict);
    state = krel_rpc_auth_authenticated;
    notify_status();
    return;
  }
  report("Error in krel_rpc_channel_authenticated::try_finish_3way_handshake(), bad hash compare.", krel_log_perr);
  general_auth_failure("Invalid Client Credentials");
  verdict.set_connect_status(krel_rpc::CONNECT_FAIL);
  // The verdict can still be queued after the failure, since send_oob_auth_proto does not look at
  // the state.
  send_oob_auth_proto(verdict);
}

void krel_rpc_channel_authenticated::client_handle_auth_failure(const krel_rpc::krel_rpc_channel_auth &message) {
  // Any status other than CONNECT_SUCCESS is taken as a rejection.
  if (message.connect_status() == krel_rpc::CONNECT_SUCCESS) {
    state = krel_rpc_auth_authenticated;
    notify_status();
    return;
  }
  report("krel_rpc_channel_authenticated::client_handle_auth_failure(), server rejected us.", krel_log_perr);
  general_auth_failure("Client Credentials Rejected");
}

void krel_rpc_channel_authenticated::handle_abort(const krel_rpc::krel_rpc_channel_auth &) {
  general_auth_failure("Peer Requested Close");
}

void krel_rpc_channel_authenticated::handle_auth_packet(const krel_rpc::krel_proto_framer_frameinfo &header,
                                                        const unsigned char *payload, uint32_t length) {
  const std::string &type = header.proto_name();
  if (type != auth_type_name) {
    krel_string_buffer text;
    text.append("Error in krel_rpc_channel_authenticated::handle_auth_packet(), expected proto type ");
    text.append(auth_type_name);
    text.append(", got type ");
    // The type name comes from the peer, so it is quoted before it goes into the log.
    text.append(krel_log_quote(type.data(), type.size()).text);
    text.append(".");
    report(text.text(), krel_log_perr);
    general_auth_failure("Protocol Error");
    return;
  }
  // The sender never writes more than max_auth_message bytes; a larger payload is
  // refused before the parser sizes anything by it.
  krel_rpc::krel_rpc_channel_auth message;
  if (length > (uint32_t)max_auth_message || !message.ParseFromArray(payload, (int)length) ||
      message.message_type() < krel_rpc::CLIENT_NONCE || message.message_type() > krel_rpc::MESSAGE_TYPE_ABORT) {
    report("Error in krel_rpc_channel_authenticated::handle_auth_packet(), parse failed.", krel_log_perr);
    general_auth_failure("Protocol Error");
    return;
  }
  for (const dispatch_row &row : dispatch) {
    if (row.message_type != message.message_type()) continue;
    // A message that comes out of turn ends the connection. A server in state 4, waiting for
    // CLIENT_HASH, that gets a second CLIENT_NONCE finds 2 required and fails, so nonce and peer
    // key cannot be replaced halfway. This also holds after authentication.
    if (row.required_state >= 0 && row.required_state != state) {
      report(row.wrong_state_report, krel_log_perr);
      general_auth_failure("Protocol Error");
      return;
    }
    (this->*row.handler)(message);
    return;
  }
}

int krel_rpc_channel_authenticated::send_oob_auth_proto(const krel_rpc::krel_rpc_channel_auth &message) {
  size_t size = message.ByteSizeLong();
  // Must come before the serialising, as the buffer below has exactly max_auth_message bytes.
  if (size > (size_t)max_auth_message) {
    krel_string_buffer text;
    text.append("Error in krel_rpc_channel_authenticated::send_oob_auth_proto(), proto frame size ");
    text.append_int(size > 0x7fffffff ? 0x7fffffff : (int32_t)size);
    text.append(" is too large.");
    report(text.text(), krel_log_sanity);
    state = krel_rpc_auth_failed;
    return 0;
  }
  unsigned char bytes[max_auth_message];
  if (!message.SerializeToArray(bytes, (int)size)) {
    report("Error in krel_rpc_channel_authenticated::send_oob_auth_proto(), proto serialize failed?", krel_log_sanity);
    return 0;
  }
  krel_rpc::krel_proto_framer_frameinfo header;
  header.set_owner(krel_rpc::OWNER_AUTH);
  header.set_proto_name(message.GetTypeName());
  // Goes to base and not through tx_send_block, which refuses frames before authentication and
  // those marked OWNER_AUTH.
  return base.tx_send_block(&header, bytes, (int32_t)size);
}

int32_t krel_rpc_channel_authenticated::rx_store_bytes(const void *data, int32_t n) {
  int32_t stored = base.rx_store_bytes(data, n);
  // Until authentication nobody above needs to ask for frames, so the handshake is driven from
  // here. Afterwards frames stay in base until the caller asks for them.
  if (state != krel_rpc_auth_authenticated) rx_get_block_available();
  return stored;
}

int krel_rpc_channel_authenticated::rx_get_block_available() {
  if (failure_text) return 0;
  // The negotiation below has settled on the no-auth protocol, so the channel counts as
  // authenticated without a handshake. This call still returns 0; a data frame that is already
  // waiting comes with the next call.
  if (state != krel_rpc_auth_authenticated && base.state == krel_rpc_base_data && !base.is_authenticated_protocol()) {
    state = krel_rpc_auth_authenticated;
    notify_status();
    return 0;
  }
  if (held_header) return 1;
  // An authentication frame is owned here while it is handled, not held: the status
  // callback that a handler may call can ask for frames, and must not be handed it.
  krel_rpc::krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  // One read may bring several frames. When SERVER_RESPONSE and a data frame arrive together, the
  // first pass handles the verdict and sets the state to authenticated, and the second pass holds
  // the data frame and returns 1.
  while (base.rx_get_frame(&header, &payload, &length)) {
    if (header->owner() == krel_rpc::OWNER_AUTH) {
      handle_auth_packet(*header, payload, length);
      delete header;
      free(payload);
      // Checked after the frame is freed, so a handler that failed leaks nothing and no later
      // frame is looked at.
      if (failure_text) return 0;
      // The callback may have looked for frames itself and left one held.
      if (held_header) return 1;
      continue;
    }
    // The frame is held before the state is checked, so that release_held_frame can free it if it
    // came too early.
    held_header = header;
    held_payload = payload;
    held_length = length;
    if (state == krel_rpc_auth_authenticated) return 1;
    release_held_frame();
    report("Error in krel_rpc_channel_authenticated::rx_get_block_available(), got data frame in non-data mode?",
           krel_log_perr);
    general_auth_failure("Protocol Error");
    return 0;
  }
  return 0;
}

int krel_rpc_channel_authenticated::rx_get_frame(krel_rpc::krel_proto_framer_frameinfo **header,
                                                 unsigned char **payload, uint32_t *length) {
  if (!header || !payload || !length) {
    report("Error in krel_rpc_channel_authenticated::rx_get_frame(), NULL pointer passed in.", krel_log_sanity);
    return 0;
  }
  if (!rx_get_block_available()) return 0;
  *header = held_header;
  *payload = held_payload;
  *length = held_length;
  // The frame is the caller's now. Clearing the fields keeps release_held_frame from freeing it
  // again and lets the next frame be taken.
  held_header = nullptr;
  held_payload = nullptr;
  held_length = 0;
  return 1;
}

int krel_rpc_channel_authenticated::tx_send_block(const krel_rpc::krel_proto_framer_frameinfo *header,
                                                  const void *payload, int32_t length) {
  if (state != krel_rpc_auth_authenticated || !header) return 0;
  if (header->owner() == krel_rpc::OWNER_AUTH) {
    report("krel_rpc_channel_authenticated upper layer attempted to send frame owned by us", krel_log_sanity);
    // Leaving the authenticated state means that later data frames are refused too, until reset.
    state = krel_rpc_auth_failed;
    return 0;
  }
  return base.tx_send_block(header, payload, length);
}

const char *krel_rpc_channel_authenticated::get_failure_reason() {
  if (failure_text) return failure_text;
  // Asking for the reason can change the channel: a failure found in base is adopted here, which
  // sets the state to failed and calls the status callback before the text is returned.
  if (base.get_failure_reason()) {
    general_auth_failure(nullptr);
    return failure_text;
  }
  return nullptr;
}

const char *krel_rpc_channel_authenticated::get_own_key_name() const {
  return own_key ? own_key->name : nullptr;
}

const char *krel_rpc_channel_authenticated::get_peer_key_name() const {
  return peer_key ? peer_key->name : nullptr;
}

void krel_rpc_channel_authenticated::general_auth_failure(const char *text) {
  memset(nonce, 0, sizeof nonce);
  delete peer_key;
  peer_key = nullptr;
  state = krel_rpc_auth_failed;
  // The first text is kept and the new one only logged, but the callback runs again and gets the
  // first text once more.
  if (failure_text) {
    krel_string_buffer message;
    message.append("krel_rpc_channel_authenticated::general_auth_failure(), already got failure reason '");
    message.append(krel_log_quote(failure_text).text);
    message.append("', new fail string '");
    message.append(krel_log_quote(text).text);
    message.append("'.");
    report(message.text(), krel_log_sanity);
    notify_status();
    return;
  }
  const char *reason = base.get_failure_reason();
  // Text and lower reason are joined: "Bad Client Nonce" with a reason "x" in base becomes "Bad
  // Client Nonce - x". The callers that pass null do so after seeing a reason in base, which then
  // stands alone.
  krel_string_buffer composed;
  if (text) composed.append(text);
  if (text && reason) composed.append(" - ");
  if (reason) composed.append(reason);
  if (!text && !reason) {
    report("krel_rpc_channel_authenticated double null failure string?", krel_log_sanity);
    composed.append("internal failure - double null(?)");
  }
  // Must be set before notify_status, which would otherwise find a reason in base with no text
  // here and call this function again.
  failure_text = krel_strdup(composed.text());
  notify_status();
}

void krel_rpc_channel_authenticated::notify_status() {
  if (!status_callback) return;
  // Keeps a success from being announced over a failed base. general_auth_failure records the
  // reason and calls back into this function, which then delivers the text, so the outer call
  // returns without a second callback.
  if (!failure_text && base.get_failure_reason()) {
    general_auth_failure(nullptr);
    return;
  }
  status_callback(this, callback_owner, failure_text);
}

void krel_rpc_channel_authenticated::release_held_frame() {
  // Clearing each pointer lets this run with nothing held, and again from the destructor after
  // reset.
  delete held_header;
  held_header = nullptr;
  free(held_payload);
  held_payload = nullptr;
  held_length = 0;
}
