// The test server program end to end: started with a scenario and the shared key set,
// it listens on a port it names, and a client-role RPC socket of ours connects to it
// over TLS, authenticates and plays the client's part. Every channel's message
// arrives with the bytes protobuf itself writes; lines and the version report are
// checked and logged; a failed expectation, a time-out, a client that leaves and a
// bad scenario end the program with its status and the reason.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "krel_rpc/rpc_socket.h"
#include "net/main_loop.h"
#include "net/server_socket.h"
#include "runtime/key_directory.h"
#include "runtime/loop_clock.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/channel_message_cases.h"
#include "support/main_loop_steps.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/test_server_program.h"
#include "tools/test_server/channel_messages.h"

namespace {

// Filled once by the environment's SetUp and then read by each test that starts the server
// program.
std::string key_set;
// Owned by the environment. Every test_client is built with this pointer, so it has to be loaded
// before the first connect and may be deleted only after the last test.
krk *client_key = nullptr;

class test_server_environment : public testing::Environment {
 public:
  // A fatal failure inside use_shared_key_set returns only from that helper, so the flag is asked
  // for here. Without the early return the key would be loaded although the shared set was not
  // prepared.
  void SetUp() override {
    use_shared_key_set(&key_set);
    if (testing::Test::HasFatalFailure()) return;
    krel_string_buffer reason;
    client_key = krel_client_key_load(&reason);
    ASSERT_NE(client_key, nullptr) << reason.text();
  }
  void TearDown() override {
    delete client_key;
    client_key = nullptr;
    krel_builtin_verification_key_free();
  }
};
// The initializer is what matters: it registers the environment before main runs the tests.
// googletest takes ownership of the object, so nothing here may delete it.
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new test_server_environment);

struct received_packet {
  std::string service;
  std::string type_name;
  std::string payload;
};

// Shared between a test and its client, so the test can still read it once the socket object is
// gone. status stays empty until the socket reports success or failure.
struct client_log {
  std::vector<received_packet> packets;
  std::string status;  // "authenticated" or the failure
  bool closed = false;
  bool destroyed = false;
};

// Keeps every packet of one service as it came: type name and payload bytes.
class recording_handler : public krel_rpc_channel_packet_handler_base {
 public:
  // Borrows the log as a plain pointer; the client that registers the handler holds the shared
  // pointer that keeps it alive.
  recording_handler(const char *service, client_log *log) : krel_rpc_channel_packet_handler_base(service), log(log) {}
  int handle_packet(krel_rpc_channel_interface *, const krel_rpc::krel_proto_framer_frameinfo *header,
                    const uint8_t *payload, int32_t length) override {
    // A null payload is stored as an empty string, because building a std::string from a null
    // pointer is not allowed. The explicit length keeps zero bytes inside a payload.
    log->packets.push_back({service_name, header->proto_name(),
                            payload ? std::string((const char *)payload, (size_t)length) : std::string()});
    return 1;
  }
  client_log *log;
};

// The client's part: what a callback does on authentication is the test's.
class test_client : public krel_server_rpc_socket {
 public:
  // client_key must already be loaded. In the body, log means the parameter, which was copied and
  // not moved, so log.get() is still valid there; on_authenticated, by contrast, has been moved
  // from.
  test_client(std::shared_ptr<client_log> log, std::function<void(test_client *)> on_authenticated)
      : krel_server_rpc_socket(0, client_key, krel_rpc_role_client, record_status),
        log(log),
        on_authenticated(std::move(on_authenticated)) {
    for (const channel_definition &channel : channel_definitions()) {
      register_packet_handler(new recording_handler(channel.service, log.get()));
    }
  }
  // Lets a test wait until the socket object itself is gone, which comes later than closed. The
  // write goes through the shared log, so a test polling the flag never touches the deleted
  // client.
  ~test_client() override { log->destroyed = true; }

  // Static because the base takes a plain function; the cast holds because only test_client passes
  // this one. The status is stored before the callback runs, and a null failure means success.
  static void record_status(krel_server_rpc_socket *socket, const char *, const char *failure) {
    test_client *self = static_cast<test_client *>(socket);
    self->log->status = failure ? failure : "authenticated";
    if (!failure && self->on_authenticated) self->on_authenticated(self);
  }
  // This override and the next one mark the log on both ways a connection ends, so a wait on
  // closed finishes whether the close was orderly or the transport failed.
  void do_delayed_close(const char *reason) override {
    log->closed = true;
    krel_server_rpc_socket::do_delayed_close(reason);
  }
  void do_transport_failed_close(const char *reason) override {
    log->closed = true;
    krel_server_rpc_socket::do_transport_failed_close(reason);
  }
  // The text goes out as given, so the caller supplies the line ending.
  void send_line(const std::string &text) {
    krel_client_rpc::text_block line;
    line.set_text(text);
    interface.tx_send_packet("text_block", &line);
  }

