// Game logs from an ANSI display's render list: the HTML file byte for byte as players'
// older logs look, checked by a real HTML parser (xmllint); the plain-text file; and
// saving, which reports a failed write as failed and leaves the old file in place.

#include <gtest/gtest.h>

#include <string>

#include "runtime/test_clock.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/time_zone.h"
#include "tests/widgets/recording_ansi_host.h"
#include "widgets/ansi_display_core.h"
#include "widgets/game_log_writer.h"

namespace {

// Text goes through a display core into its render list, the core saves that list into a scratch
// directory, and the file read back is compared with a fixed head, the expected spans and a fixed
// tail. The HTML title carries the date, so the fixture pins the clock to this second and the zone
// to UTC before anything is saved. The HTML check by xmllint reads the file left on disk, so it
// has to follow a save. The last cases turn to writes that fail and to the class lookup called on
// its own.
constexpr int64_t thu_dec_10_2026_21_06_01 = 1796936761;

// Compared byte for byte, so the padding before the braces and the space before the closing
// bracket of the meta tag count too. The title line holds the pinned time.
const char html_head[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
    "<html>\n"
    "<head>\n"
    "<title>Vellmora Logfile - Thu Dec 10 21:06:01 2026</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\" >\n"
    "<style type=\"text/css\">\n"
    "body     {background-color:#000000}\n"
    ".dwhite  {color:#606060}\n"
    ".white   {color:#a0a0a0}\n"
    ".bwhite  {color:#ffffff}\n"
    ".dred    {color:#550000}\n"
    ".red     {color:#aa0000}\n"
    ".bred    {color:#ff5555}\n"
    ".dyellow {color:#774000}\n"
    ".yellow  {color:#aa8800}\n"
    ".byellow {color:#ffff55}\n"
    ".dgreen  {color:#005500}\n"
    ".green   {color:#00aa00}\n"
    ".bgreen  {color:#55ff55}\n"
    ".dcyan   {color:#008060}\n"
    ".cyan    {color:#0080aa}\n"
    ".bcyan   {color:#40ffff}\n"
    ".dblue   {color:#000088}\n"
    ".blue    {color:#0000cc}\n"
    ".bblue   {color:#5050ff}\n"
    ".dpurple {color:#550088}\n"
    ".purple  {color:#aa00cc}\n"
    ".bpurple {color:#ff40ff}\n"
    "</style>\n"
    "</head>\n"
    "<body><pre><tt>\n";
// The leading newline belongs to the tail, so a log with no text still has one between the opening
// and closing tt tags.
const char html_tail[] = "\n</tt></pre></body>\n</html>\n";

// Each case runs on a render list of its own and on one that shares its text with a
// scroll-back store (as every display's does): the files must be the same.
class game_log : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The constant is in seconds and is scaled by a million for the test clock.
    krel_test_clock_install(thu_dec_10_2026_21_06_01 * 1000000);
    core.reset_colors();
  }
  void TearDown() override { krel_test_clock_uninstall(); }

  // Saves and reads back in one step, leaving log.html in place for expect_valid_html. It uses
  // EXPECT because an ASSERT cannot stand in a function that returns a value.
  std::string saved_html() {
    EXPECT_EQ(core.save_html(scratch.file("log.html").c_str(), default_palette()), 1);
    return scratch.read_file("log.html");
  }
  // Call after saved_html, which writes the file. Empty output is required as well as status 0, so
  // a message that does not change the exit status still fails the test.
  void expect_valid_html() {
    program_result lint = run_program({"xmllint", "--html", "--noout", scratch.file("log.html")});
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(lint.output, "");
  }

  time_zone_guard zone{"UTC"};
  scratch_directory scratch;
  // The view shows another table: the style sheet still lists the default one.
  krel_text_store store;
  // The store is passed only for the parameter true. It is declared above the host because members
  // are built in order and destroyed in reverse, so the store outlives the host that points to it.
  recording_ansi_host host{numbered_palette(), 30, GetParam() ? &store : nullptr};
  krel_ansi_display_core core{host};
};

TEST_P(game_log, html_spans_and_entities) {
  // Two separate codes add up: bold, then 33, gives byellow. The reset and 37 then start a second
  // span in plain white.
  core.display_ansi_text("\x1b[1m\x1b[33mHi <you> & me\x1b[0m\x1b[37mok");
  EXPECT_EQ(saved_html(), std::string(html_head) +
                              "<span class=\"byellow\">Hi &lt;you&gt; &amp; me</span><span class=\"white\">ok</span>" +
                              html_tail);
  expect_valid_html();
}

// The rows run one after another on the same core, so their order matters. Row three leaves bold
// on, yet the codes 31 and 5 of row four must give red, not bred.
TEST_P(game_log, html_classes_of_colours_and_attributes) {
  struct {
    const char *codes;
    const char *class_name;
  } cases[] = {
      {"\x1b[0m", "white"},           {"\x1b[0m\x1b[2m", "dwhite"}, {"\x1b[0m\x1b[1m", "bwhite"},
      {"\x1b[31m\x1b[5m", "red"},     {"\x1b[32m\x1b[7m", "green"}, {"\x1b[34m\x1b[2m", "dblue"},
      {"\x1b[35m\x1b[1m", "bpurple"}, {"\x1b[36m\x1b[22m", "cyan"}, {"\x1b[33m\x1b[2m", "dyellow"},
  };
  std::string expected_body;
  for (const auto &c : cases) {
    core.display_ansi_text(c.codes);
    // The class name is also the printed text, so a wrong span shows at once which row it came
    // from.
    core.display_ansi_text(c.class_name);
    expected_body += std::string("<span class=\"") + c.class_name + "\">" + c.class_name + "</span>";
  }
  EXPECT_EQ(saved_html(), html_head + expected_body + html_tail);
  expect_valid_html();
}

