/*
 * Turns a report (text, level bits, facility code) into one tagged line of the log. notify_hook
 * passes it to the installed body, by default library_code_notify, which checks the level, builds
 * the tag and goes on to krel_trace_print. Bulk allocator reports go through a scheduler event
 * instead and are printed when it runs. Switch, mask, debug level and hook are atomics shared by
 * the threads; a per-thread flag catches a report made during another one.
 */
#include "runtime/report.h"

#include <atomic>
#include <cstdio>

#include "runtime/event_scheduler.h"
#include "runtime/log_summary.h"
#include "runtime/logfile.h"
#include "runtime/string_buffer.h"

std::atomic<int32_t> krel_debug_level{3};

namespace {

struct facility_name {
  int32_t code;
  const char *name;
};

const facility_name facility_names[] = {
    {100, "krel_core"},
    {101, "krel_socket"},
    {102, "krel_http"},
    {103, "krel_json_parse"},
    {104, "krel_ssl"},
    {105, "krel_xml"},
    {106, "krel_threads"},
    {107, "krel_oggdec"},
    {108, "krel_bulk_allocate"},
    {109, "krel_sigsafe_logfile"},
    {110, "krel_http_download"},
    {111, "krel_updater"},
    {112, "krel_http_verify_list"},
    {113, "krel_threaded_socket"},
    {114, "krel_ldesc_editor"},
    {115, "krel_vnum_list"},
    {116, "krel_win32"},
    {200, "krel_rpc_basic_framer"},
    {201, "krel_rpc_proto_framer"},
    {202, "krel_rpc_channel_base"},
    {203, "krel_rpc_auth_channel"},
    {204, "krel_rpc_channel_interface"},
    {300, "krel_server_main"},
    {301, "krel_server_socket"},
    {302, "krel_server_socket_filter"},
    {303, "krel_server_socket_http_base"},
    {304, "krel_server_email_queue"},
    {305, "krel_server_socket_http_link"},
    {306, "krel_server_rpc_socket"},
    {307, "krel_server_rpc_channel"},
    {400, "krel_server_help_system"},
    {401, "krel_server_name_gen"},
    {402, "krel_server_mudmail_system"},
    {403, "krel_server_name_exclude_list"},
    {404, "krel_server_event_log"},
    {405, "krel_server_siteban"},
    {500, "krel_player_account"},
    {501, "krel_player_account_manager"},
    {502, "krel_version_tag_list"},
    {503, "krel_client_account_repository"},
    {600, "krel_webserver_base"},
    {601, "krel_webserver_login_session"},
    {602, "krel_webserver_shopping_cart"},
    {603, "krel_webserver_stripe_charge"},
    {700, "krel_mud_player_channels"},
    {701, "krel_mud_object_filter"},
    {702, "krel_mud_email_service"},
    {800, "krel_client_logger"},
    {801, "krel_client_configdir"},
    {802, "krel_client_audio_playout"},
    {803, "krel_client_opengl"},
    {900, "krel_rsalib"},
    {1000, "krel_universe_base"},
    {1001, "krel_universe_gen"},
    {1002, "krel_universe_display"},
    {1003, "krel_universe_live"},
    {1004, "krel_universe_aliengen"},
};

// Level bit names, lowest bit first.
const char *const level_names[] = {"hardfail", "softfail", "sanity", "perf", "ferr",
                                   "fwarn",    "perr",     "pwarn",  "info", "debug"};
constexpr int level_name_count = sizeof(level_names) / sizeof(level_names[0]);
// A report line is cut as a printf line of the log is.
constexpr size_t report_line_size = 10240;

std::atomic<int32_t> trace_switch{1};
std::atomic<uint32_t> trace_mask{0};
// Null stands for library_code_notify.
std::atomic<krel_notify_fn> notify_body{nullptr};

// Set while this thread composes and prints a report; every thread reports on its
// own, so the flag is per thread.
thread_local int32_t report_reentry = 0;

int32_t debug_level_now() {
  return krel_debug_level.load(std::memory_order_relaxed);
}

void print_tagged(const char *text, uint32_t level, int32_t facility) {
  krel_string_buffer tag;
  tag.append_log_tag(level, facility);
  krel_trace_print(tag.text(), text, level, facility);
}

void defer_bulk_allocator_report(const char *text, uint32_t level) {
  // One of these bits is enough: 0x104 (sanity and info) is logged at once, ahead of the event,
  // while 0x8 (perf) alone waits for the event.
  if (level & (krel_log_hardfail | krel_log_softfail | krel_log_sanity)) {
    krel_log_line_pair("bulk_alloc", text);
    krel_log_line("library_code_notify - Error in bulk allocator, system is probably going down.");
  }
  krel_event_base *event =
      new krel_event_c1_i1_i2(library_code_notify_deferred, text, (int32_t)level, krel_fac_bulk_allocate);
  krel_global_scheduler().post_event(event, 0);
}

}  // namespace

