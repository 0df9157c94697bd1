/*
 * Produces random numbers from eight 32-bit words and a carry, advanced by one multiply-with-carry
 * step at a time. Seeding works on that state through mix and store_step; draw turns steps into a
 * number from 1 to range, on which rnd, rnd_range and dice build. Random itself takes no lock. The
 * free functions that use krel_global_random hold its lock for the whole call, as do the
 * krel_string_buffer methods; the mutex is not recursive, so under it they call the instance
 * directly, not one another.
 */
#include "runtime/random.h"

#include <cstdio>

#include "runtime/base64.h"
#include "runtime/clock.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

constexpr uint32_t step_multiplier = 809430660;
constexpr uint32_t default_first_word = 123456789;
constexpr uint32_t default_carry = 362436;
constexpr uint32_t text_seed_final_mix = 78895291;

const char base32_digits[] = "0123456789abcdefghijklmnopqrstuv";
const char hex_digits[] = "0123456789abcdef";

// The clock and /dev/urandom are mixed in byte by byte, each byte as a signed value.
void mix_bytes(Random *random, const unsigned char *bytes, int count) {
  for (int i = 0; i < count; i++) random->mix((int)(signed char)bytes[i]);
}

}  // namespace

// Must stay above global_seeded: within a file, static objects are initialised in order of
// definition, and the seeding needs a built instance.
Random krel_global_random;
std::mutex krel_global_random_lock;

namespace {

// Seeds the global instance during static initialisation, right after it is built.
const bool global_seeded = (krel_global_random.seed_from_entropy(), true);

}  // namespace

Random::Random() {
  set_default(1664525, 1013904223);
}

void Random::reset_alternate() {
  set_default(69069, 12345);
}

// Fills the saved copy too, so that restore_seed before any save_seed returns to this default
// state.
void Random::set_default(uint32_t multiplier, uint32_t increment) {
  uint32_t word = default_first_word;
  for (int i = 0; i < 8; i++) {
    state[i] = saved_state[i] = word;
    word = word * multiplier + increment;
  }
  index = saved_index = 0;
  carry = saved_carry = default_carry;
}

void Random::save_seed() {
  for (int i = 0; i < 8; i++) saved_state[i] = state[i];
  saved_index = index;
  saved_carry = carry;
}

void Random::restore_seed() {
  for (int i = 0; i < 8; i++) state[i] = saved_state[i];
  index = saved_index;
  carry = saved_carry;
}

void Random::store_step(uint64_t x) {
  state[index] = (uint32_t)x;
  carry = (uint32_t)(x >> 32);
  index = (index + 1) & 7;
}

uint32_t Random::step() {
  // Cannot overflow: the largest word times the multiplier plus the largest carry stays below
  // 2^64. The low half replaces the word, the high half is the next carry.
  uint64_t x = (uint64_t)state[index] * step_multiplier + carry;
  store_step(x);
  return (uint32_t)x;
}

void Random::mix(int value) {
  uint32_t v = (uint32_t)value;
  for (int i = 0; i < 8; i++) {
    v = v * 1664525 + 1013904223;
    state[i] ^= v;
  }
  // Eight steps pass over each word once and leave index where it was.
  for (int i = 0; i < 8; i++) step();
}

void Random::stir(int value) {
  state[0] ^= (uint32_t)value;
  for (int i = 0; i < 17; i++) step();
}

void Random::seed_values(std::initializer_list<int> values) {
  *this = Random();
  for (int value : values) mix(value);
  save_seed();
}

void Random::seed(int one) {
  seed_values({one});
}

void Random::seed(int one, int two) {
  seed_values({one, two});
}

void Random::seed(int one, int two, int three) {
  seed_values({one, two, three});
}

// Each byte is XORed into the current word just before that word's step; text must not be null.
void Random::seed(const char *text) {
  *this = Random();
  for (const unsigned char *p = (const unsigned char *)text; *p != 0; p++) {
    store_step((uint64_t)(state[index] ^ *p) * step_multiplier + carry);
  }
  mix((int)text_seed_final_mix);
  save_seed();
}

// Adds to the present state without resetting it and does not call save_seed, so a later
// restore_seed goes back to what was saved before. Without /dev/urandom the clock alone is mixed
// in.
void Random::seed_from_entropy() {
  int64_t now = krel_gettimeofday_useconds();
  unsigned char clock_bytes[8];
  for (int i = 0; i < 8; i++) clock_bytes[i] = (unsigned char)((uint64_t)now >> (8 * i));
  mix_bytes(this, clock_bytes, 8);
  FILE *source = fopen("/dev/urandom", "rb");
  if (source == nullptr) return;
  unsigned char entropy[32] = {0};
  size_t got = fread(entropy, 1, sizeof(entropy), source);
  (void)got;  // bytes the read did not deliver stay zero and are mixed all the same
  mix_bytes(this, entropy, sizeof(entropy));
  fclose(source);
}