  std::shared_ptr<client_log> log;
  std::function<void(test_client *)> on_authenticated;
};

// The scenarios compare these values: one expects 1.105-g64-rc1 and Wendle, another expects Other
// and must be told it got Wendle. Change them together.
void send_version(test_client *client) {
  krel_client_rpc::version_info version;
  version.set_client_version("1.105-g64-rc1");
  version.set_client_uuid("c0ffee");
  version.set_client_protocol("Wendle");
  client->interface.tx_send_packet("versioninfo", &version);
}

class test_server : public testing::Test {
 protected:
  void SetUp() override {
    krel_update_time();
    krel_last_second = krel_loop_seconds;
  }
  // googletest calls this after a failed ASSERT too, so a test that stops halfway does not leave
  // its sockets to the next one.
  void TearDown() override {
    close_all_sockets();
    krel_server_socket::run_destruct_chain();
  }

  // Starts the server with scenario text -> whether it came up listening.
  bool start(const std::string &scenario_text) {
    return start_test_server(&server, scratch, key_set, scenario_text.c_str());
  }

  // Each call makes a new log, and an earlier client keeps its own through its shared pointer. The
  // verification name is set before the connection starts, since the address dialled is a number
  // and not that name. The returned pointer is good only until log->destroyed is set.
  test_client *connect(std::function<void(test_client *)> on_authenticated) {
    log = std::make_shared<client_log>();
    test_client *client = new test_client(log, std::move(on_authenticated));
    client->set_verify_host("localhost");
    client->start_connection("127.0.0.1", server.port());
    return client;
  }

  // Members are destroyed in reverse order, so the server object goes before the directory that
  // was handed to it.
  scratch_directory scratch;
  peer_program server;
  std::shared_ptr<client_log> log;
};

TEST_F(test_server, a_scenario_sends_every_channel_and_checks_the_version_and_a_line) {
  std::string scenario = "# every channel, then the client's part\ntimeout 20\n";
  // The order of the cases fixes the order of the packets: case i must arrive as packet i below.
  for (const channel_case &c : channel_cases()) scenario += std::string(c.line) + "\n";
  scenario +=
      "sendraw enemyhp Wendle_RPC.Bogus \"\\x0a\\x02\\xff\\xfe\"\n"
      "sendraw sound krel_client_rpc.audio_playout_data \"\"\n"
      "expect version client_version=1.105-g64-rc1 client_protocol=Wendle\n"
      "expect line \"look\"\n"
      "expect line\n"
      "text \"bye\\n\"\n"
      "close\n";
  ASSERT_TRUE(start(scenario)) << server.output();
  connect([](test_client *client) {
    send_version(client);
    client->send_line("look\n");
    client->send_line("anything at all\r\n");
    // No expect waits for this third line; it is checked only in the server's log. Its 5000
    // characters and the newline make 5001 bytes, more than the 4096 the log shows.
    client->send_line(std::string(5000, 'x') + "\n");
  });
  // The three extra packets are the two sendraw messages and the closing text. With N cases they
  // sit at N, N + 1 and N + 2.
  size_t expected_packets = channel_cases().size() + 3;
  // Waiting for the close as well as the count lets surplus packets come in, and the exact
  // comparison further down then catches them.
  ASSERT_TRUE(run_until([&] { return log->packets.size() >= expected_packets && log->closed; }))
      << log->status << " " << log->packets.size() << "\n"
      << server.output();
  EXPECT_EQ(server.wait(), 0) << server.output();
  EXPECT_EQ(log->status, "authenticated");

  ASSERT_EQ(log->packets.size(), expected_packets);
  for (size_t i = 0; i < channel_cases().size(); i++) {
    const channel_case &c = channel_cases()[i];
    SCOPED_TRACE(c.service);
    const channel_definition *channel = find_channel(c.service);
    ASSERT_NE(channel, nullptr);
    // The empty message is made only to ask protobuf for the type name the channel should carry.
    std::unique_ptr<google::protobuf::MessageLite> empty(channel->make());
    EXPECT_EQ(log->packets[i].service, c.service);
    EXPECT_EQ(log->packets[i].type_name, empty->GetTypeName());
    EXPECT_EQ(log->packets[i].payload, c.expected());
  }
  // The raw packets carry exactly the type name and bytes of the scenario.
  const received_packet &bogus = log->packets[channel_cases().size()];
  EXPECT_EQ(bogus.service, "enemyhp");
  EXPECT_EQ(bogus.type_name, "Wendle_RPC.Bogus");
  EXPECT_EQ(bogus.payload, std::string("\x0a\x02\xff\xfe", 4));
  const received_packet &empty = log->packets[channel_cases().size() + 1];
  EXPECT_EQ(empty.service, "sound");
  EXPECT_EQ(empty.type_name, "krel_client_rpc.audio_playout_data");
  EXPECT_EQ(empty.payload, "");
  EXPECT_EQ(log->packets.back().payload,
            bytes_of<krel_client_rpc::text_block>([](krel_client_rpc::text_block *m) { m->set_text("bye\n"); }));
  const std::string &out = server.output();
  EXPECT_NE(out.find("CONNECTED "), std::string::npos) << out;
  EXPECT_NE(out.find("RECV version client_version=\"1.105-g64-rc1\" client_uuid=\"c0ffee\" client_protocol=\"Wendle\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("RECV line \"look\\n\""), std::string::npos) << out;
  EXPECT_NE(out.find("RECV line \"anything at all\\r\\n\""), std::string::npos) << out;
  EXPECT_NE(out.find("DONE"), std::string::npos) << out;
  // A long line is logged cut, with its size.
  EXPECT_NE(out.find("RECV line \"" + std::string(4096, 'x') + "\"... (5001 bytes)"), std::string::npos);
}

