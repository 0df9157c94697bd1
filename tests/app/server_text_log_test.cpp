// Text from the server, a download or a file in the log: whatever its length, every log
// site quotes it cut to a prefix with its full length named, so a hostile server cannot
// copy megabytes into the log (or through it to the terminal). Each case hands one site
// a text of three megabytes at the loudest debug level and reads the whole log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/config_directory.h"
#include "app/config_words.h"
#include "app/dconfig.h"
#include "app/recording_settings_appliers.h"
#include "app/scratch_registry_test.h"
#include "app/system_config.h"
#include "audio/music_request.h"
#include "audio/soundpack.h"
#include "krel_rpc/channel_interface.h"
#include "krel_rpc/krel_proto_framer_frameinfo.pb.h"
#include "net/file_manifest.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"
#include "support/log_capture.h"

namespace {

constexpr size_t huge_length = 3145728;

class no_frame : public krel_config_word_target {
 public:
  int32_t automap_shown() override { return 0; }
  void set_automap_display(int32_t) override {}
  void flash(krel_config_element) override {}
};

struct site_case {
  const char *name;
  // Hands the site the huge text; answers the outside text the site logs.
  std::function<std::string(const std::string &huge)> run;
};

using server_text_log = scratch_registry_test;

TEST_F(server_text_log, every_site_quotes_a_huge_text_cut_with_its_length) {
  const std::vector<site_case> cases = {
      {"unknown configuration word",
       [](const std::string &huge) {
         no_frame frame;
         krel_config_cmd_process(huge.c_str(), &frame);
         return huge;
       }},
      {"bad action of a configuration word",
       [](const std::string &huge) {
         no_frame frame;
         krel_config_cmd_process(("hint_buttons " + huge).c_str(), &frame);
         return huge;
       }},
      {"character name of a log-in",
       [](const std::string &huge) {
         DConfig::instance()->select_character(huge.c_str());
         return huge;
       }},
      {"music channel name",
       [](const std::string &huge) {
         krel_soundpack soundpack;
         krel_music_request request;
         request.channel_name = huge.c_str();
         krel_string_buffer failure;
         soundpack.control_music_playout(request, &failure);
         return huge;
       }},
      {"unknown service of a packet",
       [](const std::string &huge) {
         krel_rpc_channel_interface interface;
         krel_rpc::krel_proto_framer_frameinfo header;
         header.set_message_type(krel_rpc::RPC_MESSAGE_TYPE_PACKET);
         header.set_rpc_service_name(huge);
         header.set_proto_name("krel_server_rpc.keepalive_info");
         interface.rx_store_block(&header, reinterpret_cast<const uint8_t *>(""), 0);
         return huge;
       }},
      {"bad manifest line",
       [](const std::string &huge) {
         mzu_file_manifest_entry entry;
         mzu_parse_manifest_line("downloaded data", huge.c_str(), &entry);
         return huge;
       }},
      {"refused manifest name",
       [](const std::string &huge) {
         const std::string line = "0123456789abcdef 12 /" + huge;
         mzu_file_manifest_entry entry;
         mzu_parse_manifest_line("downloaded data", line.c_str(), &entry);
         return line;
       }},
      {"copy that overflows",
       [](const std::string &huge) {
         char name[16];
         safe_strcpy(name, huge.c_str(), sizeof name);
         return huge;
       }},
  };
  const std::string huge(huge_length, 'n');
  for (const site_case &c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    krel_debug_level = 3;
    const std::string logged = c.run(huge);
    krel_debug_level = 0;
    const std::string text = log.text();
    const std::string quoted = logged.substr(0, 200) + "... (" + std::to_string(logged.size()) + " bytes)";
    EXPECT_NE(text.find(quoted), std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(text.find(std::string(201, 'n')), std::string::npos);
    EXPECT_LT(text.size(), 4096u);
  }
}

}  // namespace
