// The main frame in the test program against the local test server, which sends bursts
// of log-ins alternating two characters whose display fonts differ, over scroll-back in
// every view. A log-in that takes longer than the socket's time budget is handed over
// one a pass, with the application's tick between the passes: each view still lays its
// scroll-back out once, when the burst has been handed over. Log-ins handed over in one
// pass apply only the last one's settings, at the pass's end. The passes and ticks are
// run one by one, on the test clock; a log-in's cost is the clock moved on by it.
//
// A stream of thousands of alternating log-ins over hundreds of passes: the window's
// title changes once a pass at most (each change comes back from the X server as
// events the toolkit handles between passes), a key the player presses meanwhile is
// handled within a pass or two, the heap keeps nothing per log-in, and the system
// configuration, which names the character logged in last, is written about once a
// second while the names keep changing, with nothing lost at the end.

#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wx/eventfilter.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/character_config.h"
#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/system_config.h"
#include "app/test_server_frame.h"
#include "app/view_rewraps.h"
#include "client/rpc_socket.h"
#include "runtime/clock.h"
#include "runtime/test_clock.h"
#include "support/heap_in_use.h"
#include "support/run_program.h"
#include "widgets/krel_textctrl.h"
#include "widgets/shared_fonts.h"
#include "widgets/tick_timer.h"
#include "widgets/wendle_command_line_editor.h"

// The toolkit's handling of one event (its header needs more include paths than the
// test's build gives).
extern "C" void gtk_main_do_event(GdkEvent *event);

// Last: the X headers define names (Status, None, Bool) that other headers use.
#include <gdk/gdkx.h>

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
// as real ones take real time; it counts them, and the changes of its title.
class costly_log_ins final : public krel_mw {
 public:
  costly_log_ins() : krel_mw(krel_main_frame_title, wxPoint(40, 30), wxSize(984, 728)) {}
  void process_rx_kv_pair(const char *key, const char *value, int32_t number) override {
    krel_mw::process_rx_kv_pair(key, value, number);
    if (!key || strcmp(key, "login") != 0) return;
    log_ins++;
    krel_test_clock_advance(cost_us);
  }
  void SetTitle(const wxString &title) override {
    if (title != GetTitle()) title_changes++;
    krel_mw::SetTitle(title);
  }
  int64_t cost_us = 0;
  int log_ins = 0;
  int title_changes = 0;
};

// Log-ins alternating the two characters, pairs times, once the client says "stream";
// Alice logs in first and last.
std::string log_in_stream_scenario(int pairs) {
  return "timeout 60\n"
         "expect version\n"
         "expect line start\n"
         "send kvp key=login kvalue=Alice\n"
         "expect line stream\n"
         "repeat " +
         std::to_string(pairs) +
         "\n"
         "  send kvp key=login kvalue=Bob\n"
         "  send kvp key=login kvalue=Alice\n"
         "end\n"
         "text \"The stream is over.\\r\\n\"\n"
         "expect close\n";
}

// The last character's name as the system configuration's file holds it.
std::string remembered_character() {
  krel_client_system_config reread;
  if (!reread.load_system_config_file("vellmora.cfg")) return "(no file)";
  return reread.curr_config;
}

// The key presses the toolkit hands to any window of the program.
class key_watch final : public wxEventFilter {
 public:
  key_watch() { wxEvtHandler::AddFilter(this); }
  ~key_watch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent &event) override {
    if (event.GetEventType() == wxEVT_KEY_DOWN) presses++;
    return Event_Skip;
  }
  int presses = 0;
};

// The toolkit's turns between two passes while a stream keeps them coming: the events a
// tick's period leaves it time for (each turn of its loop handles one X event).
constexpr int toolkit_turns_a_pass = 8;

