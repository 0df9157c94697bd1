// The client side of the signature handshake, after the ACK: it takes authentication
// and data frames that a server might send. The input does not spell the frames byte
// by byte; it picks, frame by frame, what a hostile server could put together: nonces
// of any length, the honest server key, a key nobody vouched for or a made-up text,
// the right signature over the client's nonce or a wrong one, verdicts, raw payloads,
// foreign type names and owners, data frames out of turn, stray bytes between frames.
// The harness frames them properly, so the search reaches the handshake's own logic,
// and delivers the stream in pieces of a size the input picks.
//
// What must hold: the client is authenticated only after the honest server key and
// its signature over the client's own nonce arrived; no data frame comes out before it
// is authenticated; a failed client has a reason and delivers nothing; the status
// callback reports success at most once.
//
// Keys: a verification key, a server key it signed and a client key it signed, and a
// rogue key it did not sign, made once per process (no key material is stored).

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "krel_rpc/krel_rpc_channel_auth.pb.h"
#include "krel_rpc/proto_framer.h"
#include "krel_rpc/rpc_channel_authenticated.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "tests/support/made_rpc_keys.h"

namespace {

using krel_rpc::krel_proto_framer_frameinfo;
using krel_rpc::krel_rpc_channel_auth;

constexpr char auth_type[] = "krel_rpc.krel_rpc_channel_auth";

std::string signature(krk *key, const std::string &text) {
  krel_string_buffer out;
  key->ss(&out, text.c_str());
  return out.text();
}

struct key_set {
  key_set() {
    verifier = made_key("fuzz_verification", 2048);
    server = made_key("fuzz_server", 2048);
    client = made_key("fuzz_client", 2048);
    rogue = made_key("fuzz_rogue", 2048);
    vouch(verifier, server);
    vouch(verifier, client);
    install_verification_key(verifier, "fuzz pass");
    if (!krel_builtin_check_public_signature(server)) abort();
    server_text = public_key_text(server);
    rogue_text = public_key_text(rogue);
  }
  krk *verifier;
  krk *server;
  krk *client;
  krk *rogue;
  std::string server_text;
  std::string rogue_text;
};

const key_set &keys() {
  static const key_set *set = new key_set;
  return *set;
}

struct outcome {
  int successes = 0;
  int failures = 0;
  static void record(krel_rpc_channel_authenticated *, void *owner, const char *failure) {
    outcome *seen = static_cast<outcome *>(owner);
    if (failure) {
      seen->failures++;
    } else {
      seen->successes++;
    }
  }
};

// The client's nonce, from its CLIENT_NONCE frame.
std::string client_nonce_of(const std::string &sent) {
  krel_proto_framer framer;
  framer.rx_store_framed_bytes(sent.data(), (uint32_t)sent.size());
  krel_proto_framer_frameinfo *header = nullptr;
  unsigned char *payload = nullptr;
  uint32_t length = 0;
  if (!framer.rx_get_frame(&header, &payload, &length)) abort();
  krel_rpc_channel_auth message;
  if (!message.ParseFromArray(payload, (int)length)) abort();
  delete header;
  free(payload);
  return message.client_nonce();
}

// Composes the server's frames into a byte stream, noting whether the honest proof
// (the vouched key with its signature over the client's nonce) was among them.
class server_script {
 public:
  explicit server_script(const std::string &client_nonce) : nonce(client_nonce) {}

  void add(fuzz_input &in) {
    switch (in.take_int(0, 5)) {
      case 0:
        frame(auth_type, krel_rpc::OWNER_AUTH, composed(in).SerializeAsString());
        break;
      case 1:
        frame(auth_type, krel_rpc::OWNER_AUTH, in.take_text(9000));
        break;
      case 2: {
        std::string type = in.take_text(64);
        frame(type, krel_rpc::OWNER_AUTH, composed(in).SerializeAsString());
        break;
      }
      case 3: {
        std::string service = in.take_text(32);
        frame("krel_client_rpc.text_block", krel_rpc::OWNER_NONE, in.take_text(256), service);
        break;
      }
      case 4: {
        int owner = in.take_int(0, 255);
        frame(auth_type, owner, composed(in).SerializeAsString());
        break;
      }
      default:
        stream += in.take_text(64);
        break;
    }
  }

  std::string stream;
  bool proof_sent = false;

