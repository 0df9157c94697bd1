#pragma once
// The library's pseudo-random generator: lag-8 multiply-with-carry over eight 32-bit
// words, with a snapshot that lets a caller rewind it. Its sequences are fixed (the
// widgets and the automap replay them), so it is for patterns, jitter and games, not
// for secrets: salts, nonces and identifiers come from secure_random.h.
//
// One global instance, krel_global_random, seeded from the clock and /dev/urandom at
// start-up, serves the program through the free functions below. The main thread and
// worker threads draw from it, so every free function holds krel_global_random_lock
// for its draws; code that uses krel_global_random directly must hold it too. Other
// instances are unlocked and belong to one thread.
//
// The string-buffer forms on the global instance are members of krel_string_buffer
// (string_buffer.h); each draws all n values even when the buffer is full:
//   void append_random_hex(int n);     "0"-"9", "a"-"f" from krel_rnd(16)
//   void append_random_base32(int n);  "0"-"9", "a"-"v" from krel_rnd(32)
//   void append_random_base64(int n);  krel_base64_char(krel_rnd(64) - 1)
//   void append_random_alnum(int n);   "0"-"9", "a"-"z" from krel_rnd(36), except that
//                                      h, j and s become i, k and t, and a g right after
//                                      a g becomes l

#include <cstdint>
#include <initializer_list>
#include <mutex>

class krel_string_buffer;

class Random {
 public:
  // The default state: words from the LCG word * 1664525 + 1013904223 started at
  // 123456789, index 0, carry 362436; the snapshot equals the state.
  Random();
  // The default state with words from the LCG word * 69069 + 12345 instead.
  void reset_alternate();

  // Snapshot of state, index and carry, and the rewind to it.
  void save_seed();
  void restore_seed();

  // Stirs a value into all eight words, then runs eight steps.
  void mix(int value);
  // XORs a value into word 0 (whatever index is), then runs 17 steps.
  void stir(int value);
  // Default state, the values (or the text's bytes) mixed in, then a snapshot.
  void seed(int one);
  void seed(int one, int two);
  void seed(int one, int two, int three);
  void seed(const char *text);
  // Mixes in the clock and 32 bytes of /dev/urandom; takes no snapshot.
  void seed_from_entropy();
  // Default state, then seed_from_entropy.
  void reseed_from_entropy();

  // One step; returns the new state word.
  uint32_t step();
  uint32_t raw() { return step(); }
  // 1 to range; a range below 2 gives 1 without stepping. Ranges up to 10000 take
  // one step, larger ones two; 1 << 30 or more is reported (sanity) but served.
  int rnd(int range);
  // From the smaller to the larger bound, both included, over any span of ints.
  int rnd_range(int a, int b);
  // [0, 1) with 31 bits of resolution.
  double uniform();
  // Sum of count rolls of rnd(sides), saturated at INT_MAX; count outside 1 to 500
  // gives 0 without stepping.
  int dice(int count, int sides);
  // n characters "0"-"9", "a"-"v" drawn with rnd(32).
  void append_base32(krel_string_buffer *buffer, int n);

  int32_t index;  // state word of the next step, 0 to 7
  int32_t saved_index;
  uint32_t saved_state[8];
  uint32_t state[8];
  uint32_t saved_carry;
  uint32_t carry;

 private:
  void set_default(uint32_t multiplier, uint32_t increment);
  void seed_values(std::initializer_list<int> values);
  void store_step(uint64_t x);
  // 1 to range (at least 2, at most 2^32), as rnd draws it, without the report.
  int64_t draw(int64_t range);
};

extern Random krel_global_random;
extern std::mutex krel_global_random_lock;

// Free functions on krel_global_random; each holds krel_global_random_lock.
void krel_random_reset();  // the default state
uint32_t krel_random_raw();
double krel_random_uniform();
int krel_rnd(int range);  // a range below 1 counts as 1
int krel_rnd_range(int a, int b);
int krel_dice(int count, int sides);

// The alphanumeric character of a draw 1 to 36 that follows the character previous
// (0 for none): "0"-"9", then "a"-"z" with h, j and s moved on to i, k and t, and a g
// after a g turned into l.
char krel_random_alnum_char(int draw, char previous);