// A stream through the real connection (its send buffer held small meanwhile): every
// message arrives, in turn, and the server goes on normally after it.
TEST_F(test_server, a_stream_arrives_whole_and_in_turn_through_the_connection) {
  ASSERT_TRUE(
      start("timeout 20\n"
            "stream 300000 bytes\n"
            "  send kvp key=dirs ivalue=5\n"
            "  text \"You hear footsteps.\\r\\n\"\n"
            "end\n"
            "text \"after\"\n"
            "close\n"))
      << server.output();
  // The client sends nothing, since this scenario has no expect step.
  connect([](test_client *) {});
  ASSERT_TRUE(run_until([&] { return log->closed; })) << log->status << "\n" << server.output();
  EXPECT_EQ(server.wait(), 0) << server.output();
  // Guards the subtraction below, which would wrap around to a huge number on an empty log.
  ASSERT_GE(log->packets.size(), 3u);
  // Leaves out the final "after" text. A "dirs" message counts 43 bytes and a text 59, so a pair
  // is 102; 2941 pairs and one more "dirs" reach 300025, which makes 5883 streamed packets of 5884
  // in all.
  const size_t streamed = log->packets.size() - 1;
  // "dirs" counts 8 payload bytes and 3 + 32 of names, the text 23 and 10 + 26: 2941
  // pairs make 299982 bytes, and one more "dirs" passes 300000.
  EXPECT_EQ(streamed, 2u * 2941 + 1);
  // Even places hold kvp and odd ones text_block, so a lost, doubled or swapped message shows at
  // once. ASSERT stops at the first mismatch instead of reporting thousands.
  for (size_t i = 0; i < streamed; i++) {
    ASSERT_EQ(log->packets[i].service, i % 2 ? "text_block" : "kvp") << i;
  }
  EXPECT_EQ(log->packets.back().payload,
            bytes_of<krel_client_rpc::text_block>([](krel_client_rpc::text_block *m) { m->set_text("after"); }));
  EXPECT_NE(server.output().find("SEND stream of " + std::to_string(streamed) + " messages, "), std::string::npos)
      << server.output();
}

struct failing_case {
  const char *name;
  const char *scenario;
  std::vector<std::string> client_lines;
  bool client_leaves;  // the client closes once it sent its lines
  // Searched for as a part of the server's output, including the number of the scenario line that
  // failed.
  const char *failure;
};

const failing_case failing_cases[] = {
    {"another line than expected",
     "text \"hello\\n\"\nexpect line north\n",
     {"south\n"},
     false,
     "FAIL line 2: expected the line \"north\", got \"south\""},
    {"no line in time",
     "pause 0.05\nexpect line within 0.3\n",
     {},
     false,
     "FAIL line 2: no line from the client within 0.300 s"},
    {"another version than expected",
     "expect version client_protocol=Other within 5\n",
     {},
     false,
     "FAIL line 1: expected client_protocol \"Other\", got \"Wendle\""},
    {"the client leaves",
     "expect line one\nexpect line two within 20\n",
     {"one\n"},
     true,
     "FAIL line 2: the client closed the connection while the server waited for its line"},
};