 private:
  krel_rpc_channel_auth composed(fuzz_input &in) {
    krel_rpc_channel_auth message;
    message.set_message_type((krel_rpc::auth_message_type)in.take_int(0, 6));
    std::string nonce_text = in.take_text(64);
    switch (in.take_int(0, 2)) {
      case 0:
        nonce_text.resize(16, 'a');
        break;
      case 1:
        break;
      default:
        nonce_text.clear();
        break;
    }
    message.set_server_nonce(nonce_text);
    message.set_client_nonce(nonce_text);
    int key_choice = in.take_int(0, 3);
    switch (key_choice) {
      case 0:
        message.set_server_public_key(keys().server_text);
        break;
      case 1:
        message.set_server_public_key(keys().rogue_text);
        break;
      case 2:
        message.set_server_public_key(in.take_text(4096));
        break;
      default:
        break;
    }
    int hash_choice = in.take_int(0, 3);
    switch (hash_choice) {
      case 0:
        message.set_server_hash(signature(keys().server, nonce));
        break;
      case 1:
        message.set_server_hash(in.take_text(1024));
        break;
      case 2:
        message.set_server_hash(signature(keys().server, in.take_text(64)));
        break;
      default:
        message.set_server_hash(signature(keys().rogue, nonce));
        break;
    }
    message.set_connect_status((krel_rpc::auth_connect_status)in.take_int(0, 3));
    if (key_choice == 0 && hash_choice == 0 && text_length(nonce_text) >= 16) proof_sent = true;
    return message;
  }

  static size_t text_length(const std::string &text) { return strnlen(text.c_str(), text.size()); }

  void frame(const std::string &type, int owner, const std::string &payload, const std::string &service = "") {
    krel_proto_framer_frameinfo header;
    header.set_proto_name(type);
    header.set_rpc_service_name(service);
    header.set_owner((krel_rpc::frame_owner)owner);
    krel_proto_framer framer;
    if (!framer.tx_send_block(&header, payload.data(), (uint32_t)payload.size())) return;
    char bytes[4096];
    for (uint32_t n; (n = framer.tx_get_bytes(bytes, sizeof bytes)) > 0;) stream.append(bytes, n);
  }

  std::string nonce;
};

void check(krel_rpc_channel_authenticated &client, const outcome &seen, bool proof_sent) {
  fuzz_check(seen.successes <= 1);
  if (client.state == krel_rpc_auth_authenticated) fuzz_check(proof_sent && seen.successes == 1);
  if (client.failure_text) fuzz_check(client.state == krel_rpc_auth_failed);
  fuzz_check(!client.get_peer_key_name() || strlen(client.get_peer_key_name()) < 8192);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  const key_set &set = keys();
  fuzz_input in(data, size);
  size_t piece = in.take_byte();

  krel_rpc_channel_authenticated client(set.client, krel_rpc_role_client);
  outcome seen;
  client.set_status_callback(outcome::record, &seen);
  char bytes[31996];
  int32_t n = client.tx_get_bytes(bytes, sizeof bytes);
  fuzz_check(n == 27);
  const char ack[] = "ACK krel_proto_rpc_1.0\n";
  client.rx_store_bytes(ack, sizeof ack - 1);
  n = client.tx_get_bytes(bytes, sizeof bytes);
  fuzz_check(n > 0);
  server_script server(client_nonce_of(std::string(bytes, n)));

  for (int frames = 0; frames < 8 && !in.empty(); frames++) server.add(in);

  // Pieces: the proof counts only once all of it has been delivered, so the check is
  // made against whether it was in the stream at all.
  const std::string &stream = server.stream;
  for (size_t at = 0; at < stream.size();) {
    size_t count = piece ? std::min(piece, stream.size() - at) : stream.size() - at;
    client.rx_store_bytes(stream.data() + at, (int32_t)count);
    at += count;
    krel_proto_framer_frameinfo *header = nullptr;
    unsigned char *payload = nullptr;
    uint32_t length = 0;
    while (client.rx_get_frame(&header, &payload, &length)) {
      fuzz_check(client.state == krel_rpc_auth_authenticated);
      fuzz_check(header->owner() != krel_rpc::OWNER_AUTH);
      delete header;
      free(payload);
    }
    while (client.tx_get_bytes(bytes, sizeof bytes) > 0) {
    }
    check(client, seen, server.proof_sent);
  }
  if (client.get_failure_reason()) fuzz_check(client.state == krel_rpc_auth_failed && seen.failures >= 1);
  check(client, seen, server.proof_sent);
  return 0;
}
