/*
 * Pins down the exact bytes and return values of the runtime's log. The tests drive either the one
 * global log, through its own methods and the krel_ functions, or a local krel_signal_safe_logfile
 * whose descriptor they can also set by hand. The fixture fixes the clock and the time zone, so
 * stamped lines compare as whole strings, and it closes the global log after each test. Output is
 * read back from scratch files, captured stdout, a pipe or a log capture, while failures show in
 * return values and recorded reports. Later tests cover number formats, dumps, backtraces and the
 * wall-clock readings.
 */
#include "runtime/logfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/report.h"
#include "runtime/test_clock.h"
#include "support/log_capture.h"
#include "support/other_user.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"
#include "support/time_zone.h"

namespace {

// 2024-02-29 23:59:58 UTC.
constexpr int64_t leap_day_useconds = 1709251198LL * 1000000;

// The global log outlives a test, so each test has to hand it on closed. TearDown runs before the
// members are destroyed, which means the log lets go of its file while the scratch directory
// object still exists. The UTC zone and the clock set in SetUp together give the stamp
// 20240229235958 seen in the expectations.
class logfile_test : public testing::Test {
 protected:
  void SetUp() override { krel_test_clock_install(leap_day_useconds); }
  void TearDown() override {
    krel_test_clock_uninstall();
    close_log_quietly();
    // Some tests switch the notices off; the next one starts with them on.
    krel_global_logfile().warn = 1;
  }

