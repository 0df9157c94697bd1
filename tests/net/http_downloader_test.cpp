// The downloader against real servers on 127.0.0.1: python's http.server (HTTP/1.0
// and 1.1: 200, 404, 301), nginx (chunked pages, a large file) and scripted servers
// for the ways a response goes wrong.

#include "net/http_downloader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/test_clock.h"
#include "support/installed_fake_resolver.h"
#include "support/nginx_server.h"
#include "support/peer_program.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

std::string peer_script() {
  return fixture_path("http_download_peer.py");
}

// The scripted servers' body: byte i is (i * 7) % 251.
std::string scripted_body() {
  std::string body;
  for (int i = 0; i < 1000; i++) body.push_back((char)((i * 7) % 251));
  return body;
}

std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; i++) text[i] = (char)((i * 31 + i / 4096) % 256);
  return text;
}

struct progress_log {
  std::vector<std::pair<int32_t, int32_t>> calls;
  std::string body;
  int refuse_after = -1;
};

int record_progress(void *user_data, int32_t received, int32_t expected) {
  static_cast<progress_log *>(user_data)->calls.emplace_back(received, expected);
  return 1;
}

int collect(void *user_data, const char *bytes, int count) {
  auto *log = static_cast<progress_log *>(user_data);
  log->body.append(bytes, (size_t)count);
  return log->refuse_after < 0 || (int)log->body.size() < log->refuse_after;
}

// One download in file mode from 127.0.0.1:port.
int fetch_file(int port, const char *path, const std::string &destination, progress_log *log = nullptr) {
  krel_http_downloader downloader;
  if (log != nullptr) {
    downloader.user_data = log;
    downloader.progress_callback = record_progress;
  }
  EXPECT_EQ(downloader.set_connection("127.0.0.1", port, 0), 1);
  int result = downloader.download("localhost", path, destination.c_str());
  EXPECT_EQ(downloader.file, nullptr);
  return result;
}

class downloader_files : public ::testing::TestWithParam<const char *> {};

