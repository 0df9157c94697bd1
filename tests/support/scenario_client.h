#pragma once
// A client program's run against a scenario of the local test server: the server started
// on the scenario with the shared key set, a home directory of the test's own with its
// configuration directory made, and the environment that points the client at both.
// Header only: VELLMORA_TEST_SERVER and VELLMORA_CLIENT are defined by the builds of the
// tests that use it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/peer_program.h"
#include "support/sanitizer_options.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

struct scenario_client {
  std::string keys;
  std::string home;
};

// Starts server on the scenario text and fills *client.
inline testing::AssertionResult start_scenario_for_client(scratch_directory &scratch, peer_program &server,
                                                          const std::string &scenario, scenario_client *client) {
  client->keys = shared_key_set();
  if (client->keys.empty()) return testing::AssertionFailure() << "the key tool made no key set";
  const std::string file = scratch.write_file("scenario.txt", scenario);
  if (!server.start({VELLMORA_TEST_SERVER, "--keys", client->keys, "--scenario", file, "0"}))
    return testing::AssertionFailure() << server.output();
  client->home = scratch.file("home");
  mkdir(client->home.c_str(), 0700);
  mkdir((client->home + "/.Vellmora").c_str(), 0700);
  return testing::AssertionSuccess();
}

// The argument vector that runs the client program against server.
inline std::vector<std::string> client_program_arguments(const scenario_client &client, const peer_program &server) {
  return {"env",
          "HOME=" + client.home,
          "VELLMORA_KEY_DIR=" + client.keys,
          "VELLMORA_GAME_HOST=localhost",
          "VELLMORA_GAME_PORT=" + std::to_string(server.port()),
          VELLMORA_CLIENT};
}
