#pragma once
// The C library's rand() as the automap draws with it: the same map must always show
// the same texture dots and path wobbles, and the server's maps were made with this
// sequence. The automap keeps its own copy of the generator (the additive feedback
// generator of glibc's random_r with its default 31-word state), so that nothing else
// that calls rand() in the process can shift the pixels.

#include <cstdint>

class krel_automap_random {
 public:
  krel_automap_random() { seed(1); }
  // As srand(seed).
  void seed(uint32_t seed);
  // As rand(): 0 to 2^31 - 1.
  int32_t next();

 private:
  static constexpr int degree = 31;
  static constexpr int separation = 3;
  int32_t state[degree];
  int front;
  int rear;
};