TEST_P(game_log, empty_log_and_multi_line_runs) {
  EXPECT_EQ(saved_html(), std::string(html_head) + html_tail);
  expect_valid_html();
  // Newlines and tabs stay inside a span as they are, and a line end does not close it. The colour
  // code after the second newline does.
  core.display_ansi_text("line one\nline two\n\x1b[31m\tred\n");
  EXPECT_EQ(saved_html(), std::string(html_head) +
                              "<span class=\"white\">line one\nline two\n</span><span class=\"red\">\tred\n</span>" +
                              html_tail);
  expect_valid_html();
}

TEST_P(game_log, html_holds_only_what_its_encoding_allows) {
  // Plain text is written unparsed, and the tilde parser passes the byte after a tilde
  // unchanged: the log still holds nothing a UTF-8 HTML document may not.
  core.display_text("ok \xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82|");
  // One dot stands for each refused byte: a lone lead byte gives one, the overlong pair c0 af two,
  // the surrogate ed a0 80 three. The pair c2 85 is well-formed UTF-8 but names a control
  // character, so it gives two dots as well.
  core.display_text("bad \xe9 \xc3 \xc0\xaf \xed\xa0\x80 \xc2\x85 \x01\x1c\x7f|");
  core.display_tilde_text("~\xff");
  EXPECT_EQ(saved_html(), std::string(html_head) +
                              "<span class=\"white\">ok \xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82|"
                              "bad . . .. ... .. ...|~.</span>" +
                              html_tail);
  expect_valid_html();
}

TEST_P(game_log, plain_text_log_holds_the_text_without_codes) {
  // The ANSI path drops the carriage return and the clear-screen code, turns the two bytes of the
  // accented letter into two dots and leaves the tilde code as text. The 01 byte added as plain
  // text below reaches the file unchanged, unlike in HTML.
  core.display_ansi_text("\x1b[1m\x1b[31mred\x1b[0m caf\xc3\xa9\r\n~R\x1b[2J");
  core.display_text("\x01raw");
  ASSERT_EQ(core.save_text(scratch.file("log.txt").c_str()), 1);
  EXPECT_EQ(scratch.read_file("log.txt"), "red caf..\n~R\x01raw");
}

TEST_P(game_log, a_log_longer_than_one_run_is_written_whole) {
  std::string text(16000, 'a');
  core.display_text(text.c_str());
  ASSERT_EQ(core.save_text(scratch.file("log.txt").c_str()), 1);
  EXPECT_EQ(scratch.read_file("log.txt"), text);
  // A run holds at most 5999 characters here, so 16000 split into 5999, 5999 and 4002. The HTML
  // closes and reopens a span of the same class at each break, while the text file shows no seam.
  EXPECT_EQ(saved_html(), html_head + std::string("<span class=\"white\">") + std::string(5999, 'a') +
                              "</span><span class=\"white\">" + std::string(5999, 'a') +
                              "</span><span class=\"white\">" + std::string(4002, 'a') + "</span>" + html_tail);
}

TEST_P(game_log, write_errors_are_reported) {
  core.display_ansi_text("some text that does not fit on a full disk\n");
  // This device opens normally but refuses the data with a disk-full error. The short text fits in
  // the stream's buffer, so the error appears only when the buffer is flushed, and the writers
  // must have flushed before they return 0.
  FILE *full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(krel_render_write_html(full, core.render_list(), default_palette(), 0), 0);
  EXPECT_EQ(krel_render_write_text(full, core.render_list()), 0);
  fclose(full);
}

TEST_P(game_log, a_failed_save_leaves_the_old_file) {
  std::string text(16000, 'n');
  core.display_text(text.c_str());
  std::string html_path = scratch.write_file("log.html", "old log");
  std::string text_path = scratch.write_file("log.txt", "old text");
  {
    // The 16000 characters exceed the 4096 bytes allowed, so both files open but cannot be
    // completed. The block ends the limit before the remaining checks.
    file_size_limit limit(4096);
    EXPECT_EQ(core.save_html(html_path.c_str(), default_palette()), krel_log_save_unwritten);
    EXPECT_EQ(core.save_text(text_path.c_str()), krel_log_save_unwritten);
  }
  EXPECT_EQ(scratch.read_file("log.html"), "old log");
  EXPECT_EQ(scratch.read_file("log.txt"), "old text");
  // Files that cannot be opened for writing: told apart from a failed write.
  EXPECT_EQ(core.save_text(scratch.file("missing/log.txt").c_str()), krel_log_save_unopened);
  // The scratch directory itself is the target here, and a directory cannot be opened for writing.
  EXPECT_EQ(core.save_text(scratch.path().c_str()), krel_log_save_unopened);
  // No temporary is left behind.
  program_result listing = run_program({"ls", "-A", scratch.path()});
  // The -A option lists dot files too, so a hidden temporary would show up.
  EXPECT_EQ(listing.output, "log.html\nlog.txt\n");
}

INSTANTIATE_TEST_SUITE_P(own_and_shared, game_log, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "shared" : "own"; });

TEST(game_log_class, unknown_code_is_bogus) {
  report_state_guard guard;
  log_capture log;
  krel_debug_level = 2;
  // The message prints the code as a number, and the character 8 is 56 in ASCII.
  EXPECT_STREQ(krel_render_html_class('8', 0), "bogus");
  EXPECT_EQ(log.text(), "error in render_get_html_color() - bad color '56'?\n");
}

}  // namespace
