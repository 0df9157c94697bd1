/*
 * Tests how a report becomes a log line: which ones are printed, how the tag before the text is
 * built, and how a replaced hook, the bulk allocator and a failing log change the path. A report
 * goes through the notify hook to the library's sink, which checks the trace switch, the mask and
 * the debug level. Reports of the bulk allocator are posted to the global scheduler and printed
 * when it next runs, so those tests run it by hand. A fixed clock and time zone make the
 * timestamps in the expected lines constant.
 */
#include "runtime/report.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "runtime/event_scheduler.h"
#include "runtime/logfile.h"
#include "runtime/string_buffer.h"
#include "runtime/test_clock.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"
#include "support/time_zone.h"

namespace {

// 2024-02-29 23:59:58 UTC.
constexpr int64_t leap_day_useconds = 1709251198LL * 1000000;

class report_test : public testing::Test {
 protected:
  // The clock is installed first, so that events left by other tests already run at the fixed
  // time.
  void SetUp() override {
    krel_test_clock_install(leap_day_useconds);
    // Leave nothing behind from other tests in the shared scheduler.
    krel_global_scheduler().run();
  }
  // Events a test left behind run here, before the clock is taken away, and can't write into a
  // later test's capture.
  void TearDown() override {
    krel_global_scheduler().run();
    krel_test_clock_uninstall();
  }