void Random::reseed_from_entropy() {
  *this = Random();
  seed_from_entropy();
}

// Up to 10000 one step is enough: its top 16 bits are scaled, and 65535 * 10000 still fits 32
// bits. For range 6, high 0 gives 1 and 65535 gives (393210 >> 16) + 1 = 6. Larger ranges take a
// second step to fill 32 bits, so moving the limit changes the sequence that a seed yields.
int64_t Random::draw(int64_t range) {
  uint32_t high = step() >> 16;
  if (range <= 10000) return ((high * (uint32_t)range) >> 16) + 1;
  uint32_t mixed = high ^ step();
  return (int64_t)((double)mixed * (double)range * (1.0 / 4294967296.0)) + 1;
}

int Random::rnd(int range) {
  if (range < 2) return 1;
  if (range >= (1 << 30)) {
    char text[160];
    snprintf(text, sizeof(text),
             "Error in Random::rnd(sint31 range), range %u was greater than 1<<30, probable negative input value.",
             (unsigned)range);
    notify_hook(text, krel_log_sanity, krel_fac_core);
  }
  return (int)draw(range);
}

int Random::rnd_range(int a, int b) {
  int64_t low = a < b ? a : b;
  int64_t high = a < b ? b : a;
  // Up to 2^32 values: a span that an int cannot hold is drawn as it is, not cut.
  int64_t span = high - low + 1;
  int64_t value = span <= INT32_MAX ? rnd((int)span) : draw(span);
  // For 5 and 3: low is 3, span 3, value 1 to 3, result 3 to 5.
  return (int)(low + value - 1);
}

double Random::uniform() {
  return (double)(step() >> 1) * (1.0 / 2147483648.0);
}

int Random::dice(int count, int sides) {
  if (count < 1 || count > 500) return 0;
  // 500 rolls of up to INT_MAX each: the sum needs 64 bits, and the result saturates.
  // Every roll is at least 1, so only the upper end can be passed.
  int64_t sum = 0;
  for (int i = 0; i < count; i++) sum += rnd(sides);
  return sum > INT32_MAX ? INT32_MAX : (int)sum;
}

void Random::append_base32(krel_string_buffer *buffer, int n) {
  for (int i = 0; i < n; i++) buffer->append_char(base32_digits[rnd(32) - 1]);
}

// draw is 1 to 36: 1 gives '0', 10 '9', 11 'a', 36 'z'. h, j and s never come out: 18 would be h
// and gives i. A g right after a g becomes l, so the caller passes the character last returned.
char krel_random_alnum_char(int draw, char previous) {
  if (draw <= 10) return (char)('0' + draw - 1);
  char c = (char)('a' + draw - 11);
  if (c == 'h' || c == 'j' || c == 's') return (char)(c + 1);
  if (c == 'g' && previous == 'g') return 'l';
  return c;
}

// Goes back to the fixed default state, not to fresh entropy: the same draws follow after every
// reset.
void krel_random_reset() {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  krel_global_random = Random();
}

uint32_t krel_random_raw() {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  return krel_global_random.raw();
}

double krel_random_uniform() {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  return krel_global_random.uniform();
}

int krel_rnd(int range) {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  return krel_global_random.rnd(range < 1 ? 1 : range);
}

int krel_rnd_range(int a, int b) {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  return krel_global_random.rnd_range(a, b);
}

int krel_dice(int count, int sides) {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  return krel_global_random.dice(count, sides);
}

void krel_string_buffer::append_random_hex(int n) {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  for (int i = 0; i < n; i++) append_char(hex_digits[krel_global_random.rnd(16) - 1]);
}

void krel_string_buffer::append_random_base32(int n) {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  krel_global_random.append_base32(this, n);
}

void krel_string_buffer::append_random_base64(int n) {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  for (int i = 0; i < n; i++) append_char(krel_base64_char(krel_global_random.rnd(64) - 1));
}

void krel_string_buffer::append_random_alnum(int n) {
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  char previous = 0;
  for (int i = 0; i < n; i++) {
    previous = krel_random_alnum_char(krel_global_random.rnd(36), previous);
    append_char(previous);
  }
}
