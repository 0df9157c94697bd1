#pragma once
// The client key loaded and held before a test connects, as after a start whose load
// of the key has ended: the connect then starts its look-up and socket at once, as the
// tests that follow the socket from the connect's return expect.

#include <chrono>
#include <thread>

#include "runtime/client_key_wait.h"

// Loads the key of the key directory in effect (a failed load is tried again) until it
// is held, at most limit of real time -> the key, or null.
inline krk *hold_client_key(std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  krel_client_key_load_start();
  while (!krel_client_key_held()) {
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    krel_client_key_load_start();
  }
  return krel_client_key_held();
}
