#include "panels/automap_random.h"

void krel_automap_random::seed(uint32_t seed) {
  if (seed == 0) seed = 1;
  state[0] = (int32_t)seed;
  // Park-Miller steps (16807 mod 2^31 - 1, by Schrage's method) fill the state,
  // starting from the seed read as a signed word, as the C library does.
  int64_t word = (int32_t)seed;
  for (int i = 1; i < degree; i++) {
    int64_t hi = word / 127773;
    int64_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    state[i] = (int32_t)word;
  }
  front = separation;
  rear = 0;
  for (int i = 0; i < degree * 10; i++) next();
}

int32_t krel_automap_random::next() {
  uint32_t value = (uint32_t)state[front] + (uint32_t)state[rear];
  state[front] = (int32_t)value;
  if (++front >= degree) front = 0;
  if (++rear >= degree) rear = 0;
  return (int32_t)(value >> 1);
}
