#include "app/system_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/config_directory.h"
#include "app/recorded_notices.h"
#include "client/system_config_services.h"
#include "runtime/process_start.h"
#include "runtime/report.h"
#include "runtime/test_clock.h"
#include "support/child_process.h"
#include "support/full_disk.h"
#include "support/home_guard.h"
#include "support/report_recorder.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

const char header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
const char file_name[] = "vellmora.cfg";
const char writing[] = "krel_client_system_config::save_system_config_file() - writing config file '";
constexpr int64_t assigned_at = 1700000123;

// A configuration directory of the test's own: a scratch HOME whose hidden directory is
// chosen, and a test clock at a fixed time.
class system_config_test : public testing::Test {
 protected:
  void SetUp() override {
    home.emplace(scratch.path().c_str());
    report_recorder quiet;
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    directory = krel_client_get_config_directory();
    ASSERT_EQ(directory, scratch.file(".Vellmora"));
    krel_test_clock_install(assigned_at * 1000000);
  }
  void TearDown() override {
    krel_test_clock_uninstall();
    home.reset();
  }

  std::string path() const { return directory + "/" + file_name; }
  std::string content() const { return scratch.read_file(".Vellmora/" + std::string(file_name)); }
  void write(const std::string &text) const { scratch.write_file(".Vellmora/" + std::string(file_name), text); }
  bool exists() const { return std::filesystem::exists(path()); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(directory)) names.push_back(e.path().filename());
    return names;
  }

  // A record that saves to the test's file: its first load names the file (there is
  // none yet, so the record keeps its defaults).
  void name_file(krel_client_system_config *config) const {
    report_recorder quiet;
    std::filesystem::remove(path());
    ASSERT_EQ(config->load_system_config_file(file_name), 0);
  }

  // Reports that a test does not look at stay out of the output, and lines for the
  // player do not wait for the next test's display.
  report_recorder unread_reports;
  recorded_notices untold;
  scratch_directory scratch;
  std::string directory;
  std::optional<home_guard> home;
};

std::string body(const std::string &uuid, int64_t time, const std::string &name, int audio, int music) {
  std::string text = header;
  text += "<system_config_list>\n";
  text += "  <uuid>" + uuid + "</uuid>\n";
  text += "  <uuid_create_time>" + std::to_string(time) + "</uuid_create_time>\n";
  if (!name.empty()) text += "  <curr_config>" + name + "</curr_config>\n";
  text += "  <system_audio_enable>" + std::to_string(audio) + "</system_audio_enable>\n";
  text += "  <system_music_enable>" + std::to_string(music) + "</system_music_enable>\n";
  text += "</system_config_list>\n\n";
  return text;
}

