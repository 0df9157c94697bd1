// The test server's web host and the sound pack it serves: the answers to requests as
// bytes (files, the manifest, unknown paths, other methods, broken requests, requests
// split into single bytes), and the program itself, whose pack the client's own file
// updater installs whole, the same at every start of the server, as Ogg files that
// oggdec decodes to sound at 44100 Hz.

#include "tools/test_server/demo_web.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "net/file_updater.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "tools/test_server/demo_soundpack.h"

namespace {

namespace fs = std::filesystem;

const demo_soundpack &pack() {
  static demo_soundpack made;
  static bool ready = [] {
    std::string error;
    bool done = demo_make_soundpack(&made, &error);
    EXPECT_TRUE(done) << error;
    return done;
  }();
  EXPECT_TRUE(ready);
  return made;
}

// What the web host sends for request, fed in pieces of piece bytes (0: whole).
std::string answer_to(const std::string &request, size_t piece = 0) {
  demo_web_exchange web(&pack());
  std::string out;
  size_t step = piece ? piece : request.size();
  for (size_t at = 0; at < request.size(); at += step) {
    bool more = web.feed(request.data() + at, (int)std::min(step, request.size() - at));
    web.take_output(&out, 1 << 20);
    if (!more) break;
  }
  while (web.take_output(&out, 1 << 20) > 0) {
  }
  return out;
}

std::string get(const std::string &path, const char *method = "GET") {
  return std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: identity\r\n\r\n";
}

std::string head_of(const std::string &response) {
  return response.substr(0, response.find("\r\n\r\n") + 4);
}

std::string body_of(const std::string &response) {
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

const std::string &file_bytes(const char *name) {
  return *pack().find(std::string("soundpack/") + name);
}

TEST(demo_web, answers_requests_for_the_pack_and_nothing_else) {
  struct request_case {
    const char *name;
    std::string request;
    const char *status_line;
    std::string body;
  };
  const std::string &town = file_bytes("town.ogg");
  const request_case cases[] = {
      {"a music file", get("/soundpack/town.ogg"), "HTTP/1.1 200 OK\r\n", town},
      {"the manifest", get("/soundpack/file_manifest_audio.txt.gz"), "HTTP/1.1 200 OK\r\n", pack().manifest},
      {"a head request", get("/soundpack/hit.ogg", "HEAD"), "HTTP/1.1 200 OK\r\n", ""},
      {"a client that asks for the close", "GET /soundpack/hit.ogg HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\n", file_bytes("hit.ogg")},
      {"an old client", "GET /soundpack/hit.ogg HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n", file_bytes("hit.ogg")},
      {"a file outside the pack", get("/town.ogg"), "HTTP/1.1 404 Not Found\r\n", ""},
      {"a way out of the pack", get("/soundpack/../soundpack/town.ogg"), "HTTP/1.1 404 Not Found\r\n", ""},
      {"a name the pack lacks", get("/soundpack/town"), "HTTP/1.1 404 Not Found\r\n", ""},
      {"another method", get("/soundpack/town.ogg", "DELETE"), "HTTP/1.1 501 Unimplemented\r\n", ""},
      {"a broken request", "GET\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", ""},
      {"a header line too long", "GET /soundpack/town.ogg HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n", ""},
  };
  for (const request_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string response = answer_to(c.request);
    EXPECT_EQ(response.rfind(c.status_line, 0), 0u) << head_of(response);
    EXPECT_NE(head_of(response).find("Connection: close\r\n"), std::string::npos) << head_of(response);
    if (std::string(c.status_line).find(" 404 ") != std::string::npos) {
      EXPECT_NE(body_of(response).find("Not found"), std::string::npos);
    } else {
      // Compared as a whole: the bodies are binary.
      EXPECT_TRUE(body_of(response) == c.body) << body_of(response).size() << " bytes, not " << c.body.size();
    }
  }
  // A HEAD answer names the length a GET would send.
  EXPECT_NE(answer_to(get("/soundpack/hit.ogg", "HEAD"))
                .find("Content-Length: " + std::to_string(file_bytes("hit.ogg").size()) + "\r\n"),
            std::string::npos);
}

TEST(demo_web, a_request_in_single_bytes_gets_the_same_answer_and_a_second_request_none) {
  // As the client's updater asks: with "Connection: close".
  const std::string request = "GET /soundpack/victory.ogg HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const std::string whole = answer_to(request);
  EXPECT_EQ(whole.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head_of(whole);
  EXPECT_TRUE(answer_to(request, 1) == whole);
  // One request per connection: what follows the first is not answered.
  EXPECT_TRUE(answer_to(request + get("/soundpack/town.ogg")) == whole);
}

TEST(demo_soundpack, the_manifest_lists_each_file_with_its_hash_and_size) {
  const std::string text = demo_soundpack_manifest_text(pack());
  // The compressed manifest is that text, gzip-wrapped.
  std::string inflated(1 << 16, '\0');
  z_stream stream = {};
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(pack().manifest.data()));
  stream.avail_in = (uInt)pack().manifest.size();
  stream.next_out = reinterpret_cast<Bytef *>(&inflated[0]);
  stream.avail_out = (uInt)inflated.size();
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  inflated.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(inflated, text);
  for (const demo_sound_file &file : pack().files) {
    SCOPED_TRACE(file.name);
    char size[16];
    snprintf(size, sizeof size, " %10zu ", file.bytes.size());
    size_t line = text.find(std::string(size) + file.name + "\n");
    ASSERT_NE(line, std::string::npos) << text;
    ASSERT_GE(line, 64u);
    EXPECT_EQ(text.substr(line - 64, 64).find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

// The sound pack served by the program, and the client's updater in a scratch
// directory.
class demo_web_program : public testing::Test {
 protected:
  void SetUp() override {
    keys = shared_key_set();
    ASSERT_FALSE(keys.empty());
  }

  // Starts the server; its web port in *port.
  void start(peer_program *server, int *port) {
    ASSERT_TRUE(server->start({VELLMORA_TEST_SERVER, "--keys", keys, "--web-port", "0", "0"})) << server->output();
    ASSERT_TRUE(server->wait_for_output("WEB PORT ")) << server->output();
    const std::string &out = server->output();
    size_t at = out.find("WEB PORT ") + 9;
    *port = atoi(out.substr(at, out.find('\n', at) - at).c_str());
    ASSERT_GT(*port, 0);
  }

  // One pass of the client's file updater over the scratch sound-pack directory ->
  // (result, files updated).
  std::pair<int, int> pass(int port) {
    setenv("VELLMORA_WEB_HOST", "127.0.0.1", 1);
    setenv("VELLMORA_WEB_PORT", std::to_string(port).c_str(), 1);
    const std::string local = scratch.file("soundpack");
    krel_updater updater;
    EXPECT_EQ(updater.set_destination_path(local.c_str()), 1);
    EXPECT_EQ(updater.set_temporary_file((local + "/tmp/update.tmp").c_str()), 1);
    updater.load_manifest((local + "/update_manifest.lst").c_str());
    updater.load_exclude_manifest((local + "/update_exclude.lst").c_str());
    // The client's own host and remote parameters; the seam names the server.
    int result = updater.run_update("www.vellmora.com", "soundpack", demo_soundpack_manifest_name);
    unsetenv("VELLMORA_WEB_HOST");
    unsetenv("VELLMORA_WEB_PORT");
    return {result, updater.files_updated};
  }

  std::string keys;
  scratch_directory scratch;
};

// The root mean square of a WAV file's 16-bit samples and its sample rate.
struct decoded {
  int rate = 0;
  double rms = 0;
};

decoded read_wav(const std::string &bytes) {
  decoded out;
  if (bytes.size() < 44) return out;
  out.rate = (uint8_t)bytes[24] | (uint8_t)bytes[25] << 8 | (uint8_t)bytes[26] << 16 | (uint8_t)bytes[27] << 24;
  double sum = 0;
  size_t count = (bytes.size() - 44) / 2;
  for (size_t i = 0; i < count; i++) {
    int16_t sample = (int16_t)(uint16_t)((uint8_t)bytes[44 + 2 * i] | (uint8_t)bytes[45 + 2 * i] << 8);
    sum += (double)sample * sample;
  }
  out.rms = count ? std::sqrt(sum / count) : 0;
  return out;
}

TEST_F(demo_web_program, the_clients_updater_installs_the_pack_the_same_at_every_start) {
  int port = 0;
  {
    peer_program server;
    start(&server, &port);
    std::pair<int, int> first = pass(port);
    EXPECT_EQ(first, (std::pair<int, int>{krel_updater_done, (int)pack().files.size()})) << server.output();
    EXPECT_TRUE(server.wait_for_output("WEB GET /soundpack/file_manifest_audio.txt.gz 200")) << server.output();
    EXPECT_TRUE(server.wait_for_output("WEB GET /soundpack/town.ogg 200")) << server.output();
  }
  // Another start of the server makes the same pack: nothing to fetch again.
  peer_program again;
  start(&again, &port);
  EXPECT_EQ(pass(port), (std::pair<int, int>{krel_updater_done, 0}));

  for (const demo_sound_file &file : pack().files) {
    SCOPED_TRACE(file.name);
    const std::string installed = scratch.file("soundpack/" + file.name);
    EXPECT_TRUE(scratch.read_file("soundpack/" + file.name) == file.bytes);
    const std::string wav = scratch.file(file.name + ".wav");
    program_result decode = run_program({"oggdec", "-Q", "-o", wav, installed});
    ASSERT_EQ(decode.status, 0) << decode.output;
    decoded sound = read_wav(scratch.read_file(file.name + ".wav"));
    EXPECT_EQ(sound.rate, 44100);
    EXPECT_GT(sound.rms, 1000.0);
  }
}

}  // namespace