const char *krel_log_facility_name(int32_t facility) {
  for (const facility_name &entry : facility_names) {
    if (entry.code == facility) return entry.name;
  }
  return "krel_unknown";
}

const char *krel_log_level_name(uint32_t bit) {
  for (int i = 0; i < level_name_count; i++) {
    // Matches a single named bit: 0x4 gives "sanity", while 0 or a combination such as 0x5 ends in
    // null.
    if (bit == (1u << i)) return level_names[i];
  }
  return nullptr;
}

// Facility name, then each set bit from the lowest up: level 0x5 with facility 900 gives
// "krel_rsalib.hardfail.sanity". Bits above debug add nothing.
void krel_string_buffer::append_log_tag(uint32_t level, int facility) {
  append(krel_log_facility_name(facility));
  for (int i = 0; i < level_name_count; i++) {
    if (!(level & (1u << i))) continue;
    append_char('.');
    append(level_names[i]);
  }
}

int notify_hook(const char *text, uint32_t level, int32_t facility) {
  krel_notify_fn body = notify_body.load(std::memory_order_acquire);
  if (!body) body = library_code_notify;
  return body(text, level, facility);
}

krel_notify_fn krel_set_notify_hook(krel_notify_fn fn) {
  // The default is stored as null and translated back on return, so the result is never null and
  // can be passed in again to restore the earlier hook.
  krel_notify_fn previous = notify_body.exchange(fn == library_code_notify ? nullptr : fn);
  return previous ? previous : library_code_notify;
}

int library_code_notify(const char *text, uint32_t level, int32_t facility) {
  // A report raised while this thread is already printing one would recurse, so its text goes to
  // the log untagged and ungated. The flag stays set because the outer call clears it.
  if (report_reentry) {
    krel_log_line("Warning in library_code_notify(), reentry lock violated.  String was:  ");
    krel_log_line(text);
    return 0;
  }
  // Stands before the level check, so these reports are queued whatever the switch and mask say;
  // krel_trace_print applies the check when the event runs.
  if (facility == krel_fac_bulk_allocate) {
    report_reentry = 1;
    defer_bulk_allocator_report(text, level);
    report_reentry = 0;
    return 0;
  }
  // A report that would not print costs no formatting.
  if (!krel_trace_would_print(level)) return 0;
  report_reentry = 1;
  print_tagged(text, level, facility);
  report_reentry = 0;
  return 0;
}

// Calls print_tagged directly: going back through library_code_notify with facility 108 would only
// queue the report again.
void library_code_notify_deferred(char *text, int32_t level, int32_t facility) {
  report_reentry = 1;
  print_tagged(text, (uint32_t)level, facility);
  report_reentry = 0;
}

bool krel_trace_would_print(uint32_t level) {
  if (!trace_switch.load(std::memory_order_relaxed)) return false;
  // Masked bits are dropped one by one: 0x104 under mask 0x100 still counts as 0x4. Level 0 never
  // prints.
  uint32_t unmasked = level & ~trace_mask.load(std::memory_order_relaxed);
  if (!unmasked) return false;
  // An unmasked info bit needs debug level 3 or more, even beside graver bits; other levels, debug
  // included, need 1.
  return debug_level_now() > ((unmasked & krel_log_info) ? 2 : 0);
}

void krel_trace_print(const char *tag, const char *text, uint32_t level, int32_t) {
  // Repeats the check of library_code_notify because deferred reports and direct callers arrive
  // here without it.
  if (!krel_trace_would_print(level)) return;
  // Reports share this one call site: the tag and text tell their kinds apart.
  char line[report_line_size];
  snprintf(line, sizeof line, "%s %s\n", tag ? tag : "(null)", text ? text : "(null)");
  krel_log_summary_write_line(reinterpret_cast<const void *>(&krel_trace_print), line);
}

void krel_trace_enable() {
  trace_switch.store(1);
}

void krel_trace_disable() {
  trace_switch.store(0);
}

void krel_trace_set_mask(uint32_t bits) {
  trace_mask.store(bits);
}

int32_t krel_trace_is_enabled() {
  return trace_switch.load();
}

uint32_t krel_trace_get_mask() {
  return trace_mask.load();
}

void krel_error_breakpoint() {}