bool is_default_uuid(const std::string &uuid) {
  if (uuid.size() != 24 || uuid.rfind("DFLT", 0) != 0) return false;
  for (char c : uuid.substr(4)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

TEST_F(system_config_test, starts_from_defaults_and_makes_the_uuid_once) {
  krel_client_system_config config;
  EXPECT_STREQ(config.curr_config, "");
  EXPECT_EQ(config.system_audio_enable, 1);
  EXPECT_EQ(config.system_music_enable, 1);
  EXPECT_STREQ(config.uuid, "");
  EXPECT_EQ(config.uuid_create_time, 0);

  report_recorder reports;
  std::string uuid = config.get_uuid();
  EXPECT_TRUE(is_default_uuid(uuid)) << uuid;
  EXPECT_EQ(config.get_uuid(), uuid);
  EXPECT_EQ(config.get_uuid_create_time(), 0);
  EXPECT_EQ(
      reports.count_text("krel_client_system_config::create_default_uuid() - created default uuid '" + uuid + "'"), 1u);
  EXPECT_EQ(reports.count_containing("created default uuid"), 1u);
  // Making it does not save it.
  EXPECT_FALSE(exists());
}

// A first start without a file (the boot goes on with defaults), then every later start
// keeps the uuid that the first one saved.
TEST_F(system_config_test, uuid_made_at_first_start_is_kept_by_later_starts) {
  std::string first_uuid;
  {
    krel_client_system_config config;
    report_recorder reports;
    EXPECT_EQ(config.load_system_config_file(file_name), 0);
    EXPECT_EQ(reports.count_text("Warning in krel_client_system_config::load_system_config_file() - unable to open "
                                 "config file '" +
                                 path() + "'"),
              1u);
    first_uuid = config.get_uuid();
    config.set_system_music_enable(0);
    EXPECT_EQ(content(), body(first_uuid, 0, "", 1, 0));
  }
  {
    krel_client_system_config config;
    report_recorder reports;
    EXPECT_EQ(config.load_system_config_file(file_name), 1);
    EXPECT_EQ(config.get_uuid(), first_uuid);
    EXPECT_EQ(reports.count_containing("created default uuid"), 0u);
    config.set_uuid("server-given-7");
    EXPECT_EQ(config.get_uuid_create_time(), assigned_at);
  }
  krel_client_system_config config;
  EXPECT_EQ(config.load_system_config_file(file_name), 1);
  EXPECT_STREQ(config.get_uuid(), "server-given-7");
  EXPECT_EQ(config.uuid_create_time, assigned_at);
  EXPECT_EQ(config.system_music_enable, 0);
}

struct format_case {
  const char *name;
  void (*change)(krel_client_system_config *config);
  std::string expected;
};

const format_case format_cases[] = {
    {"server uuid and a character",
     [](krel_client_system_config *c) {
       c->set_uuid("abc123server");
       c->set_session_name("Anna");
     },
     body("abc123server", assigned_at, "Anna", 1, 1)},
    {"no character: no curr_config element",
     [](krel_client_system_config *c) {
       c->set_uuid("u1");
       c->set_system_audio_enable(0);
       c->set_system_music_enable(-7);
     },
     body("u1", assigned_at, "", 0, -7)},
    {"only <, > and & are escaped",
     [](krel_client_system_config *c) {
       c->set_uuid("<id>&\"'");
       c->set_session_name("a<b>&c \"q\" 'z'\tZo\xeb");
     },
     body("&lt;id&gt;&amp;\"'", assigned_at, "a&lt;b&gt;&amp;c \"q\" 'z'\tZo\xeb", 1, 1)},
    {"uuid not yet made is written empty", [](krel_client_system_config *c) { c->set_session_name("Bo"); },
     body("", 0, "Bo", 1, 1)},
};

// While the frame runs, the setters leave the save to its tick: a burst of messages
// that change the settings writes the file once.
TEST_F(system_config_test, deferred_saves_write_the_file_once_with_the_last_values) {
  krel_client_system_config config;
  name_file(&config);
  config.defer_saves(1);
  for (int i = 0; i < 50; ++i) {
    config.set_session_name(i % 2 ? "Anna" : "Bo");
    config.set_uuid(i % 2 ? "odd" : "even");
    config.set_system_audio_enable(i % 2);
  }
  EXPECT_STREQ(config.curr_config, "Anna");
  EXPECT_FALSE(exists());
  EXPECT_EQ(config.save_pending_changes(), 1);
  EXPECT_EQ(content(), body("odd", assigned_at, "Anna", 1, 1));
  // Nothing pending: nothing written.
  write("kept");
  EXPECT_EQ(config.save_pending_changes(), 1);
  config.set_session_name("Anna");
  config.defer_saves(0);
  EXPECT_EQ(content(), "kept");
  // Turning the deferral off saves what is pending; afterwards setters save at once.
  config.defer_saves(1);
  config.set_session_name("Cy");
  EXPECT_EQ(content(), "kept");
  config.defer_saves(0);
  EXPECT_EQ(content(), body("odd", assigned_at, "Cy", 1, 1));
  config.set_session_name("Di");
  EXPECT_EQ(content(), body("odd", assigned_at, "Di", 1, 1));
}

// The test seam that holds the deferred saves, read when the deferral is turned on: the
// tick's due save writes nothing however long the change waits (a first write included,
// which is due at once otherwise), and an exit's save writes it. Only "1" holds them.
TEST_F(system_config_test, the_seam_that_holds_deferred_saves_leaves_them_to_the_exits) {
  struct seam_case {
    const char *value;
    bool held;
  };
  for (const seam_case &c : {seam_case{"1", true}, seam_case{"0", false}, seam_case{"", false}}) {
    SCOPED_TRACE(std::string("value '") + c.value + "'");
    krel_client_system_config config;
    name_file(&config);
    setenv(krel_hold_deferred_saves_variable, c.value, 1);
    config.defer_saves(1);
    unsetenv(krel_hold_deferred_saves_variable);
    config.set_uuid("held");
    krel_test_clock_advance(10 * krel_client_system_config::deferred_save_interval_us);
    EXPECT_EQ(config.save_due_changes(), 1);
    EXPECT_EQ(exists(), !c.held);
    EXPECT_EQ(config.change_pending(), c.held);
    EXPECT_EQ(config.save_pending_changes(), 1);
    EXPECT_EQ(content(), body("held", config.uuid_create_time, "", 1, 1));
    config.defer_saves(0);
  }
}

TEST_F(system_config_test, save_writes_the_file_format_byte_for_byte) {
  for (const format_case &c : format_cases) {
    SCOPED_TRACE(c.name);
    krel_client_system_config config;
    name_file(&config);
    report_recorder reports;
    c.change(&config);
    EXPECT_EQ(content(), c.expected);
    EXPECT_EQ(entries(), std::vector<std::string>{file_name});
    EXPECT_EQ(reports.count_text(writing + path() + "'"), reports.count_containing("writing config file"));
    EXPECT_EQ(reports.count_containing("Error"), 0u);
  }
}

// The server names the identifier: its report quotes it, control bytes and all.
TEST_F(system_config_test, server_uuid_is_quoted_in_its_report) {
  krel_client_system_config config;
  name_file(&config);
  report_recorder reports;
  config.set_uuid("\x1b]0;owned\x07id");
  EXPECT_EQ(reports.count_text("krel_client_system_config::set_uuid() - final uuid '.]0;owned.id'"), 1u);
  EXPECT_EQ(reports.count_containing("\x1b"), 0u);
}

TEST_F(system_config_test, saved_file_is_well_formed_for_xmllint) {
  krel_client_system_config config;
  name_file(&config);
  config.set_uuid("<&>\"uuid");
  config.set_session_name("Zo\xeb & <Friends>");
  program_result lint = run_program({"xmllint", "--noout", path()});
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output, "");
}

const char made_uuid[] = "(a default one)";

struct load_case {
  const char *name;
  bool present;      // whether there is a file
  std::string file;  // its bytes
  int result;
  std::string uuid;  // made_uuid: a default one was made
  int32_t time;
  std::string character;
  int32_t audio;
  int32_t music;
  std::vector<std::string> reported;  // parts of texts that must have been reported
};

const std::string xml_header = header;
const char elf_bytes[] =
    "\x7f"
    "ELF\x02\x01\x01\0\0\0<uuid>x</uuid>";

const load_case load_cases[] = {
    {"as written",
     true,
     xml_header + "<system_config_list>\n  <uuid>abc</uuid>\n  <uuid_create_time>42</uuid_create_time>\n"
                  "  <curr_config>Anna</curr_config>\n  <system_audio_enable>0</system_audio_enable>\n"
                  "  <system_music_enable>0</system_music_enable>\n</system_config_list>\n\n",
     1,
     "abc",
     42,
     "Anna",
     0,
     0,
     {"load_xml_system_config() - loaded uuid 'abc'", "got config file '"}},
    {"any order, any case, unknown elements skipped",
     true,
     "<?xml encoding=\"ISO-8859-1\" version=\"1.0\"?>\n<other><x>1</x></other>\n<SYSTEM_CONFIG_LIST>"
     "<System_Music_Enable>3</System_Music_Enable><colour><deep>red</deep></colour>"
     "<CURR_CONFIG>Ed</CURR_CONFIG><UUID>Q&amp;R</UUID></SYSTEM_CONFIG_LIST>\n",
     1,
     "Q&R",
     0,
     "Ed",
     1,
     3,
     {"load_system_config_file() - got unknown xml tag 'other' in file '",
      "load_xml_system_config() - got unknown xml tag 'colour'"}},
    {"overlong texts are cut to their fields",
     true,
     xml_header + "<system_config_list><uuid>" + std::string(40, 'u') + "</uuid><curr_config>" + std::string(300, 'n') +
         "</curr_config></system_config_list>\n",
     1,
     std::string(33, 'u'),
     0,
     std::string(255, 'n'),
     1,
     1,
     {"Error in safe_strcpy()"}},
    {"empty uuid: a default one is made",
     true,
     xml_header + "<system_config_list><uuid></uuid><system_audio_enable>0</system_audio_enable>"
                  "</system_config_list>\n",
     1,
     made_uuid,
     0,
     "",
     0,
     1,
     {"had empty uuid?", "created default uuid"}},
    {"a number that is not one keeps the default",
     true,
     xml_header + "<system_config_list><uuid>v</uuid><system_audio_enable>yes</system_audio_enable>"
                  "<system_music_enable>0</system_music_enable></system_config_list>\n",
     1,
     "v",
     0,
     "",
     1,
     0,
     {"got non-number"}},
    {"cut off in the middle keeps what came before",
     true,
     xml_header + "<system_config_list>\n  <uuid>w</uuid>\n  <curr_config>Li",
     1,
     "w",
     0,
     "",
     1,
     1,
     {}},
    {"no file", false, "", 0, "", 0, "", 1, 1, {"unable to open config file '"}},
    {"empty file", true, "", 0, "", 0, "", 1, 1, {"bad XML header for config file '"}},
    {"no header line",
     true,
     "<system_config_list><uuid>x</uuid></system_config_list>\n",
     0,
     "",
     0,
     "",
     1,
     1,
     {"bad XML header"}},
    {"header without an encoding",
     true,
     "<?xml version=\"1.0\"?>\n<system_config_list><uuid>x</uuid></system_config_list>\n",
     0,
     "",
     0,
     "",
     1,
     1,
     {"bad XML header"}},
    {"binary junk", true, std::string(elf_bytes, sizeof elf_bytes - 1), 0, "", 0, "", 1, 1, {"bad XML header"}},
};

TEST_F(system_config_test, load_reads_what_it_can_and_refuses_a_bad_header) {
  for (const load_case &c : load_cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path());
    if (c.present) write(c.file);
    krel_client_system_config config;
    report_recorder reports;
    EXPECT_EQ(config.load_system_config_file(file_name), c.result);
    if (c.uuid == made_uuid) {
      EXPECT_TRUE(is_default_uuid(config.uuid)) << config.uuid;
    } else {
      EXPECT_EQ(config.uuid, c.uuid);
    }
    EXPECT_EQ(config.uuid_create_time, c.time);
    EXPECT_EQ(config.curr_config, c.character);
    EXPECT_EQ(config.system_audio_enable, c.audio);
    EXPECT_EQ(config.system_music_enable, c.music);
    for (const std::string &part : c.reported) EXPECT_GE(reports.count_containing(part), 1u) << part;
    for (const recorded_report &r : reports.reports()) {
      if (r.text.find("krel_client_system_config") != std::string::npos) {
        EXPECT_EQ(r.facility, 801) << r.text;
      }
    }
    // Even a failed load names the file that later saves write.
    ASSERT_NE(config.file_name, nullptr);
    EXPECT_STREQ(config.file_name, file_name);
  }
}

