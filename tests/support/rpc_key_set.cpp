/*
 * Loads the client and server keys from the shared key set, adds a fresh rogue key, and undoes it
 * all in the destructor.
 */
#include "support/rpc_key_set.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "runtime/key_directory.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/key_material.h"
#include "support/shared_key_set.h"

void load_rpc_key_set(rpc_key_set &keys) {
  keys.directory = shared_key_set();
  ASSERT_FALSE(keys.directory.empty());
  setenv(krel_key_directory_variable, keys.directory.c_str(), 1);
  // Comes after the variable is set, so that no verification key from an earlier directory is
  // kept.
  krel_builtin_verification_key_free();
  krel_string_buffer reason;
  keys.client = krel_client_key_load(&reason);
  keys.server = krel_key_directory_load(krel_key_file_server, krel_key_file_server_pass, 1, &reason);
  ASSERT_NE(keys.client, nullptr) << reason.text();
  ASSERT_NE(keys.server, nullptr) << reason.text();
  keys.rogue = fresh_key("rogue", "rogue_fingerprint");
}

rpc_key_set::~rpc_key_set() {
  // Deleting null does nothing, so a set whose loading stopped at a failed assertion can be
  // destroyed too; rogue frees itself.
  delete client;
  delete server;
  unsetenv(krel_key_directory_variable);
  krel_builtin_verification_key_free();
}
