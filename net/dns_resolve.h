#pragma once
// Uncached name resolution: a host name (or a dotted-quad text) to one IPv4 address.
// The DNS cache resolves through here on its "dns lookup" threads, and the HTTP
// downloader calls it directly on its own thread; it touches no shared state but the
// resolver seam below, so any thread may call it.

#include <netinet/in.h>

// Resolves name -> 1 with address written (the whole record: family AF_INET, the
// IPv4 address, port 0), 0 on failure (address untouched; nothing is reported). A
// dotted quad is read in decimal without asking the resolver and stands as given,
// "0.0.0.0" too; any other name goes to the installed resolver, and an answer of
// 0.0.0.0 (the unspecified address, which DNS-level blockers give for a name they
// block, and which as a destination is this machine) counts as a name that does not
// resolve.
int krel_dns_resolve(const char *name, struct sockaddr_in *address);

// The name-to-address step behind krel_dns_resolve: 1 with address set, 0 when the
// name does not resolve. The default asks getaddrinfo for IPv4 and takes its first
// answer. Tests install their own to count look-ups and to script failures and slow
// answers without a network. krel_dns_set_resolver answers the previous resolver;
// null restores the default.
typedef int (*krel_dns_resolver_fn)(const char *name, struct in_addr *address);
krel_dns_resolver_fn krel_dns_set_resolver(krel_dns_resolver_fn fn);