TEST_F(system_config_test, load_without_a_name_is_refused) {
  for (const char *name : {(const char *)nullptr, ""}) {
    krel_client_system_config config;
    report_recorder reports;
    EXPECT_EQ(config.load_system_config_file(name), 0);
    EXPECT_EQ(reports.count_text(
                  "Error in krel_client_system_config::load_system_config_file(), no config filename specified."),
              1u);
    EXPECT_EQ(config.file_name, nullptr);
  }
}

TEST_F(system_config_test, what_is_saved_loads_back_the_same) {
  krel_client_system_config config;
  name_file(&config);
  config.set_uuid("id-<&>-\xa9");
  config.set_session_name("Caf\xe9 <One> & Two");
  config.set_system_audio_enable(0);
  config.set_system_music_enable(12345);

  krel_client_system_config loaded;
  ASSERT_EQ(loaded.load_system_config_file(file_name), 1);
  EXPECT_STREQ(loaded.uuid, config.uuid);
  EXPECT_EQ(loaded.uuid_create_time, config.uuid_create_time);
  EXPECT_STREQ(loaded.curr_config, config.curr_config);
  EXPECT_EQ(loaded.system_audio_enable, 0);
  EXPECT_EQ(loaded.system_music_enable, 12345);
}

struct setter_step {
  const char *name;
  void (*act)(krel_client_system_config *config);
  size_t saves;       // saves so far
  const char *error;  // a report the step must make, or null
};