  // Members are destroyed after TearDown, so both guards are still in place while the last events
  // run.
  report_state_guard state;
  time_zone_guard zone{"UTC"};
};

// One report and the settings it meets; expected is the whole log output, empty when the report is
// held back.
struct gate_case {
  uint32_t level;
  int32_t facility;
  int32_t debug_level;
  uint32_t mask;
  bool tracing;
  const char *expected;
};

// Masked bits are removed first, and with no bit left nothing prints. If info (0x100) is among the
// rest, debug level 3 is needed; for softfail alone 1 is enough. So 0x102 at level 2 is silent,
// but with mask 0x100 only 0x2 counts and the line prints. The tag still names the bits of the
// unmasked level.
TEST_F(report_test, report_line_follows_level_bits_mask_and_debug_level) {
  const gate_case cases[] = {
      {0x2, 100, 3, 0, true, "krel_core.softfail x\n"},
      {0x2, 100, 1, 0, true, "krel_core.softfail x\n"},
      {0x2, 100, 0, 0, true, ""},
      {0x102, 100, 3, 0, true, "krel_core.softfail.info x\n"},
      {0x102, 100, 2, 0, true, ""},
      {0x102, 100, 1, 0, true, ""},
      // A masked info bit no longer asks for level 3, but is still named.
      {0x102, 100, 2, 0x100, true, "krel_core.softfail.info x\n"},
      {0x100, 100, 3, 0x100, true, ""},
      {0x100, 100, 3, 0, true, "krel_core.info x\n"},
      {0x2, 100, 3, 0x2, true, ""},
      {0x2, 100, 3, 0, false, ""},
      {0x0, 100, 3, 0, true, ""},
      {0x101, 101, 3, 0, true, "krel_socket.hardfail.info x\n"},
      {0x3ff, 204, 3, 0, true,
       "krel_rpc_channel_interface.hardfail.softfail.sanity.perf.ferr.fwarn.perr.pwarn.info.debug x\n"},
      {0x2, 117, 3, 0, true, "krel_unknown.softfail x\n"},
      {0x2, 999, 3, 0, true, "krel_unknown.softfail x\n"},
      // A bit without a name still lets the report print.
      {0x400, 100, 3, 0, true, "krel_core x\n"},
  };
  for (const gate_case &c : cases) {
    log_capture log;
    krel_debug_level = c.debug_level;
    krel_trace_set_mask(c.mask);
    if (c.tracing) {
      krel_trace_enable();
    } else {
      krel_trace_disable();
    }
    // The result is 0 whether or not the report was printed.
    EXPECT_EQ(0, library_code_notify("x", c.level, c.facility));
    EXPECT_EQ(c.expected, log.text()) << "level 0x" << std::hex << c.level << std::dec << " facility " << c.facility
                                      << " debug " << c.debug_level << " mask 0x" << std::hex << c.mask;
  }
}

TEST_F(report_test, null_text_prints_as_null_marker) {
  log_capture log;
  library_code_notify(nullptr, krel_log_sanity, krel_fac_core);
  EXPECT_EQ("krel_core.sanity (null)\n", log.text());
}

// Debug level 0 silences even a hard failure, and level 2 still holds back info.
TEST_F(report_test, suppressed_report_writes_nothing_at_all) {
  log_capture log;
  krel_debug_level = 0;
  library_code_notify("quiet", krel_log_hardfail, krel_fac_core);
  krel_debug_level = 2;
  library_code_notify("quiet", krel_log_info, krel_fac_socket);
  EXPECT_EQ("", log.text());
}

// Names follow the bits from lowest to highest, whatever the facility. An unknown facility becomes
// krel_unknown, and a level of 0 gives the facility alone, without a dot.
TEST_F(report_test, log_tag_names_facility_and_each_bit_in_order) {
  struct tag_case {
    uint32_t level;
    int32_t facility;
    const char *tag;
  };
  const tag_case cases[] = {
      {0x2, 100, "krel_core.softfail"},
      {0x101, 101, "krel_socket.hardfail.info"},
      {0x200, 102, "krel_http.debug"},
      {0x4, 104, "krel_ssl.sanity"},
      {0x8, 105, "krel_xml.perf"},
      {0x10, 106, "krel_threads.ferr"},
      {0x20, 107, "krel_oggdec.fwarn"},
      {0x40, 108, "krel_bulk_allocate.perr"},
      {0x80, 109, "krel_sigsafe_logfile.pwarn"},
      {0x1, 110, "krel_http_download.hardfail"},
      {0x1, 111, "krel_updater.hardfail"},
      {0x1, 200, "krel_rpc_basic_framer.hardfail"},
      {0x1, 201, "krel_rpc_proto_framer.hardfail"},
      {0x1, 202, "krel_rpc_channel_base.hardfail"},
      {0x1, 203, "krel_rpc_auth_channel.hardfail"},
      {0x1, 300, "krel_server_main.hardfail"},
      {0x1, 301, "krel_server_socket.hardfail"},
      {0x1, 306, "krel_server_rpc_socket.hardfail"},
      {0x1, 801, "krel_client_configdir.hardfail"},
      {0x1, 802, "krel_client_audio_playout.hardfail"},
      {0x1, 900, "krel_rsalib.hardfail"},
      {0x1, 1004, "krel_universe_aliengen.hardfail"},
      {0x1, 0, "krel_unknown.hardfail"},
      {0x1, -100, "krel_unknown.hardfail"},
      {0x0, 100, "krel_core"},
  };
  for (const tag_case &c : cases) {
    krel_string_buffer tag;
    tag.append_log_tag(c.level, c.facility);
    EXPECT_STREQ(c.tag, tag.text());
  }
}

// The 12 characters of room hold "krel_core." and the first two letters of "softfail"; the tag is
// cut inside a word.
TEST_F(report_test, log_tag_stops_at_capacity) {
  krel_string_buffer tag;
  tag.init_heap(12);
  tag.set_quiet(1);
  tag.append_log_tag(krel_log_softfail, krel_fac_core);
  EXPECT_STREQ("krel_core.so", tag.text());
  tag.destroy_heap();
}

TEST_F(report_test, notify_hook_defaults_to_library_sink_and_can_be_replaced) {
  log_capture log;
  EXPECT_EQ(0, notify_hook("plain", krel_log_softfail, krel_fac_core));
  {
    // While it lives, the recorder takes the reports in place of the library's sink: "recorded" is
    // absent from the log checked below.
    report_recorder recorder;
    notify_hook("recorded", krel_log_sanity | krel_log_info, krel_fac_xml);
    ASSERT_EQ(1u, recorder.count());
    EXPECT_EQ("recorded", recorder.reports()[0].text);
    EXPECT_EQ(krel_log_sanity | krel_log_info, recorder.reports()[0].level);
    EXPECT_EQ(krel_fac_xml, recorder.reports()[0].facility);
  }
  notify_hook("plain again", krel_log_softfail, krel_fac_core);
  EXPECT_EQ("krel_core.softfail plain\nkrel_core.softfail plain again\n", log.text());
  // Setting a hook returns the one before it, which shows that the recorder had put the library's
  // sink back.
  EXPECT_EQ(library_code_notify, krel_set_notify_hook(nullptr));
}

TEST_F(report_test, nested_recorders_restore_outer_one) {
  report_recorder outer;
  {
    report_recorder inner;
    notify_hook("inner", krel_log_softfail, krel_fac_core);
    EXPECT_EQ(1u, inner.count());
  }
  notify_hook("outer", krel_log_softfail, krel_fac_core);
  ASSERT_EQ(1u, outer.count());
  EXPECT_EQ("outer", outer.reports()[0].text);
}

// immediate_lines tells whether the call itself writes to the log; tagged is the line that follows
// when the scheduler runs.
struct deferral_case {
  uint32_t level;
  bool immediate_lines;
  const char *tagged;
};

// Hardfail, softfail and sanity write two plain lines at once, since the process may not live
// until the scheduler runs; perf and info alone only wait. One serious bit is enough: 0x101
// carries info but also hardfail, so it writes at once. In both groups the tagged line comes
// later.
TEST_F(report_test, bulk_allocator_reports_wait_for_the_scheduler) {
  const deferral_case cases[] = {
      {0x1, true, "krel_bulk_allocate.hardfail boom\n"}, {0x2, true, "krel_bulk_allocate.softfail boom\n"},
      {0x4, true, "krel_bulk_allocate.sanity boom\n"},   {0x101, true, "krel_bulk_allocate.hardfail.info boom\n"},
      {0x8, false, "krel_bulk_allocate.perf boom\n"},    {0x100, false, "krel_bulk_allocate.info boom\n"},
  };
  const std::string immediate =
      "20240229235958: bulk_alloc boom\n"
      "20240229235958: library_code_notify - Error in bulk allocator, system is probably going down.\n";
  for (const deferral_case &c : cases) {
    log_capture log;
    library_code_notify("boom", c.level, krel_fac_bulk_allocate);
    std::string before = log.text();
    EXPECT_EQ(c.immediate_lines ? immediate : "", before) << "level 0x" << std::hex << c.level;
    krel_global_scheduler().run();
    EXPECT_EQ(before + c.tagged, log.text()) << "level 0x" << std::hex << c.level;
  }
}

// A datagram socket keeps the bounds between writes, so the three entries show that no line was
// written in pieces: two during the call and the tagged one from the scheduler.
TEST_F(report_test, bulk_allocator_immediate_lines_are_one_write_each) {
  log_capture log(log_capture::datagram);
  library_code_notify("boom", krel_log_hardfail, krel_fac_bulk_allocate);
  krel_global_scheduler().run();
  std::vector<std::string> writes = log.writes();
  ASSERT_EQ(3u, writes.size());
  EXPECT_EQ("20240229235958: bulk_alloc boom\n", writes[0]);
  EXPECT_EQ("krel_bulk_allocate.hardfail boom\n", writes[2]);
}

TEST_F(report_test, deferred_bulk_allocator_report_keeps_its_own_text_copy) {
  log_capture log;
  char text[] = "first";
  library_code_notify(text, krel_log_perf, krel_fac_bulk_allocate);
  // Changed after the call but before the scheduler runs; the log still shows "first", so the
  // event can't be pointing at the caller's buffer.
  text[0] = 'X';
  library_code_notify(nullptr, krel_log_perf, krel_fac_bulk_allocate);
  krel_global_scheduler().run();
  // Newest first, as the scheduler runs events posted between two runs.
  EXPECT_EQ("krel_bulk_allocate.perf (null)\nkrel_bulk_allocate.perf first\n", log.text());
}

// The debug level that counts is the one at printing time: the report is accepted at the earlier
// level, then dropped because the level is 0 when its event runs.
TEST_F(report_test, deferred_bulk_allocator_report_is_gated_when_it_runs) {
  log_capture log;
  library_code_notify("later", krel_log_perf, krel_fac_bulk_allocate);
  krel_debug_level = 0;
  krel_global_scheduler().run();
  EXPECT_EQ("", log.text());
}

TEST_F(report_test, report_while_printing_one_shows_as_reentry_lines) {
  // A datagram larger than the socket's send buffer fails as a whole, while short
  // lines still pass: the failed write reports while the first report is printing.
  log_capture log(log_capture::datagram);
  // The kernel raises so small a value to its own minimum, which short lines fit into and the huge
  // one doesn't.
  int small = 1;
  ASSERT_EQ(0, setsockopt(krel_global_logfile().file.fd.load(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)));
  std::string huge(20000, 'h');
  library_code_notify(huge.c_str(), krel_log_softfail, krel_fac_core);
  std::vector<std::string> writes = log.writes();
  ASSERT_EQ(2u, writes.size());
  // The report's own line is lost and counted; the count goes out before the next line.
  const std::string lost = "krel_core.softfail " + std::string(200 - 19, 'h') + "... (10239 bytes)";
  EXPECT_EQ("Log: 1 more lines left out while the log could not be written, the first: " + lost +
                "\n20240229235958: Warning in library_code_notify(), reentry lock violated.  String was:  \n",
            writes[0]);
  EXPECT_EQ("20240229235958: Error in krel_signal_safe_logfile::write(), write failed.\n", writes[1]);
  // The flag is clear again: the next report prints normally.
  library_code_notify("after", krel_log_softfail, krel_fac_core);
  writes = log.writes();
  ASSERT_EQ(3u, writes.size());
  EXPECT_EQ("krel_core.softfail after\n", writes[2]);
}

TEST_F(report_test, trace_switch_and_mask_can_be_read_back) {
  krel_trace_disable();
  EXPECT_EQ(0, krel_trace_is_enabled());
  krel_trace_enable();
  EXPECT_EQ(1, krel_trace_is_enabled());
  // 0x300 is info and debug together. A level of just these two has nothing left to print, while
  // info with perf keeps the perf bit.
  krel_trace_set_mask(0x300);
  EXPECT_EQ(0x300u, krel_trace_get_mask());
  EXPECT_FALSE(krel_trace_would_print(krel_log_info | krel_log_debug));
  EXPECT_TRUE(krel_trace_would_print(krel_log_info | krel_log_perf));
}

TEST_F(report_test, level_and_facility_names) {
  EXPECT_STREQ("hardfail", krel_log_level_name(0x1));
  EXPECT_STREQ("debug", krel_log_level_name(0x200));
  // A name belongs to exactly one bit: two bits at once (0x3) or a bit without a name (0x400) give
  // null, so callers must check. An unknown facility gives a text instead.
  EXPECT_EQ(nullptr, krel_log_level_name(0x3));
  EXPECT_EQ(nullptr, krel_log_level_name(0x400));
  EXPECT_STREQ("krel_unknown", krel_log_facility_name(117));
}

}  // namespace
