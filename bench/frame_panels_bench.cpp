// The main frame's panels per frame, on a real X server (run it under xvfb-run -a, as
// scripts/bench does when there is no display): the client's own main frame, 984 x 728,
// logged in with every panel on (status display with two rows, status bar with the sky,
// channel window with four tabs, the docked automap, the group display with three
// members, the direction and hint buttons, the F-key row, the main display and the
// command line, over the themed background). A frame is counted once the X server has
// taken it.
//  - a full repaint of every panel: the whole frame invalidated and painted (each panel
//    draws into its backing bitmap and copies it to its window);
//  - one frame of server numbers: bars, enemy, experience, sky and icons through the
//    frame's message handlers, then the paints they asked for; with ordinary numbers
//    and with the largest ones (every maximum and value 2^31 - 1, experience 2^32 - 1
//    tenths, a 5999-character enemy name at 2^31 - 1 percent, a minute of 2^31 - 1);
//  - the same messages with unchanged values: the status display paints nothing, the
//    status bar and the sky paint on every sky and icon message;
//  - the baseline: the paint step and the round trip with nothing due.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "bench/every_panel.h"
#include "bench/x_display.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "runtime/report.h"

// Last: the X headers define names (Status, None, Bool) that other headers use.
#include <X11/Xlib.h>

namespace {

krel_mw *frame = nullptr;

void sync_with_server() {
  wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type == wxDisplayX11 && info.dpy) XSync(static_cast<Display *>(info.dpy), False);
}

// Runs the paints that are due, then waits for the X server.
void paint_due() {
  frame->Update();
  sync_with_server();
}

struct server_numbers {
  wendle_rpc::hpbar_data bars;
  wendle_rpc::enemy_hp_data enemy;
  wendle_rpc::exp_to_level exp;
  wendle_rpc::sky_and_time sky;
  wendle_rpc::icon_bar_data icons;
};

// Frame n's messages: the values move by one from frame to frame, so every panel has
// something new to show.
void fill(server_numbers *m, bool largest, int n) {
  const int32_t step = n & 1;
  const int32_t top = largest ? INT32_MAX : 500;
  m->bars.set_hp(top - step);
  m->bars.set_hp_max(top);
  m->bars.set_mana(largest ? INT32_MAX - step : 130 + step);
  m->bars.set_mana_max(largest ? INT32_MAX : 300);
  m->bars.set_move(largest ? INT32_MAX - step : 240 - step);
  m->bars.set_move_max(largest ? INT32_MAX : 240);
  static const std::string long_name(5999, 'w');
  m->enemy.set_enemy_name(largest ? long_name : "a grey wolf");
  m->enemy.set_health_percent(largest ? INT32_MAX - step : 62 + step);
  m->exp.clear_progress();
  for (int i = 0; i < 8; i++) m->exp.add_progress(largest ? UINT32_MAX - step : 850 - 100 * i + step);
  m->sky.set_outdoors(1);
  m->sky.set_sky_visible(1);
  m->sky.set_time_of_day(largest ? INT32_MAX - step : 1290 + step);
  m->sky.set_printed_time_of_day_string(largest ? std::string(200, '9') : "9:30 pm");
  m->icons.set_icon1(1);
  m->icons.set_icon3(step);
  m->icons.set_icon5(1);
}

void send(const server_numbers &m) {
  frame->process_rx_hpbar_data(m.bars);
  frame->process_rx_enemy_hp_data(&m.enemy);
  frame->process_rx_xp2l(m.exp);
  frame->process_rx_skystate(m.sky);
  frame->process_rx_icon_bar_data(m.icons);
}

void full_repaint_of_every_panel(benchmark::State &state) {
  for (auto _ : state) {
    frame->Refresh(false);
    paint_due();
  }
}
BENCHMARK(full_repaint_of_every_panel)->Unit(benchmark::kMicrosecond);

// Arg 0: ordinary numbers, 1: the largest.
void server_numbers_per_frame(benchmark::State &state) {
  server_numbers frames[2];
  fill(&frames[0], state.range(0) != 0, 0);
  fill(&frames[1], state.range(0) != 0, 1);
  int n = 0;
  for (auto _ : state) {
    send(frames[n++ & 1]);
    paint_due();
  }
}
BENCHMARK(server_numbers_per_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same messages again: nothing changed, nothing to paint.
void unchanged_numbers_per_frame(benchmark::State &state) {
  server_numbers same;
  fill(&same, state.range(0) != 0, 0);
  send(same);
  paint_due();
  for (auto _ : state) {
    send(same);
    paint_due();
  }
}
BENCHMARK(unchanged_numbers_per_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Baseline: the paint step and the round trip to the X server with nothing due.
void nothing_due_per_frame(benchmark::State &state) {
  paint_due();
  for (auto _ : state) paint_due();
}
BENCHMARK(nothing_due_per_frame)->Unit(benchmark::kMicrosecond);

bool build_frame(char *argv0) {
  if (!bench_start_toolkit("frame_panels_bench", argv0)) return false;
  // A scratch home and no keys: the first connection attempt stops at once.
  char home[] = "/tmp/frame-panels-bench-XXXXXX";
  if (!mkdtemp(home) || chdir(home) != 0) return false;
  setenv("HOME", home, 1);
  setenv("VELLMORA_KEY_DIR", "/nonexistent", 1);
  setenv("VELLMORA_GAME_PORT", "1", 1);
  krel_debug_level = 0;
  frame = new krel_mw(krel_main_frame_title, wxDefaultPosition, wxSize(krel_main_frame_width, krel_main_frame_height));
  if (!bench_show_and_wait(frame, frame)) return false;
  // The first connection attempt (which resets the panels when it fails) follows the
  // frame's first paint: it is over before the panels are filled.
  for (int i = 0; i < 300 && frame->start_pending(); ++i) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (frame->start_pending()) return false;
  frame->process_rx_kv_pair("login", "Bench", 0);
  DConfig::SetCurrentLayout(0);
  bench_switch_on_every_panel();
  DConfig::SetChannelWindowDupe(0);
  frame->relayout();
  for (const char *channel : {"gossip", "auction", "chat"}) {
    krel_client_rpc::channel_send_data message;
    message.set_channel_name(channel);
    message.set_sent_message("~GSomebody says something on the channel.");
    frame->process_rx_channel_send_data(message);
  }
  const char group[] =
      ";sgroup;412 500 130 300 240 240 Bench\n280 350 90 90 200 220 Aldric\n"
      "35 180 0 0 60 200 Mirelle\n;egroup;";
  frame->process_rx_text_command(group, sizeof group - 1);
  for (int i = 1; i <= 8; i++) {
    wendle_rpc::button_configuration key;
    key.set_button_number(i);
    key.set_action_string("cast fireball");
    frame->process_rx_fkey_data(key);
  }
  for (int i = 1; i <= 3; i++) {
    wendle_rpc::button_configuration hint;
    hint.set_button_number(i);
    hint.set_display_string("Kill wolf");
    hint.set_action_string("kill wolf");
    frame->process_rx_hint_button_data(hint);
  }
  frame->process_rx_kv_pair("dirs", nullptr, 0x1 | 0x4 | 0x10);
  frame->relayout();
  server_numbers first;
  fill(&first, false, 0);
  send(first);
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  paint_due();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (!build_frame(argv[0])) return 0;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The frame's own exit path ends the process; the benchmark only leaves.
  _exit(0);
}