const setter_step setter_steps[] = {
    {"a character logs in", [](krel_client_system_config *c) { c->set_session_name("Anna"); }, 1, nullptr},
    {"the same character again", [](krel_client_system_config *c) { c->set_session_name("Anna"); }, 1, nullptr},
    {"audio to what it is", [](krel_client_system_config *c) { c->set_system_audio_enable(1); }, 1, nullptr},
    {"audio off", [](krel_client_system_config *c) { c->set_system_audio_enable(0); }, 2, nullptr},
    {"music to what it is", [](krel_client_system_config *c) { c->set_system_music_enable(1); }, 2, nullptr},
    {"music off", [](krel_client_system_config *c) { c->set_system_music_enable(0); }, 3, nullptr},
    {"server uuid", [](krel_client_system_config *c) { c->set_uuid("s1"); }, 4, nullptr},
    {"the same server uuid still saves", [](krel_client_system_config *c) { c->set_uuid("s1"); }, 5, nullptr},
    {"empty server uuid makes a default one and saves", [](krel_client_system_config *c) { c->set_uuid(""); }, 6,
     "Error in krel_client_system_config::set_uuid(), null/empty string."},
    {"null character name", [](krel_client_system_config *c) { c->set_session_name(nullptr); }, 6,
     "Error in krel_client_system_config::set_session_name(), null/empty string."},
    {"empty character name forgets the character", [](krel_client_system_config *c) { c->set_session_name(""); }, 7,
     "Error in krel_client_system_config::set_session_name(), null/empty string."},
};

