#include <gtest/gtest.h>

#include <clocale>

#include "sound_client_runtime.h"

int main(int argc, char **argv) {
  give_sound_clients_a_private_runtime();
  // Number parsing and time texts must not follow the user's locale.
  setlocale(LC_ALL, "C");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
