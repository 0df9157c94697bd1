#pragma once
// The client's own key, read and checked without holding the main loop. Opening the
// key set proves both primes of a 4096-bit key, which takes half a second and more on
// a busy machine: the load runs once on a thread of its own (the runtime's thread
// call), together with the first build of the verification key, and hands its key to
// the main thread once complete. The key is kept for the rest of the process; a load
// that failed is forgotten, so that the next wait reads the key set again.
//
// A connection that needs the key waits for it as for a name's look-up
// (net/dns_wait.h): each iteration of the main loop asks whether the load has ended
// and calls the waiter back once, with the key, or with the reason it could not be
// loaded, or with a reason when the bound ran out first. While any wait is under way
// the loop is not at rest (krel_main_loop_at_rest), so its host keeps the active pace.
// The bound counts on the monotonic clock from the wait's start. A cancelled wait
// leaves the load to end on its thread; nothing waits for that thread at the
// program's end.
//
// The key directory is read on the load's thread: the environment must not change
// while a load is under way. Main thread only, but for the load itself.

#include <cstdint>

class krk;
class krel_string_buffer;

// How long a wait for the key may take: the check costs seconds on a machine under
// heavy load, not tens of them.
constexpr int32_t krel_client_key_wait_seconds = 30;

// What the load's thread runs: the key, or null with the reason appended.
typedef krk *(*krel_client_key_import_fn)(krel_string_buffer *reason);
// The program's import: the key directory's client key (krel_client_key_load), then,
// when it loaded, the verification key's first build, so that neither holds a later
// pass of the loop.
krk *krel_client_key_import(krel_string_buffer *reason);
// Test seam: replaces the import that later loads run (null restores
// krel_client_key_import) -> the previous one.
krel_client_key_import_fn krel_client_key_set_import(krel_client_key_import_fn fn);

// Starts the load unless the key is held or a load is under way; the start may call
// this early, so that its first connection rarely waits.
void krel_client_key_load_start();
// The key when it is held (a load that has ended is taken in), else null. Never waits.
krk *krel_client_key_held();
// Test seam: drops the held key and forgets any load under way (its result is
// discarded on its thread), so that the next wait reads the key directory again.
void krel_client_key_forget();
// How many load threads have not yet ended (forgotten ones included); safe from any
// thread. Lets a test end only once no load can still call its import.
int32_t krel_client_key_loads_running();

// Called once from a main loop iteration: with the key, or with null and the reason
// it could not be loaded; ran_out is 1 when that reason is the wait's bound, which ran
// out while the load went on (the key may be good and the machine only busy).
typedef void (*krel_client_key_wait_fn)(void *user, krk *key, const char *reason, int ran_out);
class krel_client_key_wait;

// The key when it is held (no wait, no call back); else null with *wait set, a load
// started when none is under way: fn is called back from a later iteration (never from
// within this call) unless the wait is cancelled first.
krk *krel_client_key_wait_start(krel_client_key_wait_fn fn, void *user, krel_client_key_wait **wait);
// Ends a wait under way without its call back; null, or a wait already called back, is
// ignored.
void krel_client_key_wait_cancel(krel_client_key_wait *wait);

// The main loop's step: calls back every wait whose load ended or whose bound ran out
// -> how many were called back.
int32_t krel_client_key_waits_run();
// 1 while any wait is under way.
int krel_client_key_waits_pending();