// The http.server peer in both protocol versions: a file, a missing file, a directory
// that answers with a redirection.
TEST_P(downloader_files, file_mode_against_http_server) {
  scratch_directory dir;
  std::filesystem::create_directories(dir.file("www/sub dir"));
  std::string content = pattern(100000);
  dir.write_file("www/sub dir/a file.ogg", content);
  peer_program server;
  ASSERT_TRUE(server.start({"python3", peer_script(), "files", dir.file("www"), GetParam()})) << server.output();

  progress_log log;
  std::string out = dir.file("out.bin");
  ASSERT_EQ(fetch_file(server.port(), "/sub dir/a file.ogg", out, &log), 1);
  EXPECT_EQ(dir.read_file("out.bin"), content);
  ASSERT_GE(log.calls.size(), 2u);
  EXPECT_EQ(log.calls.front(), std::make_pair(0, 100000));
  EXPECT_EQ(log.calls.back(), std::make_pair(100000, 100000));

  report_recorder reports;
  EXPECT_EQ(fetch_file(server.port(), "/missing.ogg", dir.file("missing.bin")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.bin")));
  EXPECT_EQ(reports.count_containing("download failed for file '" + dir.file("missing.bin") + "'"), 1u);
  EXPECT_EQ(reports.count_text("Error in krel_http_downloader::download(), http data fetch failed."), 1u);

  // "/sub dir" answers 301 to "/sub dir/": only 200 is accepted.
  EXPECT_EQ(fetch_file(server.port(), "/sub dir", dir.file("moved.bin")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("moved.bin")));
}

INSTANTIATE_TEST_SUITE_P(versions, downloader_files, ::testing::Values("1.0", "1.1"));

TEST(downloader, data_callback_mode_passes_the_body_and_can_abandon_it) {
  scratch_directory dir;
  std::string content = pattern(500000);
  std::filesystem::create_directories(dir.file("www"));
  dir.write_file("www/data.bin", content);
  peer_program server;
  ASSERT_TRUE(server.start({"python3", peer_script(), "files", dir.file("www"), "1.1"})) << server.output();

  progress_log log;
  krel_http_downloader downloader;
  downloader.user_data = &log;
  downloader.data_callback = collect;
  ASSERT_EQ(downloader.set_connection("127.0.0.1", server.port(), 0), 1);
  EXPECT_EQ(downloader.download("localhost", "/data.bin"), 1);
  EXPECT_EQ(log.body, content);
  EXPECT_EQ(downloader.received_length, 500000);

  // A file-mode download on a downloader with a data callback is refused.
  report_recorder reports;
  EXPECT_EQ(downloader.download("localhost", "/data.bin", dir.file("x").c_str()), 0);
  EXPECT_EQ(reports.count_text("Error in krel_http_downloader::download(), attempt to do file based download after "
                               "setting data callback."),
            1u);

  progress_log refusing;
  refusing.refuse_after = 10000;
  downloader.user_data = &refusing;
  EXPECT_EQ(downloader.download("localhost", "/data.bin"), 0);
  EXPECT_LT(refusing.body.size(), content.size());
}

TEST(downloader, missing_arguments_and_refused_connects_fail_with_their_report) {
  struct {
    const char *host;
    const char *path;
    const char *file;
    const char *report;
  } cases[] = {
      {nullptr, "/", "f", "Error in krel_http_downloader::download(), NULL host."},
      {"h", nullptr, "f", "Error in krel_http_downloader::download(), NULL path."},
      {"h", "/", nullptr, "Error in krel_http_downloader::download(), NULL destination file name."},
  };
  for (const auto &c : cases) {
    report_recorder reports;
    krel_http_downloader downloader;
    EXPECT_EQ(downloader.download(c.host, c.path, c.file), 0);
    EXPECT_EQ(reports.count_text(c.report), 1u) << c.report;
  }
  report_recorder reports;
  krel_http_downloader downloader;
  EXPECT_EQ(downloader.download("h", "/"), 0);
  EXPECT_EQ(reports.count_text("Error in krel_http_downloader::download(), NULL destination file name and NULL "
                               "download data callback."),
            1u);
  EXPECT_EQ(downloader.set_connection(nullptr, 80, 0), 0);

  scratch_directory dir;
  ASSERT_EQ(downloader.set_connection("127.0.0.1", free_loopback_port(), 0), 1);
  EXPECT_EQ(downloader.download("h", "/", dir.file("refused").c_str()), 0);
  EXPECT_EQ(reports.count_text("Error in krel_http_downloader::download(), connect failed."), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("refused")));
}

// A downloader whose last set_connection did not resolve its host has no address: its
// download is refused before any connection, whether an earlier host's address was set
// or none (the empty 0.0.0.0, which Linux takes for this machine, where a web server
// listens on the port).
TEST(downloader, a_host_that_did_not_resolve_leaves_no_address_to_connect_to) {
  scratch_directory dir;
  std::filesystem::create_directories(dir.file("www"));
  dir.write_file("www/a.ogg", "sound");
  const std::string requests = dir.file("requests.log");
  peer_program server;
  ASSERT_TRUE(server.start({"python3", peer_script(), "files", dir.file("www"), "1.1", requests})) << server.output();
  installed_fake_resolver resolver;
  resolver.answer("web.near.test", "127.0.0.1");
  resolver.fail("web.gone.test");
  struct {
    const char *earlier;  // a host that resolved before, or null
    const char *later;    // one that does not resolve (null: no host given)
  } cases[] = {
      {"web.near.test", "web.gone.test"},
      {nullptr, "web.gone.test"},
      {"web.near.test", nullptr},
  };
  std::string served;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.earlier ? c.earlier : "(none)") + " then " + (c.later ? c.later : "(null)"));
    krel_http_downloader downloader;
    if (c.earlier != nullptr) {
      ASSERT_EQ(downloader.set_connection(c.earlier, server.port(), 0), 1);
      ASSERT_EQ(downloader.download(c.earlier, "/a.ogg", dir.file("first.ogg").c_str()), 1);
      EXPECT_EQ(dir.read_file("first.ogg"), "sound");
      served += "connection\nGET /a.ogg HTTP/1.1\n";
      EXPECT_EQ(dir.read_file("requests.log"), served);
    }
    report_recorder reports;
    EXPECT_EQ(downloader.set_connection(c.later, server.port(), 0), 0);
    EXPECT_EQ(downloader.download("web.gone.test", "/a.ogg", dir.file("second.ogg").c_str()), 0);
    EXPECT_EQ(
        reports.count_text("Error in krel_http_downloader::download(), no address: set_connection resolved no host."),
        1u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("second.ogg")));
    EXPECT_EQ(dir.read_file("requests.log"), served);
  }
}

