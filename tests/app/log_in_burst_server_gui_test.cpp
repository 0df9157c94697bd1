// The main frame in the test program against the local test server, which sends bursts
// of log-ins alternating two characters whose display fonts differ, over scroll-back in
// every view. A log-in that takes longer than the socket's time budget is handed over
// one a pass, with the application's tick between the passes: each view still lays its
// scroll-back out once, when the burst has been handed over. Log-ins handed over in one
// pass apply only the last one's settings, at the pass's end. The passes and ticks are
// run one by one, on the test clock; a log-in's cost is the clock moved on by it.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "app/character_config.h"
#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/test_server_frame.h"
#include "app/view_rewraps.h"
#include "client/rpc_socket.h"
#include "runtime/string_buffer.h"
#include "runtime/test_clock.h"
#include "widgets/display_utils.h"
#include "widgets/krel_textctrl.h"
#include "widgets/shared_fonts.h"
#include "widgets/tick_timer.h"
#include "widgets/wendle_command_line_editor.h"

namespace {

constexpr int burst_pairs = 20;
// The log-ins of a burst: the pairs, then one more.
constexpr int burst_log_ins = 2 * burst_pairs + 1;
// The text after each burst, which follows its log-ins in the stream.
constexpr int tail_lines = 512;
const char tail_line[] = "The burst is over; more text.\r\n";

const std::string scenario = std::string(
                                 "timeout 60\n"
                                 "expect version\n"
                                 "expect line start\n"
                                 "send kvp key=login kvalue=Alice\n"
                                 "send text_block text*3000=\"A line of scroll-back text that the views wrap.\\r\\n\"\n"
                                 "expect line costly\n"
                                 "repeat ") +
                             std::to_string(burst_pairs) +
                             "\n"
                             "  send kvp key=login kvalue=Bob\n"
                             "  send kvp key=login kvalue=Alice\n"
                             "end\n"
                             "send kvp key=login kvalue=Bob\n"
                             "send text_block text*" +
                             std::to_string(tail_lines) + "=\"The burst is over; more text.\\r\\n\"\n" +
                             "expect line cheap\n"
                             "repeat " +
                             std::to_string(burst_pairs) +
                             "\n"
                             "  send kvp key=login kvalue=Alice\n"
                             "  send kvp key=login kvalue=Bob\n"
                             "end\n"
                             "send kvp key=login kvalue=Alice\n"
                             "send text_block text*" +
                             std::to_string(tail_lines) + "=\"The burst is over; more text.\\r\\n\"\n" +
                             "expect close\n";

// The frame as the program builds it, whose log-ins each take cost_us of the test clock,
// as real ones take real time; it counts them.
class costly_log_ins final : public krel_mw {
 public:
  costly_log_ins() : krel_mw(krel_main_frame_title, wxPoint(40, 30), wxSize(984, 728)) {}
  void process_rx_kv_pair(const char *key, const char *value, int32_t number) override {
    krel_mw::process_rx_kv_pair(key, value, number);
    if (!key || strcmp(key, "login") != 0) return;
    log_ins++;
    krel_test_clock_advance(cost_us);
  }
  int64_t cost_us = 0;
  int log_ins = 0;
};

// A character's settings file with the display font in use at size points.
void save_character(const char *name, int points) {
  character_config record;
  record.set_name(name);
  krel_string_buffer description;
  wxstring_append_ascii(get_display_font().GetNativeFontInfoDesc(), &description);
  record.font = krel_strdup(description.text());
  record.font_size = points;
  ASSERT_EQ(record.save_config_xml(), 1);
}

// Bytes waiting unread in the frame's connection.
int unread_bytes(krel_mw *frame) {
  int waiting = 0;
  if (ioctl(frame->connection()->socket->socket.fd, FIONREAD, &waiting) != 0) return -1;
  return waiting;
}

// Sends line to the server and waits, without reading, until the burst it asks for is
// in the connection: the text behind the burst's log-ins has arrived (more bytes than
// it holds) -> whether it came.
bool ask_for_burst(test_server_frame *session, const char *line) {
  const size_t offset = session->server.output().size();
  session->frame->process_player_command(line, 0);
  // The pass writes the line; the server has not answered it yet.
  session->frame->tick();
  if (!session->server.wait_for_output_after(offset, std::string("RECV line \"") + line)) return false;
  const int behind = tail_lines * (int)strlen(tail_line);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (unread_bytes(session->frame) < behind) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct burst_result {
  // The most log-ins one pass handed over.
  int most_in_a_pass = 0;
  int log_ins = 0;
  int passes = 0;
};

// The frame's passes, each followed by one application tick, until the burst's log-ins
// have been handed over and no input waits; then a few more.
burst_result hand_over_burst(costly_log_ins *frame) {
  burst_result result;
  const int first = frame->log_ins;
  for (int settled = 0; settled < 3 && result.passes < 10 * burst_log_ins; result.passes++) {
    const int before = frame->log_ins;
    frame->tick();
    tick_timer_tick_all(krel_frame_tick_ms);
    result.most_in_a_pass = std::max(result.most_in_a_pass, frame->log_ins - before);
    if (frame->log_ins - first >= burst_log_ins && !frame->server_input_left) settled++;
  }
  result.log_ins = frame->log_ins - first;
  return result;
}

class log_in_bursts : public test_server_frame_test {
 protected:
  void TearDown() override {
    session.close_frame();
    krel_test_clock_uninstall();
    test_server_frame_test::TearDown();
  }
  test_server_frame session;
};

TEST_F(log_in_bursts, lay_each_view_out_once_and_apply_the_last_characters_settings) {
  krel_test_clock_install(int64_t(1800000000) * 1000000);
  costly_log_ins *frame = nullptr;
  ASSERT_TRUE(session.start(keys, scenario.c_str(), [&] { return frame = new costly_log_ins; }))
      << session.server.output();
  ASSERT_TRUE(krel_client_set_up_config_directory("Vellmora"));
  const int size = get_display_font_size();
  save_character("Alice", size + 3);
  save_character("Bob", size);
  ASSERT_TRUE(run_until([&] { return frame->command_editor().current_history()->name() == "connected"; }));
  frame->process_player_command("start", 0);
  ASSERT_TRUE(run_until([&] { return session.main_text().size() >= 3000 * 48; })) << session.server.output();
  pump_a_while();
  ASSERT_EQ(get_display_font_size(), size + 3);
  rpc_socket *socket = frame->connection()->socket;

  // Each log-in costs more than the pass's budget: one a pass, the tick in between.
  frame->cost_us = rpc_socket::message_budget_us + 1000;
  std::map<const krel_textctrl *, int64_t> settled = rewraps_of(frame);
  ASSERT_GE(settled.size(), 2u);
  const int64_t cut_before = socket->deliveries_cut;
  ASSERT_TRUE(ask_for_burst(&session, "costly")) << session.server.output();
  burst_result costly = hand_over_burst(frame);
  EXPECT_EQ(costly.log_ins, burst_log_ins);
  EXPECT_EQ(costly.most_in_a_pass, 1);
  EXPECT_GE(socket->deliveries_cut - cut_before, burst_log_ins - 1);
  EXPECT_EQ(get_display_font_size(), size);
  for (const auto &[view, count] : rewraps_of(frame)) {
    ASSERT_TRUE(settled.count(view)) << view->GetName();
    EXPECT_EQ(count, settled.at(view) + 1) << view->GetName();
  }

  // Log-ins that cost nothing go in one pass, and only the last one's settings are
  // applied, once, at its end; each still took its character.
  frame->cost_us = 0;
  settled = rewraps_of(frame);
  const int64_t applied = DConfig::instance()->characters_applied;
  ASSERT_TRUE(ask_for_burst(&session, "cheap")) << session.server.output();
  burst_result cheap = hand_over_burst(frame);
  EXPECT_EQ(cheap.log_ins, burst_log_ins);
  EXPECT_EQ(cheap.most_in_a_pass, burst_log_ins);
  EXPECT_EQ(DConfig::instance()->characters_applied, applied + 1);
  EXPECT_EQ(get_display_font_size(), size + 3);
  EXPECT_EQ(frame->login_state(), 2);
  EXPECT_EQ(frame->GetTitle(), "Vellmora - Player Alice");
  for (const auto &[view, count] : rewraps_of(frame)) EXPECT_EQ(count, settled.at(view) + 1) << view->GetName();
}

}  // namespace