// What the toolkit does between two passes: the requests of the pass go to the X
// server, then the toolkit handles what the X server sent, an event a turn, as its
// loop does (the test's passes are the only ones: the frame's own timers do not run).
void toolkit_turns() {
  gdk_display_flush(gdk_display_get_default());
  for (int turn = 0; turn < toolkit_turns_a_pass; turn++) {
    GdkEvent *event = gdk_event_get();
    if (!event) break;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// The window's X window.
std::string x_window_of(wxWindow *window) {
  return std::to_string(gdk_x11_window_get_xid(gdk_window_get_toplevel(window->GTKGetDrawingWindow())));
}

// A character's settings file with the display font in use at size points, and the
// button font in use. Both are written as the frame stores the fonts it applies, so a
// log-in changes neither record: a changed record is written when its character is
// left, and takes vellmora.cfg's waiting change with it, whenever that pass comes.
void save_character(const char *name, int points) {
  character_config record;
  record.set_name(name);
  wxFont display = get_display_font();
  display.SetPointSize(points);
  record.store_display_font(display);
  record.store_button_font(get_button_font());
  ASSERT_EQ(record.save_config_xml(), 1);
}

// Bytes waiting unread in the frame's connection.
int unread_bytes(krel_mw *frame) {
  int waiting = 0;
  if (ioctl(frame->connection()->socket->socket.fd, FIONREAD, &waiting) != 0) return -1;
  return waiting;
}

// Waits, a few seconds at most, until bytes wait unread in the frame's connection.
void wait_for_unread_bytes(krel_mw *frame) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (unread_bytes(frame) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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

// The frame connected, the two characters' files made (Alice's display font larger)
// and Alice logged in -> whether it came that far.
bool logged_in_as_alice(costly_log_ins *frame) {
  if (!krel_client_set_up_config_directory("Vellmora")) return false;
  krel_client_get_system_config_record()->load_system_config_file("vellmora.cfg");
  const int size = get_display_font_size();
  save_character("Alice", size + 3);
  save_character("Bob", size);
  if (!run_until([&] { return frame->command_editor().current_history()->name() == "connected"; })) return false;
  frame->process_player_command("start", 0);
  if (!run_until([&] { return frame->GetTitle() == "Vellmora - Player Alice"; })) return false;
  pump_a_while();
  return true;
}

// Asks the server for its stream of log-ins and waits until it has the line.
bool ask_for_stream(test_server_frame *session) {
  const size_t offset = session->server.output().size();
  session->frame->process_player_command("stream", 0);
  session->frame->tick();
  return session->server.wait_for_output_after(offset, "RECV line \"stream");
}

TEST_F(log_in_bursts, a_long_stream_leaves_keys_their_turn_changes_the_title_once_a_pass_and_keeps_no_memory) {
  constexpr int pairs = 6000;
  constexpr int log_ins = 2 * pairs;
  krel_test_clock_install(int64_t(1800000000) * 1000000);
  costly_log_ins *frame = nullptr;
  ASSERT_TRUE(session.start(keys, log_in_stream_scenario(pairs).c_str(), [&] { return frame = new costly_log_ins; }))
      << session.server.output();
  ASSERT_TRUE(logged_in_as_alice(frame)) << session.server.output();
  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", x_window_of(frame)}).status, 0);
  key_watch keys_seen;
  // Some sixty log-ins a pass.
  frame->cost_us = rpc_socket::message_budget_us / 60;
  const int first = frame->log_ins;
  ASSERT_TRUE(ask_for_stream(&session)) << session.server.output();

  // The heap is read once a sixth of the stream has been handed over (what the
  // connection and the views hold for a stream is in place by then), the key pressed at
  // a third.
  int passes = 0, most_changes_a_pass = 0, key_pass = -1, key_handled_pass = -1, log_ins_when_warm = -1;
  int64_t heap_when_warm = 0;
  for (; passes < log_ins; passes++) {
    // The passes count only while the stream comes: a server process the machine's load
    // holds back must not use them up with nothing to read.
    if (frame->log_ins - first < log_ins && !frame->server_input_left) wait_for_unread_bytes(frame);
    const int changes = frame->title_changes;
    frame->tick();
    most_changes_a_pass = std::max(most_changes_a_pass, frame->title_changes - changes);
    tick_timer_tick_all(krel_frame_tick_ms);
    toolkit_turns();
    if (log_ins_when_warm < 0 && frame->log_ins - first >= log_ins / 6) {
      heap_when_warm = heap_in_use();
      log_ins_when_warm = frame->log_ins;
    }
    // A real key press through the X server, behind what the passes before left there.
    if (key_pass < 0 && frame->log_ins - first >= log_ins / 3) {
      key_pass = passes;
      ASSERT_EQ(run_program({"xdotool", "key", "x"}).status, 0);
    }
    if (key_handled_pass < 0 && keys_seen.presses > 0) key_handled_pass = passes;
    if (frame->log_ins - first >= log_ins && !frame->server_input_left) break;
  }
  const int64_t heap_growth = heap_in_use() - heap_when_warm;
  const int log_ins_since_warm = frame->log_ins - log_ins_when_warm;

  EXPECT_EQ(frame->log_ins - first, log_ins);
  EXPECT_GE(passes, log_ins / 100);
  EXPECT_LE(most_changes_a_pass, 1);
  ASSERT_GE(key_pass, 0);
  EXPECT_GE(key_handled_pass, key_pass);
  EXPECT_LE(key_handled_pass, key_pass + 2) << "key handled at pass " << key_handled_pass << " of " << passes;
  EXPECT_LT(heap_growth, int64_t(log_ins_since_warm) * 32)
      << heap_growth << " bytes more after " << log_ins_since_warm << " log-ins";
  EXPECT_EQ(frame->GetTitle(), "Vellmora - Player Alice");
}

TEST_F(log_in_bursts, a_long_stream_writes_the_system_configuration_once_a_second_and_loses_nothing) {
  constexpr int pairs = 3000;
  krel_test_clock_install(int64_t(1800000000) * 1000000);
  costly_log_ins *frame = nullptr;
  ASSERT_TRUE(session.start(keys, log_in_stream_scenario(pairs).c_str(), [&] { return frame = new costly_log_ins; }))
      << session.server.output();
  ASSERT_TRUE(logged_in_as_alice(frame)) << session.server.output();
  krel_client_system_config *system = krel_client_get_system_config_record();
  frame->cost_us = rpc_socket::message_budget_us / 30;
  const int first = frame->log_ins;
  ASSERT_TRUE(ask_for_stream(&session)) << session.server.output();

  // The passes of the stream, a tick's period apart on the test clock; when each write
  // of the file came.
  std::vector<int64_t> writes;
  int64_t written = system->saves_written;
  const int64_t started = krel_monotonic_useconds();
  for (int passes = 0; passes < 100 * pairs; passes++) {
    frame->tick();
    if (system->saves_written != written) writes.push_back(krel_monotonic_useconds());
    written = system->saves_written;
    // The test clock moves on only as the server's stream comes: a server process the
    // machine's load holds back must not see the client's pings time out on it.
    if (frame->log_ins - first < 2 * pairs && !frame->server_input_left) wait_for_unread_bytes(frame);
    tick_timer_tick_all(krel_frame_tick_ms);
    krel_test_clock_advance(krel_frame_tick_ms * 1000);
    if (frame->log_ins - first >= 2 * pairs && !frame->server_input_left) break;
  }
  ASSERT_GE(krel_monotonic_useconds() - started, 4 * krel_client_system_config::deferred_save_interval_us);
  // Written while the names kept changing, never twice within the interval.
  EXPECT_GE(writes.size(), 2u);
  for (size_t i = 1; i < writes.size(); i++) {
    EXPECT_GE(writes[i] - writes[i - 1], krel_client_system_config::deferred_save_interval_us) << "write " << i;
  }

  // The stream's last name is written within a second of its end.
  for (int elapsed_ms = 0; elapsed_ms <= 1000; elapsed_ms += krel_frame_tick_ms) {
    krel_test_clock_advance(krel_frame_tick_ms * 1000);
    frame->tick();
  }
  EXPECT_EQ(remembered_character(), "Alice");

  // A name just after a write waits; the write of a character's record takes it first.
  frame->process_rx_kv_pair("login", "Bob", 0);
  krel_test_clock_advance(krel_client_system_config::deferred_save_interval_us);
  frame->tick();
  ASSERT_EQ(remembered_character(), "Bob");
  frame->process_rx_kv_pair("login", "Carol", 0);
  frame->tick();
  EXPECT_EQ(remembered_character(), "Bob");
  DConfig::SetCompactMode(!DConfig::GetCompactMode());
  EXPECT_EQ(DConfig::SaveCharacterConfig(), 1);
  EXPECT_EQ(remembered_character(), "Carol");
  // And the frame's end writes what waits.
  frame->process_rx_kv_pair("login", "Dave", 0);
  frame->tick();
  EXPECT_EQ(remembered_character(), "Carol");
  session.close_frame();
  EXPECT_EQ(remembered_character(), "Dave");
}

// Log-ins and the server's close, handed over in one pass: the close's plain title
// stays, not the one the last log-in left for the pass's end.
TEST_F(log_in_bursts, a_close_after_log_ins_in_the_same_pass_leaves_the_plain_title) {
  const char scenario[] =
      "timeout 60\n"
      "expect version\n"
      "expect line start\n"
      "repeat 20\n"
      "  send kvp key=login kvalue=Alice\n"
      "  send kvp key=login kvalue=Bob\n"
      "end\n"
      "close\n";
  costly_log_ins *frame = nullptr;
  ASSERT_TRUE(session.start(keys, scenario, [&] { return frame = new costly_log_ins; })) << session.server.output();
  ASSERT_TRUE(run_until([&] { return frame->command_editor().current_history()->name() == "connected"; }));
  const size_t offset = session.server.output().size();
  frame->process_player_command("start", 0);
  frame->tick();
  ASSERT_TRUE(session.server.wait_for_output_after(offset, "CLOSED")) << session.server.output();
  ASSERT_TRUE(run_until([&] { return !frame->is_connected(); }));
  EXPECT_EQ(frame->log_ins, 40);
  EXPECT_EQ(frame->GetTitle(), krel_main_frame_title);
  EXPECT_EQ(frame->login_state(), 0);
}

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