// How a response can go wrong, and the two unusual forms that are whole.
TEST(downloader, broken_responses_fail_and_leave_no_file) {
  std::string body = scripted_body();
  struct {
    const char *mode;
    int result;
    const char *report;
  } cases[] = {
      {"truncated", 0, "connection closed after 400 of 1000 bytes"},
      {"cutchunk", 0, "connection closed inside a chunked body"},
      {"badchunk", 0, "http data fetch failed"},
      {"interim", 1, nullptr},
      {"unended", 1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    scratch_directory dir;
    peer_program server;
    ASSERT_TRUE(server.start({"python3", peer_script(), c.mode})) << server.output();
    report_recorder reports;
    std::string out = dir.file("out.bin");
    EXPECT_EQ(fetch_file(server.port(), "/x", out), c.result);
    if (c.result) {
      EXPECT_EQ(dir.read_file("out.bin"), body);
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_EQ(reports.count_containing(c.report), 1u);
    }
  }
}

// A caller's length limit stops a longer body, whether announced by its length or only
// by its bytes, and the partial file goes; a body of exactly the limit is whole.
TEST(downloader, length_limit_stops_a_longer_body) {
  std::string body = scripted_body();
  for (const char *mode : {"interim", "unended"}) {
    for (int32_t limit : {1000, 999, 0}) {
      SCOPED_TRACE(std::string(mode) + " limit " + std::to_string(limit));
      scratch_directory dir;
      peer_program server;
      ASSERT_TRUE(server.start({"python3", peer_script(), mode})) << server.output();
      report_recorder reports;
      krel_http_downloader downloader;
      downloader.length_limit = limit;
      ASSERT_EQ(downloader.set_connection("127.0.0.1", server.port(), 0), 1);
      std::string out = dir.file("out.bin");
      bool fits = limit >= (int32_t)body.size();
      EXPECT_EQ(downloader.download("localhost", "/x", out.c_str()), fits ? 1 : 0);
      EXPECT_LE(downloader.received_length, limit);
      if (fits) {
        EXPECT_EQ(dir.read_file("out.bin"), body);
      } else {
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(reports.count_containing("body too large"), 1u);
      }
    }
  }
}

// The request asks for identity coding; a server that sends gzip anyway gets its bytes
// stored as sent, and the chunks are joined.
TEST(downloader, gzip_body_in_chunks_is_stored_as_sent) {
  scratch_directory dir;
  peer_program server;
  ASSERT_TRUE(server.start({"python3", peer_script(), "gzipchunked"})) << server.output();
  ASSERT_EQ(fetch_file(server.port(), "/x.gz", dir.file("x.gz")), 1);
  std::string packed = dir.read_file("x.gz");
  ASSERT_GT(packed.size(), 2u);
  EXPECT_EQ((unsigned char)packed[0], 0x1f);
  std::string body = scripted_body();
  std::string unpacked(body.size() + 10, '\0');
  z_stream stream{};
  ASSERT_EQ(inflateInit2(&stream, 47), Z_OK);
  stream.next_in = (Bytef *)packed.data();
  stream.avail_in = (uInt)packed.size();
  stream.next_out = (Bytef *)unpacked.data();
  stream.avail_out = (uInt)unpacked.size();
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  unpacked.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(unpacked, body);
}

// A server that goes quiet: the download gives up once the idle time has passed on the
// runtime's clock, not before, and leaves no file.
TEST(downloader, silent_servers_are_given_up_after_the_idle_time) {
  for (const char *mode : {"silent", "stall"}) {
    SCOPED_TRACE(mode);
    scratch_directory dir;
    peer_program server;
    ASSERT_TRUE(server.start({"python3", peer_script(), mode})) << server.output();
    report_recorder reports;
    krel_test_clock_install(1700000000LL * 1000000);
    std::atomic<int> result{-1};
    std::string out = dir.file("out.bin");
    std::thread worker([&] {
      krel_http_downloader downloader;
      downloader.read_wait_milliseconds = 10;
      downloader.set_connection("127.0.0.1", server.port(), 0);
      result = downloader.download("localhost", "/x", out.c_str());
    });
    // The clock runs a second ahead every few milliseconds until the download ends.
    int64_t advanced_ms = 0;
    while (result.load() == -1 && advanced_ms < 1000 * 1000) {
      krel_test_clock_advance(1000 * 1000);
      advanced_ms += 1000;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    krel_test_clock_uninstall();
    EXPECT_EQ(result.load(), 0);
    EXPECT_GE(advanced_ms, krel_http_download_idle_timeout_ms);
    EXPECT_EQ(reports.count_containing("giving up after"), 1u);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// nginx: a static file of 24 MiB, a page sent chunked, a missing file.
TEST(downloader, against_nginx) {
  scratch_directory dir;
  nginx_server nginx(dir.path());
  ASSERT_TRUE(nginx.ready());
  std::string large = pattern(24 * 1024 * 1024 + 123);
  dir.write_file("www/large.bin", large);
  dir.write_file("www/chunked/page.html", "start <!--# echo var=\"nothing\" default=\"middle\" --> end");

  ASSERT_EQ(fetch_file(nginx.port(), "/large.bin", dir.file("large.out")), 1);
  EXPECT_TRUE(dir.read_file("large.out") == large);

  progress_log log;
  ASSERT_EQ(fetch_file(nginx.port(), "/chunked/page.html", dir.file("page.out"), &log), 1);
  EXPECT_EQ(dir.read_file("page.out"), "start middle end");
  ASSERT_FALSE(log.calls.empty());
  EXPECT_EQ(log.calls.front().second, -1);

  EXPECT_EQ(fetch_file(nginx.port(), "/nothing.bin", dir.file("nothing.out")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("nothing.out")));
}

}  // namespace