TEST_F(system_config_test, setters_save_only_when_something_changed) {
  krel_client_system_config config;
  name_file(&config);
  report_recorder reports;
  for (const setter_step &step : setter_steps) {
    SCOPED_TRACE(step.name);
    size_t errors_before = step.error ? reports.count_text(step.error) : 0;
    step.act(&config);
    EXPECT_EQ(reports.count_text(writing + path() + "'"), step.saves);
    if (step.error) {
      EXPECT_EQ(reports.count_text(step.error), errors_before + 1);
    }
  }
  EXPECT_TRUE(is_default_uuid(config.uuid));
  EXPECT_EQ(content(), body(config.uuid, assigned_at, "", 0, 0));
}

TEST_F(system_config_test, overlong_server_uuid_keeps_its_first_33_characters) {
  krel_client_system_config config;
  name_file(&config);
  report_recorder reports;
  config.set_uuid(std::string(40, 'x').c_str());
  EXPECT_EQ(std::string(config.uuid), std::string(33, 'x'));
  EXPECT_GE(reports.count_containing("Error in safe_strcpy()"), 1u);
}

// The file is replaced whole or not at all: a save that cannot finish says so and leaves
// the previous file as it was, with no temporary left behind.
TEST_F(system_config_test, failed_save_is_reported_and_keeps_the_old_file) {
  krel_client_system_config config;
  name_file(&config);
  config.set_uuid("kept");
  const std::string old = content();
  ASSERT_EQ(old, body("kept", assigned_at, "", 1, 1));

  // The file system refuses to let the file grow beyond 64 bytes. The program's start
  // makes such a write fail rather than end the process.
  child_outcome outcome = run_in_child([&] {
    krel_start_process();
    struct rlimit limit = {64, 64};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    report_recorder reports;
    config.set_session_name("Someone with a long name that does not fit");
    bool reported = reports.count_text(
                        "Error in krel_client_system_config::save_system_config_file() - unable to "
                        "write to config file '" +
                        path() + "'. Reason: File too large.") == 1;
    _exit(reported ? 0 : 1);
  });
  EXPECT_EQ(outcome.signal_number, 0) << "ended by a signal";
  EXPECT_EQ(outcome.exit_status, 0) << "the failed write was not reported";
  EXPECT_EQ(content(), old);
  EXPECT_EQ(entries(), std::vector<std::string>{file_name});
}

TEST_F(system_config_test, save_into_a_vanished_directory_is_reported) {
  krel_client_system_config config;
  name_file(&config);
  std::filesystem::remove_all(directory);
  report_recorder reports;
  EXPECT_EQ(config.save_system_config_file(), 0);
  EXPECT_EQ(reports.count_text("Error in krel_client_system_config::save_system_config_file() - unable to open config "
                               "file '" +
                               path() + "'. Reason: No such file or directory."),
            1u);
}