  report_state_guard state;
  scratch_directory scratch;
  time_zone_guard zone{"UTC"};
};

TEST_F(logfile_test, first_write_opens_stdout_with_a_notice) {
  krel_logfile &log = krel_global_logfile();
  // Only a write that finds the log closed opens a target by itself, so whatever is open has to go
  // first.
  log.close();
  std::string out = capture_stdout(
      [](void *) {
        // This write triggers the automatic open, so the notice comes out ahead of its own text.
        // The null write after it finds the log open, adds no second notice and puts out "(null)"
        // without a newline.
        krel_log_write("hello\n");
        krel_log_write(nullptr);
        krel_global_logfile().close();
      },
      nullptr);
  EXPECT_EQ("(warning - auto open of stdout for logging)\nhello\n(null)", out);
}

TEST_F(logfile_test, switching_targets_announces_each_switch) {
  std::string first = scratch.file("first");
  std::string second = scratch.file("second");
  // The lambda captures nothing, so the paths go in and the results come out through the one void
  // pointer. Results are checked after the capture ends.
  struct paths {
    std::string first, second;
    int results[3];
  } p{first, second, {}};
  std::string out = capture_stdout(
      [](void *arg) {
        paths *p = (paths *)arg;
        krel_global_logfile().close();
        krel_log_write("on stdout\n");
        // Each switch leaves a notice on both sides: the old target is told the new name before it
        // closes, and the new target is told where the output came from. The stamped "Opening
        // logfile." line belongs to krel_logfile_open; a bare log.open, as in the next test,
        // writes none.
        p->results[0] = krel_logfile_open(p->first.c_str());
        p->results[1] = krel_logfile_open(p->second.c_str());
        p->results[2] = krel_logfile_close();
      },
      &p);
  EXPECT_EQ(1, p.results[0]);
  EXPECT_EQ(1, p.results[1]);
  EXPECT_EQ(1, p.results[2]);
  EXPECT_EQ("(warning - auto open of stdout for logging)\non stdout\n(warning - opening new logfile '" + first +
                "', automatically closing this one)\n",
            out);
  EXPECT_EQ(
      "(warning - output redirected from previously opened stdout)\n20240229235958: Opening logfile.\n"
      "(warning - opening new logfile '" +
          second + "', automatically closing this one)\n",
      scratch.read_file("first"));
  // Only the explicit krel_logfile_close adds the "Closing logfile." line. The first file was
  // closed by the switch, so it ends with the switch notice instead.
  EXPECT_EQ("(warning - output redirected from previous logfile '" + first +
                "')\n20240229235958: Opening logfile.\n20240229235958: Closing logfile.\n",
            scratch.read_file("second"));
  EXPECT_EQ(0, krel_logfile_is_open());
  EXPECT_EQ(nullptr, krel_logfile_get_path());
}

TEST_F(logfile_test, switching_back_to_stdout_names_the_old_file) {
  std::string file = scratch.file("back");
  std::string out = capture_stdout(
      [](void *arg) {
        krel_logfile &log = krel_global_logfile();
        log.close();
        // With the notices off for the first open, the file can only receive the notice about
        // switching away from it, which is what the check of its contents relies on.
        log.warn = 0;
        log.open(((std::string *)arg)->c_str());
        log.warn = 1;
        EXPECT_STREQ(((std::string *)arg)->c_str(), krel_logfile_get_path());
        // For this class a null name means stdout, and an open stdout has no path to report.
        // krel_signal_safe_logfile::open refuses a null name instead.
        EXPECT_EQ(1, log.open(nullptr));
        EXPECT_EQ(nullptr, krel_logfile_get_path());
        krel_log_write("back\n");
        log.close();
      },
      &file);
  // The notice is formed before the target is known as stdout, so the null name shows as "(null)".
  EXPECT_EQ("(warning - opening new logfile '(null)', automatically closing this one)\n", scratch.read_file("back"));
  EXPECT_EQ("(warning - output redirected from previous logfile '" + file + "')\nback\n", out);
}

TEST_F(logfile_test, reopening_own_path_keeps_it) {
  std::string file = scratch.file("same");
  krel_logfile &log = krel_global_logfile();
  log.warn = 0;
  ASSERT_EQ(1, log.open(file.c_str()));
  // The name passed in is the pointer the log itself handed out. An open that dropped its stored
  // path before taking over the new name would read a string that is already gone.
  ASSERT_EQ(1, log.open(log.get_path()));
  EXPECT_STREQ(file.c_str(), log.get_path());
}

TEST_F(logfile_test, notices_are_left_out_when_warn_is_off) {
  std::string first = scratch.file("quiet1");
  std::string second = scratch.file("quiet2");
  krel_logfile &log = krel_global_logfile();
  log.warn = 0;
  ASSERT_EQ(1, log.open(first.c_str()));
  ASSERT_EQ(1, log.open(second.c_str()));
  krel_log_write("x");
  // The notice of the switch would have landed in the first file, so an empty file shows that it
  // was left out rather than sent elsewhere.
  EXPECT_EQ("", scratch.read_file("quiet1"));
  EXPECT_EQ("x", scratch.read_file("quiet2"));
}

TEST_F(logfile_test, failed_open_leaves_the_log_closed_and_pathless) {
  std::string file = scratch.file("before");
  krel_logfile &log = krel_global_logfile();
  log.warn = 0;
  ASSERT_EQ(1, log.open(file.c_str()));
  // The notices go back on only now, so the old file holds nothing but the notice of the open that
  // fails.
  log.warn = 1;
  // The old log is given up before the new file is tried, and a failure does not bring it back.
  // The old file therefore still gets the notice, while afterwards there is neither an open log
  // nor a path.
  EXPECT_EQ(0, log.open("/nonexistent-directory/log.txt"));
  EXPECT_EQ(0, krel_logfile_is_open());
  EXPECT_EQ(nullptr, krel_logfile_get_path());
  EXPECT_EQ("(warning - opening new logfile '/nonexistent-directory/log.txt', automatically closing this one)\n",
            scratch.read_file("before"));
  // Closing a log that is already closed returns 0 and does no harm to the state checked above.
  EXPECT_EQ(0, log.close());
}

TEST_F(logfile_test, auto_open_path_is_used_and_its_failure_falls_back_to_stdout) {
  std::string file = scratch.file("auto");
  krel_logfile &log = krel_global_logfile();
  log.close();
  // Setting the path opens nothing. The file is opened by the next write that finds the log
  // closed, and from then on get_path gives the same name.
  log.set_auto_open_path(file.c_str());
  EXPECT_STREQ(file.c_str(), log.get_auto_open_path());
  krel_log_write("to file\n");
  EXPECT_STREQ(file.c_str(), log.get_path());
  EXPECT_EQ("(warning - auto open of logfile '" + file + "')\nto file\n", scratch.read_file("auto"));
  // The log must be closed again, or the next write would go on into the open file and never try
  // the new automatic path.
  log.close();

  log.set_auto_open_path("/nonexistent-directory/auto.txt");
  std::string out = capture_stdout(
      [](void *) {
        krel_log_write("to stdout\n");
        krel_global_logfile().close();
      },
      nullptr);
  // Null removes the automatic path, and the getter then returns null as well.
  log.set_auto_open_path(nullptr);
  EXPECT_EQ(nullptr, log.get_auto_open_path());
  EXPECT_EQ(
      "(warning - failed auto open of logfile '/nonexistent-directory/auto.txt', falling back to stdout)\nto stdout\n",
      out);
}

TEST_F(logfile_test, descriptor_zero_is_a_valid_log) {
  std::string file = scratch.file("fd0");
  int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  // POSIX gives a new descriptor the lowest free number, so with stdin closed the log's file
  // becomes descriptor 0. Code that took 0 for "not open" would fail the write below.
  close(STDIN_FILENO);
  krel_signal_safe_logfile log;
  int opened = log.open(file.c_str());
  int fd = log.fd.load();
  int written = log.write("zero\n");
  // The log has to give up descriptor 0 before dup2 puts stdin back there; otherwise the log would
  // be left holding stdin as its own descriptor. The checks wait until stdin is restored, so a
  // failed one cannot leave the process without it.
  log.close();
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  EXPECT_EQ(1, opened);
  EXPECT_EQ(0, fd);
  EXPECT_EQ(1, written);
  EXPECT_EQ("zero\n", scratch.read_file("fd0"));
}

// Who made the link a log's path goes through, in "shared" (sticky and open to all like
// /tmp, owned by neither the player nor the other user), toward the player's directory
// "notes" or its private notes.txt.
enum class link_maker { player, other_user, directory_owner };

struct log_link_case {
  const char *name;
  const char *link;  // in "shared"
  const char *held;  // under the scratch directory
  link_maker by;
  const char *opened;  // the path the log is given, under "shared"
  const char *lands;   // the file under "notes" that gets the log; null: refused
};

// In the third row shared/mine points to notes and the log is given shared/mine/debug.log, so the
// line must end up in notes/debug.log. In the second row shared/x also points to notes, but its
// maker makes the open fail, even though the last part of the path, notes.txt, is a plain file.
const log_link_case log_link_cases[] = {
    {"another user's link to a file", "debug.log", "notes/notes.txt", link_maker::other_user, "debug.log", nullptr},
    {"another user's link to a directory", "x", "notes", link_maker::other_user, "x/notes.txt", nullptr},
    {"the player's own link to a directory", "mine", "notes", link_maker::player, "mine/debug.log", "debug.log"},
    {"the directory owner's link to a directory", "owners", "notes", link_maker::directory_owner, "owners/debug.log",
     "debug.log"},
};

// The log follows a link in a shared directory, to a file or to a directory on the way,
// only when the player or the directory's owner made it: another user's link cannot
// make the log append to a file of the player's, whatever the system's own rule for
// links is set to.
TEST_F(logfile_test, open_follows_a_link_in_a_shared_directory_only_from_the_player_or_its_owner) {
  // This owner has to differ from both the player and nobody_user, or the rows for the other user
  // and for the directory's owner would test the same thing.
  constexpr uid_t shared_owner = 4321;
  int skipped = 0;
  for (const log_link_case &c : log_link_cases) {
    SCOPED_TRACE(c.name);
    // Making a link under another user's id needs privileges. Without them only the player's own
    // row runs, and the rest are counted for the skip message at the end.
    if (c.by != link_maker::player && !can_act_as_other_users()) {
      skipped++;
      continue;
    }
    scratch_directory dir;
    ASSERT_EQ(mkdir(dir.file("notes").c_str(), 0700), 0);
    const std::string notes = dir.write_file("notes/notes.txt", "my private notes");
    const std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // The mode given to mkdir is cut by the umask: 01777 under a umask of 022 would come out as
    // 01755. The separate chmod sets all the bits, so other users can create links here.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // The directory changes hands before the link is made, so that the player owns neither the
    // directory nor, in the rows of others, the link. Where this is not possible the player stays
    // the owner, and the player's row still holds.
    if (can_act_as_other_users()) {
      ASSERT_EQ(chown(shared.c_str(), shared_owner, shared_owner), 0);
    }
    const std::string link = shared + "/" + c.link;
    const std::string held = dir.file(c.held);
    if (c.by == link_maker::player) {
      ASSERT_EQ(symlink(held.c_str(), link.c_str()), 0);
    } else {
      ASSERT_TRUE(make_link_as(c.by == link_maker::other_user ? nobody_user : shared_owner, held, link));
    }
    krel_signal_safe_logfile log;
    const int opened = log.open((shared + "/" + c.opened).c_str());
    // A refused open counts as 0 written without trying a write, so the two results must be equal
    // in every row: 1 and 1, or 0 and 0.
    const int written = opened ? log.write("a log line\n") : 0;
    log.close();
    EXPECT_EQ(opened, c.lands ? 1 : 0);
    EXPECT_EQ(written, opened);
    // Checked in the accepted rows too, since a log line appended to the private file would be
    // wrong whichever link led there.
    EXPECT_EQ(dir.read_file("notes/notes.txt"), "my private notes");
    if (c.lands) {
      EXPECT_EQ(dir.read_file(std::string("notes/") + c.lands), "a log line\n");
    }
    // lstat looks at the link itself and not at its target. The log must neither remove the link
    // nor put a regular file in its place, whether it followed the link or refused it.
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  // The skip is raised after the loop, so the rows that could run have had their checks made even
  // when the test is shown as skipped.
  if (skipped) GTEST_SKIP() << skipped << " rows with links of other users need root to make those links";
}

// A path to an open pipe through /proc, as /dev/stdout is when the output goes into a
// pipe, is opened as the system opens it.
TEST_F(logfile_test, a_path_to_an_open_pipe_through_proc_is_opened) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  krel_signal_safe_logfile log;
  // On Linux, opening this path gives a new descriptor for the write end of the same pipe. The log
  // owns that one, and the test still owns pipe_ends[1].
  EXPECT_EQ(log.open(("/proc/self/fd/" + std::to_string(pipe_ends[1])).c_str()), 1);
  EXPECT_EQ(log.write("through the pipe\n"), 1);
  log.close();
  // With both write ends closed, a read from an empty pipe returns 0 instead of blocking, so a
  // lost line fails the check rather than hanging the test. The line is 17 bytes long with its
  // newline.
  close(pipe_ends[1]);
  char text[64] = {};
  EXPECT_EQ(read(pipe_ends[0], text, sizeof text - 1), 17);
  EXPECT_STREQ(text, "through the pipe\n");
  close(pipe_ends[0]);
}

TEST_F(logfile_test, null_filename_is_reported_once_and_refused) {
  report_recorder recorder;
  krel_signal_safe_logfile log;
  // A null name is a caller's mistake here, not a request for stdout, so it is reported at the
  // sanity level and the open returns 0.
  EXPECT_EQ(0, log.open(nullptr));
  ASSERT_EQ(1u, recorder.count());
  EXPECT_EQ("Error in krel_signal_safe_logfile::open(), NULL filename.", recorder.reports()[0].text);
  EXPECT_EQ((uint32_t)krel_log_sanity, recorder.reports()[0].level);
  EXPECT_EQ(krel_fac_sigsafe_logfile, recorder.reports()[0].facility);
}

TEST_F(logfile_test, failed_writes_report_once_per_run_of_failures) {
  std::string file = scratch.file("readonly");
  close(open(file.c_str(), O_WRONLY | O_CREAT, 0644));
  report_recorder recorder;
  krel_signal_safe_logfile log;
  // A descriptor opened for reading only makes each write fail while the log still counts as open.
  // The empty file was created just above because this open does not create one.
  log.fd.store(open(file.c_str(), O_RDONLY));
  EXPECT_EQ(0, log.write("a"));
  EXPECT_EQ(0, log.write("b"));
  EXPECT_EQ(1u, recorder.count_text("Error in krel_signal_safe_logfile::write(), write failed."));
  // Opening the same file for writing ends the run of failures. The next write puts out the count
  // of the two lost lines, quoting the first of them, "a", then its own "c", and clears
  // write_failed, so a later failure is reported again.
  ASSERT_EQ(1, log.open(file.c_str()));
  EXPECT_EQ(1, log.write("c"));
  EXPECT_EQ(0, log.write_failed.load());
  log.close();
  // The log was closed first, since storing over a live descriptor would leak it. The lost "d"
  // starts a new run and brings the second report, and the file shows no trace of it.
  log.fd.store(open(file.c_str(), O_RDONLY));
  EXPECT_EQ(0, log.write("d"));
  log.close();
  ASSERT_EQ(2u, recorder.count());
  EXPECT_EQ((uint32_t)krel_log_softfail, recorder.reports()[1].level);
  EXPECT_EQ(krel_fac_sigsafe_logfile, recorder.reports()[1].facility);
  // The lines lost are counted before the next line that is written.
  EXPECT_EQ("Log: 2 more lines left out while the log could not be written, the first: a\nc",
            scratch.read_file("readonly"));
}

TEST_F(logfile_test, recursion_limiter_stops_the_twenty_sixth_nested_write) {
  std::string file = scratch.file("depth");
  report_recorder recorder;
  krel_signal_safe_logfile log;
  ASSERT_EQ(1, log.open(file.c_str()));
  // Writes already in progress on this thread, as when a report about a write writes.
  krel_signal_safe_logfile::depth = 23;
  EXPECT_EQ(1, log.write("24"));
  EXPECT_EQ(0u, recorder.count());
  // The write that enters as the 25th still goes out, but it also raises the report. One level
  // deeper, at 25, the write is refused and returns 0, with the counter left as it was. The file
  // thus holds "24" and "25" and not "26".
  krel_signal_safe_logfile::depth = 24;
  EXPECT_EQ(1, log.write("25"));
  EXPECT_EQ(1u, recorder.count_text("Error in krel_signal_safe_logfile::write(), recursion limiter triggered."));
  EXPECT_EQ((uint32_t)krel_log_softfail, recorder.reports()[0].level);
  krel_signal_safe_logfile::depth = 25;
  EXPECT_EQ(0, log.write("26"));
  EXPECT_EQ(25, krel_signal_safe_logfile::depth);
  // The counter is static and outlives this log object, so a value left at 25 would make later
  // writes on this thread fail.
  krel_signal_safe_logfile::depth = 0;
  log.close();
  EXPECT_EQ("2425", scratch.read_file("depth"));
}

TEST_F(logfile_test, number_formatting) {
  struct int_case {
    int32_t n;
    const char *text;
  };
  // INT_MIN is the hard case: its positive counterpart does not fit in 32 bits, so it cannot
  // simply be negated. Its text is also the longest, 11 characters and a terminator, which fits
  // the 16 bytes given.
  const int_case ints[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {10, "10"}, {-100, "-100"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const int_case &c : ints) {
    char out[16];
    krel_format_int(out, c.n);
    EXPECT_STREQ(c.text, out);
  }
  struct hex_case {
    uint64_t v;
    const char *text;
  };
  // Digits are lower case and leading zeros are dropped, but zeros after the first digit must
  // stay: 1 << 60 is a 1 followed by fifteen zeros. The longest text takes 18 characters and a
  // terminator out of the 24 bytes.
  const hex_case hexes[] = {{0, "0x0"},
                            {0xf, "0xf"},
                            {0x10, "0x10"},
                            {0xdeadBEEFull, "0xdeadbeef"},
                            {1ull << 60, "0x1000000000000000"},
                            {UINT64_MAX, "0xffffffffffffffff"}};
  for (const hex_case &c : hexes) {
    char out[24];
    krel_format_hex(out, c.v);
    EXPECT_STREQ(c.text, out);
  }
}

TEST_F(logfile_test, number_writers_and_lines) {
  // Datagrams keep the boundary of each write, so the capture can tell one system call from two. A
  // byte stream would run them together.
  log_capture capture(log_capture::datagram);
  krel_log_write_int(INT_MIN);
  krel_log_write_hex(0);
  krel_log_line("one line");
  krel_log_line(nullptr);
  // The two texts are joined by one blank behind a single stamp, and a null on either side becomes
  // "(null)" on its own, without affecting the other.
  krel_log_line_pair("first", "second");
  krel_log_line_pair(nullptr, nullptr);
  std::vector<std::string> writes = capture.writes();
  // Each line is a single system call, so lines of different threads never mix.
  const std::vector<std::string> expected = {"-2147483648",
                                             "0x0",
                                             "20240229235958: one line\n",
                                             "20240229235958: (null)\n",
                                             "20240229235958: first second\n",
                                             "20240229235958: (null) (null)\n"};
  EXPECT_EQ(expected, writes);
}

TEST_F(logfile_test, timestamp_is_local_time_in_fourteen_digits) {
  struct stamp_case {
    int64_t seconds;
    const char *tz;
    const char *stamp;
  };
  // EST5 lies five hours behind UTC, so the same second reads 18:59:58 instead of 23:59:58.
  const stamp_case cases[] = {
      {0, "UTC", "19700101000000"},
      {1709251198, "UTC", "20240229235958"},
      {1709251198, "EST5", "20240229185958"},
      // Past 2038: the seconds clock is 64 bits wide.
      {4102444800, "UTC", "21000101000000"},
  };
  for (const stamp_case &c : cases) {
    time_zone_guard::use(c.tz);
    // The added 999999 microseconds stop just short of the next second: the stamp must cut the
    // fraction off, since rounding would turn 58 into 59.
    krel_test_clock_install(c.seconds * 1000000 + 999999);
    char out[15];
    krel_log_timestamp(out);
    EXPECT_STREQ(c.stamp, out);
  }
}

TEST_F(logfile_test, printf_output_is_cut_at_10239_characters) {
  log_capture capture;
  std::string wide(20000, 'w');
  krel_log_printf("%s", wide.c_str());
  krel_log_printf("%d-%s\n", 42, "x");
  // The cut leaves no mark and no newline, so the next output follows the last kept character
  // directly. The second call also shows that an overlong text does not disturb the one after it.
  EXPECT_EQ(std::string(10239, 'w') + "42-x\n", capture.text());
}

TEST_F(logfile_test, dump_text_shows_non_printables_as_dots_above_level_one) {
  log_capture capture;
  // The newline is kept as it is, while 1, 200 and 0 become dots. The zero in the middle shows
  // that the length decides where the dump ends, and 200 is negative where char is signed, so it
  // must not be mistaken for a printable character.
  const char bytes[] = {'a', 1, 'b', '\n', (char)200, 0, '~'};
  krel_debug_level = 2;
  EXPECT_EQ(0, krel_log_dump_text(bytes, sizeof(bytes)));
  // At level one the same call writes nothing and still returns 0, so the captured text holds a
  // single dump.
  krel_debug_level = 1;
  EXPECT_EQ(0, krel_log_dump_text(bytes, sizeof(bytes)));
  EXPECT_EQ("a.b\n..~", capture.text());
}

TEST_F(logfile_test, backtrace_lists_raw_frames_up_to_a_null_then_symbolises_all) {
  log_capture capture;
  // The null in third place ends the raw list after two frames, yet the symbol part goes by the
  // count and gives one line for each of the four entries, including the null and the one behind
  // it.
  void *frames[] = {(void *)0x1234, (void *)0xabcdef, nullptr, (void *)0x42};
  krel_log_backtrace_frames(frames, 4);
  std::string text = capture.text();
  const std::string head = "Stack backtrace raw addresses:\nFrame: 0x1234\nFrame: 0xabcdef\nAttempting symbol print:\n";
  ASSERT_EQ(head, text.substr(0, head.size()));
  std::string symbols = text.substr(head.size());
  EXPECT_EQ(4, std::count(symbols.begin(), symbols.end(), '\n')) << symbols;
}

TEST_F(logfile_test, backtrace_of_nothing_says_it_failed) {
  log_capture capture;
  krel_log_backtrace_frames(nullptr, 0);
  EXPECT_EQ("Stack backtrace failed.\n", capture.text());
}

TEST_F(logfile_test, backtrace_of_the_running_stack) {
  log_capture capture;
  krel_log_backtrace_prepare();
  krel_log_backtrace();
  std::string text = capture.text();
  // Real addresses differ from run to run, so only the fixed text around them is compared. A find
  // result of 0 means that the output starts with it.
  EXPECT_EQ(0u, text.find("Stack backtrace raw addresses:\nFrame: 0x"));
  EXPECT_NE(std::string::npos, text.find("Attempting symbol print:\n"));
}

TEST_F(logfile_test, clock_readings_follow_the_wall_clock) {
  // The seconds do not fit in 32 signed bits, and the 123456 microseconds show the milliseconds
  // being cut to 123.
  krel_test_clock_install(4102444800LL * 1000000 + 123456);
  EXPECT_EQ(4102444800LL, krel_gettimeofday_seconds());
  EXPECT_EQ(4102444800123LL, krel_gettimeofday_mseconds());
  EXPECT_EQ(4102444800123456LL, krel_gettimeofday_useconds());
}

TEST_F(logfile_test, failing_clock_readings_give_zero_and_one_report_each) {
  report_recorder recorder;
  krel_test_clock_fail(true);
  EXPECT_EQ(0, krel_gettimeofday_seconds());
  EXPECT_EQ(0, krel_gettimeofday_mseconds());
  EXPECT_EQ(0, krel_gettimeofday_useconds());
  // The clock works again before the results are examined, so a failed check cannot leave it
  // failing. The three reports are expected in the order of the calls above.
  krel_test_clock_fail(false);
  std::vector<recorded_report> reports = recorder.reports();
  ASSERT_EQ(3u, reports.size());
  const char *texts[] = {"Error in krel_gettimeofday_seconds(), syscall failed.",
                         "Error in krel_gettimeofday_mseconds(), syscall failed.",
                         "Error in krel_gettimeofday_useconds(), syscall failed."};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(texts[i], reports[i].text);
    EXPECT_EQ((uint32_t)krel_log_sanity, reports[i].level);
    EXPECT_EQ(krel_fac_core, reports[i].facility);
  }
}

}  // namespace
