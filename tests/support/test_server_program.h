#pragma once
// The local test server program as a test's peer: the shared key set put in place for
// both ends, the program started on a scenario or its demonstration world, and the
// bytes a generated message class writes, which are what the program must send.
// Header only: VELLMORA_TEST_SERVER is defined by the builds of the tests that use it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "net/ssl_context.h"
#include "runtime/key_directory.h"
#include "runtime/verification_key.h"
#include "support/peer_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

// The shared key set in *directory, named to this process as its key directory (so
// its verification key replaces the built-in one), with TLS set up.
inline void use_shared_key_set(std::string *directory) {
  *directory = shared_key_set();
  ASSERT_FALSE(directory->empty());
  setenv(krel_key_directory_variable, directory->c_str(), 1);
  krel_builtin_verification_key_free();
  ASSERT_EQ(init_ssl(), 1);
}

// The program's argument vector: the key directory keys, the further options, the
// scenario file (empty: the demonstration world) and port 0, which the system picks.
inline std::vector<std::string> test_server_arguments(const std::string &keys, const std::string &scenario_file,
                                                      const std::vector<std::string> &options = {}) {
  std::vector<std::string> argv = {VELLMORA_TEST_SERVER, "--keys", keys};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!scenario_file.empty()) {
    argv.push_back("--scenario");
    argv.push_back(scenario_file);
  }
  argv.push_back("0");
  return argv;
}

// Starts the program with the scenario text written into scratch (null: the
// demonstration world) -> whether it came up listening.
inline bool start_test_server(peer_program *server, const scratch_directory &scratch, const std::string &keys,
                              const char *scenario_text, const std::vector<std::string> &options = {}) {
  std::string file = scenario_text ? scratch.write_file("scenario.txt", scenario_text) : std::string();
  return server->start(test_server_arguments(keys, file, options));
}

// The bytes of a message of type T as fill sets it.
template <class T>
std::string bytes_of(const std::function<void(T *)> &fill) {
  T message;
  fill(&message);
  return message.SerializeAsString();
}
