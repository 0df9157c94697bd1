// The client program whose game host is a name that its name server never answers (a
// laptop whose network went away without a word): the look-up of the connection at
// start holds neither the window's loop (no lag report while it waits) nor the end, and a
// logout's SIGTERM during it saves the settings and ends the program at once with status
// 6 and no dump. The silence comes from a stand-in for the C library's getaddrinfo,
// preloaded into the client, which holds the look-up of every name ending in
// ".silent.test" for good.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_program.h"
#include "support/sanitizer_options.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

namespace {

constexpr int exit_status_signal = 6;
constexpr char held_line[] = "silent resolver: holding the look-up of game.silent.test";

std::string file_text(const std::string &path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(name_lookup_program, a_look_up_that_never_ends_holds_neither_the_window_nor_the_end) {
  scratch_directory scratch;
  const std::string keys = shared_key_set();
  ASSERT_FALSE(keys.empty());
  const std::string home = scratch.file("home");
  std::filesystem::create_directories(home + "/.Vellmora");
  // The stand-in comes before the sanitizers' runtime, which then must not insist on
  // coming first; it is preloaded by its name alone and found on the library path, which
  // takes a folder whose name holds a blank, as LD_PRELOAD does not.
  const std::filesystem::path stand_in = VELLMORA_SILENT_RESOLVER;
  const std::filesystem::path folder = scratch.file("stand-in for the resolver \xc3\xa9");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::filesystem::create_symlink(stand_in, folder / stand_in.filename());
  peer_program client{"", std::chrono::seconds(30)};
  ASSERT_TRUE(client.start({"env", "HOME=" + home, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=game.silent.test",
                            "VELLMORA_GAME_PORT=1", "LD_LIBRARY_PATH=" + folder.string(),
                            "LD_PRELOAD=" + stand_in.filename().string(),
                            sanitizer_options_without_end_check("verify_asan_link_order=0"), VELLMORA_CLIENT}));
  ASSERT_TRUE(client.wait_for_output(held_line)) << client.output();
  const size_t held_at = client.output().find(held_line);

  // The watchdog reports a pass of the loop that takes 2 s or more; the look-up held
  // on the main thread would make one at once.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(kill(client.process_id(), 0), 0) << client.output();
  EXPECT_EQ(client.output().find("Server lag detected", held_at), std::string::npos) << client.output();
  EXPECT_EQ(client.output().find("Main loop stall detected", held_at), std::string::npos) << client.output();

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  EXPECT_LT(seconds_since(sent), 5.0) << client.output();
  const std::string &output = client.output();
  const size_t headline = output.find("\nSignal 15 caught.  Exiting.\n");
  ASSERT_NE(headline, std::string::npos) << output;
  EXPECT_EQ(output.find("Stack backtrace", headline), std::string::npos) << output;
  EXPECT_EQ(output.find("did not finish", headline), std::string::npos) << output;
  EXPECT_NE(file_text(home + "/.Vellmora/vellmora.cfg").find("<system_config_list>"), std::string::npos)
      << "the end saved the system configuration first";
}

}  // namespace
