#pragma once
// The library's report call: a text, a set of level bits and a facility code naming
// the module. Library modules report through notify_hook; the host program decides
// where reports go (the default forwards to library_code_notify).

#include <atomic>
#include <cstdint>

// Level bits of a report; a report may carry several.
enum krel_log_level : uint32_t {
  krel_log_hardfail = 0x1,
  krel_log_softfail = 0x2,
  krel_log_sanity = 0x4,
  krel_log_perf = 0x8,
  krel_log_ferr = 0x10,
  krel_log_fwarn = 0x20,
  krel_log_perr = 0x40,
  krel_log_pwarn = 0x80,
  krel_log_info = 0x100,
  krel_log_debug = 0x200,
};

// Facility codes of the modules that report. Any code without a name prints as
// "krel_unknown".
enum krel_log_facility : int32_t {
  krel_fac_core = 100,
  krel_fac_socket = 101,
  krel_fac_http = 102,
  krel_fac_json_parse = 103,
  krel_fac_ssl = 104,
  krel_fac_xml = 105,
  krel_fac_threads = 106,
  krel_fac_oggdec = 107,
  krel_fac_bulk_allocate = 108,
  krel_fac_sigsafe_logfile = 109,
  krel_fac_http_download = 110,
  krel_fac_updater = 111,
  krel_fac_rpc_basic_framer = 200,
  krel_fac_rpc_proto_framer = 201,
  krel_fac_rpc_channel_base = 202,
  krel_fac_rpc_auth_channel = 203,
  krel_fac_rpc_channel_interface = 204,
  krel_fac_server_main = 300,
  krel_fac_server_socket = 301,
  krel_fac_server_rpc_socket = 306,
  krel_fac_client_configdir = 801,
  krel_fac_client_audio_playout = 802,
  krel_fac_client_opengl = 803,
  krel_fac_rsalib = 900,
};

// The facility's fixed name, "krel_unknown" for codes without one.
const char *krel_log_facility_name(int32_t facility);
// The name of one level bit ("hardfail" ... "debug"), null for other values.
const char *krel_log_level_name(uint32_t bit);

// Global verbosity, 3 at start. Reports and the callers' own debug lines compare
// against it; worker threads read it while the main thread may change it.
extern std::atomic<int32_t> krel_debug_level;

// The host's report call. Library code calls this; it forwards to the installed hook
// (library_code_notify unless another is installed). Always returns 0.
int notify_hook(const char *text, uint32_t level, int32_t facility);
typedef int (*krel_notify_fn)(const char *text, uint32_t level, int32_t facility);
// Installs the body of notify_hook and returns the previous one; null restores the
// default. Used by the client's hooks and by tests that record reports.
krel_notify_fn krel_set_notify_hook(krel_notify_fn fn);

// The library's report sink: gates, tags and prints the report (facility 108 is
// deferred to the main loop's scheduler). Always returns 0.
int library_code_notify(const char *text, uint32_t level, int32_t facility);
// Callback of the deferred facility-108 event; runs on the main loop's thread.
void library_code_notify_deferred(char *text, int32_t level, int32_t facility);

// Prints "tag text\n" when tracing is on and the level passes the mask and the
// debug level.
void krel_trace_print(const char *tag, const char *text, uint32_t level, int32_t facility);
// True when a report of this level would print now (trace switch, mask, debug level).
bool krel_trace_would_print(uint32_t level);
void krel_trace_enable();
void krel_trace_disable();
void krel_trace_set_mask(uint32_t bits);
// The current trace switch and suppression mask (so that a caller can restore them).
int32_t krel_trace_is_enabled();
uint32_t krel_trace_get_mask();

// Does nothing; a place for a debugger breakpoint after invalid-input reports.
void krel_error_breakpoint();
