#pragma once
// Both ends' RPC keys from the shared key set, for the test programs that run real
// RPC ends: the key directory points at the set (so its verification key is the one
// trusted), and beside them a sound key that the verification key never signed.

#include <gtest/gtest.h>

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

// The set as a test environment: loaded before the first test into *keys, freed after
// the last. A program that needs more (a TLS context) extends SetUp.
class rpc_key_environment : public testing::Environment {
 public:
  explicit rpc_key_environment(rpc_key_set **keys) : into(keys) {}
  void SetUp() override {
    *into = new rpc_key_set;
    load_rpc_key_set(**into);
  }
  void TearDown() override {
    delete *into;
    *into = nullptr;
  }

 private:
  rpc_key_set **into;
};