// A child saves without pause, alternating two characters; the parent kills it with
// SIGKILL at a different point of its loop each round. Whatever the moment, the file
// holds one whole version or the other.
TEST_F(system_config_test, save_killed_at_any_moment_leaves_a_whole_file) {
  krel_client_system_config config;
  name_file(&config);
  config.set_uuid("steady");
  config.set_session_name("Alpha");
  const std::string alpha = content();
  config.set_session_name("Bravissimo");
  const std::string bravo = content();
  ASSERT_NE(alpha, bravo);

  for (int round = 0; round < 40; round++) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipe_fds[0]);
      krel_set_notify_hook([](const char *, uint32_t, int32_t) { return 0; });
      for (int i = 0;; i++) {
        config.set_session_name(i % 2 ? "Alpha" : "Bravissimo");
        if (::write(pipe_fds[1], "s", 1) != 1) _exit(0);
      }
    }
    close(pipe_fds[1]);
    // Let a few saves finish, then kill it in the middle of the next ones.
    char c;
    for (int done = 0; done < 1 + round % 5;) {
      ssize_t got = read(pipe_fds[0], &c, 1);
      ASSERT_EQ(got, 1);
      done++;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string now = content();
    ASSERT_TRUE(now == alpha || now == bravo) << "round " << round << ", file:\n" << now;
  }
}

TEST(system_config_record, is_what_the_connection_code_asks_for_its_uuid) {
  krel_client_system_config *record = krel_client_get_system_config_record();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(krel_client_get_system_config(), static_cast<krel_client_system_config_services *>(record));
  EXPECT_EQ(record, krel_client_get_system_config_record());
  report_recorder quiet;
  EXPECT_STREQ(krel_client_get_system_config()->get_uuid(), record->get_uuid());
}

}  // namespace

// A save that fails on a full disk loses nothing: it stays pending until a save
// succeeds, the once-a-second deferred save tries it again only after a new change, the
// autosave's save tries it at once, and the player is told once per run of failures.
TEST_F(system_config_test, a_failed_save_stays_pending_and_is_told_once_a_run_of_failures) {
  recorded_notices notices;
  krel_client_system_config config;
  name_file(&config);
  const std::string told = "Could not save your settings to " + path() +
                           ": No space left on device. They will be saved again when possible.";
  full_disk disk;
  config.set_system_audio_enable(0);
  EXPECT_TRUE(config.change_pending());
  EXPECT_EQ(notices.lines(), std::vector<std::string>{told});

  // While the frame runs: nothing new, no write however many seconds pass.
  config.defer_saves(1);
  const int64_t attempts = config.saves_written;
  for (int i = 0; i < 5; i++) {
    krel_test_clock_advance(2 * krel_client_system_config::deferred_save_interval_us);
    config.save_due_changes();
  }
  EXPECT_EQ(config.saves_written, attempts);
  // A change is tried at the next due save, and the autosave tries again.
  config.set_session_name("Brenna");
  krel_test_clock_advance(2 * krel_client_system_config::deferred_save_interval_us);
  EXPECT_EQ(config.save_due_changes(), 0);
  EXPECT_EQ(config.save_pending_changes(), 0);
  EXPECT_EQ(config.saves_written, attempts + 2);
  EXPECT_EQ(notices.lines().size(), 1u);
  EXPECT_EQ(entries(), std::vector<std::string>{});

  // Room again: the next save writes every change.
  disk.full = false;
  EXPECT_EQ(config.save_pending_changes(), 1);
  EXPECT_FALSE(config.change_pending());
  EXPECT_EQ(content(), body(config.uuid, 0, "Brenna", 0, 1));
  // A failure after a success is told again.
  disk.full = true;
  config.set_system_music_enable(0);
  EXPECT_EQ(config.save_pending_changes(), 0);
  EXPECT_EQ(notices.lines(), (std::vector<std::string>{told, told}));
  EXPECT_EQ(content(), body(config.uuid, 0, "Brenna", 0, 1));
  config.defer_saves(0);
}

// A named pipe where the file should be is never replaced (a link to a device neither):
// the save fails, the record keeps the change, and the player reads why.
TEST_F(system_config_test, a_save_over_a_named_pipe_leaves_it_and_says_why) {
  recorded_notices notices;
  krel_client_system_config config;
  name_file(&config);
  ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
  config.set_system_audio_enable(0);
  EXPECT_TRUE(config.change_pending());
  EXPECT_EQ(notices.lines(), std::vector<std::string>{"Could not save your settings to " + path() +
                                                      ": it is not a regular file. They will be saved again when "
                                                      "possible."});
  struct stat after;
  ASSERT_EQ(lstat(path().c_str(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode));
}
