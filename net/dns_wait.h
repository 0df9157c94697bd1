#pragma once
// A name look-up that the main loop waits for without blocking. The name is resolved
// on the DNS cache's "dns lookup" thread (net/dns_cache.h); each iteration of the main
// loop asks the cache whether that resolution has ended, and calls the waiter back
// once: with the address, with a failure, or with a failure when the bound ran out
// first. A name server that never answers thus holds a waiter for its bound and the
// main loop not at all. The bound counts on the monotonic clock from the look-up's
// start, so a wall clock set back or forward neither shortens nor stretches it; an
// answer that came while the process was stopped is taken, even past the bound.
//
// While any wait is under way the loop is not at rest (krel_main_loop_at_rest), so
// its host keeps the active pace and sees the answer within one pass.
//
// The resolution itself is never cancelled: a cancelled or timed-out wait leaves it
// to end on its thread, where it still fills the cache, and nothing waits for it at
// the program's end. Main thread only.

#include <netinet/in.h>

#include <cstdint>

// How long a connection's look-up may take: glibc's default resolver, asking two
// name servers twice with 5 s each, has given its own answer by then.
constexpr int32_t krel_dns_wait_seconds = 20;

// Called once from a main loop iteration with the name that was looked up: result
// krel_dns_found with the address, else krel_dns_failed (the name did not resolve, or
// the bound ran out).
typedef void (*krel_dns_wait_fn)(void *user, const char *name, int result, const struct sockaddr_in *address);

class krel_dns_wait;

// Starts the look-up of name -> krel_dns_found with *address written when the answer is
// known at once (a dotted quad, a cached name: no wait, no call back), krel_dns_failed
// when the name cannot be looked up, or krel_dns_in_progress with *wait set: fn is
// called back later (never from within this call) unless the wait is cancelled first.
int krel_dns_wait_start(const char *name, int32_t bound_seconds, krel_dns_wait_fn fn, void *user,
                        struct sockaddr_in *address, krel_dns_wait **wait);
// Ends a wait under way without its call back; null, or a wait already called back, is
// ignored.
void krel_dns_wait_cancel(krel_dns_wait *wait);

// The main loop's step: calls back every wait whose resolution ended or whose bound
// ran out -> how many were called back.
int32_t krel_dns_waits_run();
// 1 while any wait is under way.
int krel_dns_waits_pending();
