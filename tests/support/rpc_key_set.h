#pragma once
// Both ends' RPC keys from the shared key set, for the test programs that run real
// RPC ends: the key directory points at the set (so its verification key is the one
// trusted), and beside them a sound key that the verification key never signed.

#include <memory>
#include <string>

#include "runtime/rsa_key.h"

struct rpc_key_set {
  std::string directory;  // the shared key set, also the key directory
  krk *client = nullptr;
  krk *server = nullptr;
  std::unique_ptr<krk> rogue;

  rpc_key_set() = default;
  rpc_key_set(const rpc_key_set &) = delete;
  rpc_key_set &operator=(const rpc_key_set &) = delete;
  // Frees the keys and forgets the key directory and its verification key.
  ~rpc_key_set();
};

// Fills keys; a step that fails is a fatal test failure (check HasFatalFailure()).
void load_rpc_key_set(rpc_key_set &keys);
