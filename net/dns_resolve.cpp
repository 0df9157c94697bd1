#include "net/dns_resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

#include "net/dotted_quad.h"
#include "runtime/report.h"

namespace {

int resolve_with_getaddrinfo(const char *name, struct in_addr *address) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  struct addrinfo *answers = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &answers) != 0) return 0;
  int found = 0;
  if (answers != nullptr && answers->ai_family == AF_INET && answers->ai_addr != nullptr &&
      answers->ai_addrlen >= sizeof(struct sockaddr_in)) {
    struct sockaddr_in first;
    std::memcpy(&first, answers->ai_addr, sizeof first);
    *address = first.sin_addr;
    found = 1;
  }
  freeaddrinfo(answers);
  return found;
}

// Read by every thread that resolves; replaced by tests only.
std::atomic<krel_dns_resolver_fn> resolver{resolve_with_getaddrinfo};

void write_address(struct sockaddr_in *address, struct in_addr ipv4) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_addr = ipv4;
}

}  // namespace

int krel_dns_resolve(const char *name, struct sockaddr_in *address) {
  if (name == nullptr || address == nullptr) {
    notify_hook("Error in krel_dns_resolve(), NULL argument.", krel_log_sanity, krel_fac_socket);
    return 0;
  }
  struct in_addr ipv4;
  if (!krel_parse_dotted_quad(name, &ipv4)) {
    if (!resolver.load()(name, &ipv4)) return 0;
    // Blockers of names answer the unspecified address for a name they block; as a
    // destination it is this machine, so it is no answer.
    if (ipv4.s_addr == htonl(INADDR_ANY)) return 0;
  }
  write_address(address, ipv4);
  return 1;
}

krel_dns_resolver_fn krel_dns_set_resolver(krel_dns_resolver_fn fn) {
  return resolver.exchange(fn != nullptr ? fn : resolve_with_getaddrinfo);
}
