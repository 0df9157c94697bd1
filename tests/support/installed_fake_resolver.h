#pragma once
// A fake_resolver that answers in place of the system's resolver for as long as it
// lives: installed when made, and the resolver it replaced is back when it goes, also
// when a test leaves early. For tests of the code above the DNS cache (the downloader,
// the updater) that need a name to fail or to resolve to the loopback.

#include "net/dns_resolve.h"
#include "support/fake_resolver.h"

class installed_fake_resolver : public fake_resolver {
 public:
  installed_fake_resolver() : previous(krel_dns_set_resolver(fake_resolver::resolve)) {}
  ~installed_fake_resolver() { krel_dns_set_resolver(previous); }

 private:
  krel_dns_resolver_fn previous;
};
