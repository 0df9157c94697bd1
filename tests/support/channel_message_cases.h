/*
 * Pairs each scenario line with the service name and a function that builds the same message
 * through the generated class and returns its bytes. A test walks the one shared table, feeds the
 * line to the server and compares what arrives with the result of expected(). The line and the
 * setters beside it state the same values twice, so a change to one needs the same change to the
 * other.
 */
#pragma once
// One message on each of the client's fourteen receive channels, as a scenario line of
// the test server, and the bytes the generated message class writes for it, which are
// what the program must send and what the client must take apart again. The test
// server's own test checks the bytes on the wire; the client's end-to-end test checks
// what reaches its main frame.

#include <functional>
#include <string>
#include <vector>

#include "client/krel_soundpack_rpc.pb.h"
#include "client/wendle_rpc_messages.pb.h"
#include "krel_mud/client_interface/kci_rpc_base.pb.h"
#include "krel_mud/client_interface/kci_rpc_socket_generic.pb.h"
#include "support/test_server_program.h"

// A scenario line, the service of its channel, and the bytes of its message.
struct channel_case {
  const char *line;
  const char *service;
  // Builds the message anew at each call, so nothing is serialized while the table itself is being
  // set up.
  std::function<std::string()> expected;
};

// The table is built at the first call and lives until the process ends, so references and the
// pointers to its literals stay valid between tests.
inline const std::vector<channel_case> &channel_cases() {
  using namespace krel_client_rpc;
  using namespace wendle_rpc;
  static const std::vector<channel_case> cases = {
      {R"(text "\e[1;31mred\e[0m ;sfoo;DATA;efoo; \xff\xfb\x01 caf\xe9\n")", "text_block",
       [] {
         // The scenario line is a raw string, so its backslash escapes reach the server as typed
         // and are decoded there; here the compiler turns the same escapes into real bytes. The
         // values cover an escape sequence, marker-like text, bytes 0xff 0xfb 0x01 and a lone
         // 0xe9, which is not valid UTF-8.
         return bytes_of<text_block>(
             [](text_block *m) { m->set_text("\x1b[1;31mred\x1b[0m ;sfoo;DATA;efoo; \xff\xfb\x01 caf\xe9\n"); });
       }},
      {"send kvp key=login kvalue=\"Tester the brave\" ivalue=-1", "kvp",
       [] {
         return bytes_of<generic_kv_event>([](generic_kv_event *m) {
           m->set_key("login");
           m->set_kvalue("Tester the brave");
           // A negative value checks that the sign survives the trip from text to message.
           m->set_ivalue(-1);
         });
       }},
      {"send skystate outdoors=1 sky_visible=1 time_of_day=725 printed_time_of_day_string=12:05", "skystate",
       [] {
         return bytes_of<sky_and_time>([](sky_and_time *m) {
           m->set_outdoors(1);
           m->set_sky_visible(1);
           m->set_time_of_day(725);
           m->set_printed_time_of_day_string("12:05");
         });
       }},
      {"send popup_window_create name=notes display_name=Notes columns=40 rows=0 command=look options=nowrap",
       "popup_window_create",
       [] {
         return bytes_of<popup_window>([](popup_window *m) {
           m->set_name("notes");
           m->set_display_name("Notes");
           // The line also says rows=0, yet rows is not set here: the case holds only while an
           // explicit zero adds nothing to the serialized bytes.
           m->set_columns(40);
           m->set_command("look");
           m->set_options("nowrap");
         });
       }},
      {"send hint button_number=2 display_string=Look action_string=look tt_string=\"Look around\"", "hint",
       [] {
         return bytes_of<button_configuration>([](button_configuration *m) {
           m->set_button_number(2);
           m->set_display_string("Look");
           m->set_action_string("look");
           m->set_tt_string("Look around");
         });
       }},
      {"send fkey button_number=1 action_string=score", "fkey",
       [] {
         // The same message class as for hint, so only the service name tells the two channels
         // apart.
         return bytes_of<button_configuration>([](button_configuration *m) {
           m->set_button_number(1);
           m->set_action_string("score");
         });
       }},
      {"send hpbar hp=42 hp_max=50 mana=-3 mana_max=30 move=80 move_max=80", "hpbar",
       [] {
         return bytes_of<hpbar_data>([](hpbar_data *m) {
           m->set_hp(42);
           m->set_hp_max(50);
           m->set_mana(-3);
           m->set_mana_max(30);
           m->set_move(80);
           m->set_move_max(80);
         });
       }},
      {"send xp2l progress=250,1000,0,4294967295", "xp2l",
       [] {
         return bytes_of<exp_to_level>([](exp_to_level *m) {
           // The list runs up to 4294967295, the largest uint32_t, which a signed 32-bit parse
           // would not hold. The zero in third place is an element like the others and must keep
           // its position.
           for (uint32_t v : {250u, 1000u, 0u, 4294967295u}) m->add_progress(v);
         });
       }},
      {"send enemyhp enemy_name=\"a grey wolf\" health_percent=66", "enemyhp",
       [] {
         return bytes_of<enemy_hp_data>([](enemy_hp_data *m) {
           m->set_enemy_name("a grey wolf");
           m->set_health_percent(66);
         });
       }},
      {"send iconbar icon1=1 icon3=1 icon6=7", "iconbar",
       [] {
         return bytes_of<icon_bar_data>([](icon_bar_data *m) {
           // The line names icons 1, 3 and 6 alone; the others stay unset on both sides.
           m->set_icon1(1);
           m->set_icon3(1);
           m->set_icon6(7);
         });
       }},
      {"send sound short_clip_filename=footstep", "sound",
       [] {
         return bytes_of<audio_playout_data>([](audio_playout_data *m) { m->set_short_clip_filename("footstep"); });
       }},
      {"send music op=SOFT_START_PLAYOUT filename=x channel_name=bgm", "music",
       [] {
         return bytes_of<krel_soundpack_rpc::music_playout_data>([](krel_soundpack_rpc::music_playout_data *m) {
           // The setters run in a different order from the line's fields. That does not matter, as
           // the generated class writes fields in its own order, not in the order they were set.
           m->set_channel_name("bgm");
           m->set_op(krel_soundpack_rpc::SOFT_START_PLAYOUT);
           m->set_filename("x");
         });
       }},
      {"send channelsend channel_name=chat sent_message=\"Bob chats 'hi'\"", "channelsend",
       [] {
         return bytes_of<channel_send_data>([](channel_send_data *m) {
           m->set_channel_name("chat");
           // In the line the double quotes only hold the words together and are not sent; the
           // single quotes are part of the text.
           m->set_sent_message("Bob chats 'hi'");
         });
       }},
      {"send room_terrain_metadata base_colors=8421504,255 extra_colors=0,0 shade_colors=0,1 "
       "highlight_colors=16777215,0",
       "room_terrain_metadata",
       [] {
         return bytes_of<room_terrain_metadata>([](room_terrain_metadata *m) {
           // Colours are plain decimal numbers in the line: 8421504 is 0x808080 and 16777215 is
           // 0xffffff. Each list has two entries, and the pair of zeros in extra_colors must
           // arrive as two elements, not as an empty list.
           for (uint32_t v : {8421504u, 255u}) m->add_base_colors(v);
           for (uint32_t v : {0u, 0u}) m->add_extra_colors(v);
           for (uint32_t v : {0u, 1u}) m->add_shade_colors(v);
           for (uint32_t v : {16777215u, 0u}) m->add_highlight_colors(v);
         });
       }},
  };
  return cases;
}
