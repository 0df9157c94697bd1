#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char **argv) {
  // Number parsing and time texts must not follow the user's locale.
  setlocale(LC_ALL, "C");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