TEST_F(test_server, an_expectation_not_met_ends_the_program_with_status_1_and_the_line_number) {
  for (const failing_case &c : failing_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(start(c.scenario)) << server.output();
    // The inner client is the callback's own argument, not the variable being assigned here.
    test_client *client = connect([&](test_client *client) {
      send_version(client);
      for (const std::string &line : c.client_lines) client->send_line(line);
    });
    if (c.client_leaves) {
      // The pause that follows has a condition that is never true, so it always runs its full 200
      // milliseconds and its result is ignored.
      ASSERT_TRUE(run_until([&] { return log->status == "authenticated"; })) << server.output();
      // Long enough for the lines to leave before the close.
      run_until([] { return false; }, std::chrono::milliseconds(200));
      client->close_delayed("leaving");
    }
    // The next round replaces both server and log, so the old client has to be gone first.
    ASSERT_TRUE(run_until([&] { return log->destroyed; })) << server.output();
    EXPECT_EQ(server.wait(), 1) << server.output();
    EXPECT_NE(server.output().find(c.failure), std::string::npos) << server.output();
    EXPECT_EQ(server.output().find("DONE"), std::string::npos) << server.output();
  }
}

TEST_F(test_server, a_bad_scenario_is_refused_with_its_line_number_before_anything_listens) {
  std::string file = scratch.write_file("bad.txt", "# fine\ntext \"ok\"\nsend hpbar hp=lots\nclose\n");
  program_result result = run_program(test_server_arguments(key_set, file));
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find(file + ": line 3: send: field hp of hpbar takes a whole number (32-bit)"),
            std::string::npos)
      << result.output;
  // PORT would mean the program had got as far as naming its port.
  EXPECT_EQ(result.output.find("PORT"), std::string::npos) << result.output;

  result = run_program({VELLMORA_TEST_SERVER, "--check", file});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("line 3:"), std::string::npos) << result.output;

  // The directory was given no key set by this test, and the program answers with its own status,
  // 3, and names the tool.
  result = run_program({VELLMORA_TEST_SERVER, "--keys", scratch.path(), "0"});
  EXPECT_EQ(result.status, 3) << result.output;
  EXPECT_NE(result.output.find("vellmora-keytool"), std::string::npos) << result.output;

  // 70000 is above 65535, the highest TCP port.
  result = run_program({VELLMORA_TEST_SERVER, "70000"});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("usage:"), std::string::npos) << result.output;
}

// The demonstration world through the program: the login hides the password from the
// command line and from the log, and the world answers with its room.
TEST_F(test_server, the_demonstration_world_logs_a_player_in_without_logging_the_password) {
  ASSERT_TRUE(start_test_server(&server, scratch, key_set, nullptr)) << server.output();
  // All three lines go out at once without waiting for a prompt, so the server has to take them in
  // turn as name, password and command.
  connect([](test_client *client) {
    send_version(client);
    client->send_line("tester\n");
    client->send_line("sw0rdfish\n");
    client->send_line("look\n");
  });
  // Looks through everything received so far, in any order. An empty text is found in every
  // payload, so such a call only asks whether the service sent a packet.
  auto has_packet = [&](const char *service, const std::string &text) {
    for (const received_packet &p : log->packets) {
      if (p.service == service && p.payload.find(text) != std::string::npos) return true;
    }
    return false;
  };
  // The checks below do not wait, so what they look for must have arrived by the time this text
  // does.
  ASSERT_TRUE(run_until([&] { return has_packet("text_block", ";smap;"); })) << server.output();
  EXPECT_TRUE(has_packet("text_block", "\xff\xfe\x01\r\nPassword: "));
  EXPECT_TRUE(has_packet("text_block", "\xff\xfd\x01"));
  EXPECT_TRUE(has_packet("kvp", "Tester"));
  EXPECT_TRUE(has_packet("text_block", "Town Square"));
  EXPECT_TRUE(has_packet("hpbar", ""));
  // Here the test ends the program itself, and the searches of its output come after that.
  server.stop();
  // Finding the name in the log shows that lines were being logged, so the password's absence
  // below means something.
  EXPECT_NE(server.output().find("RECV line \"tester\\n\""), std::string::npos) << server.output();
  EXPECT_NE(server.output().find("RECV line (secret, not shown)"), std::string::npos) << server.output();
  EXPECT_EQ(server.output().find("sw0rdfish"), std::string::npos) << server.output();
}

}  // namespace
