// The ANSI display apart from its window: what server text and chat text do to the
// view's colours and text, the line hook, suspension with replay, and the render list
// behind the game logs. The view is a recording stand-in (recording_ansi_host.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/loop_clock.h"
#include "runtime/test_clock.h"
#include "support/log_capture.h"
#include "support/scratch_directory.h"
#include "tests/widgets/recording_ansi_host.h"
#include "widgets/ansi_display_core.h"

namespace {

// A core on a recording view, started the way a display starts it.
struct started_core {
  explicit started_core(const uint32_t *palette = numbered_palette(), int rows = 30) : host(palette, rows), core(host) {
    core.reset_colors();
    host.events.clear();
  }
  recording_ansi_host host;
  krel_ansi_display_core core;
};

// Entry i of numbered_palette().
uint32_t entry(int i) {
  return 0x100000u + (uint32_t)i;
}

struct color_case {
  const char *name;
  std::string input;
  uint32_t foreground;  // of the text "x" written last
  uint32_t background;
};

TEST(ansi_display_core, colour_codes_pick_their_table_entry) {
  report_state_guard guard;
  krel_debug_level = 0;
  const std::vector<color_case> cases = {
      {"start is white", "x", entry(1), 0},
      {"bright red", "\x1b[1m\x1b[31mx", entry(5), 0},
      {"red then bright", "\x1b[31m\x1b[1mx", entry(5), 0},
      {"22 turns bright off", "\x1b[31m\x1b[1m\x1b[22mx", entry(4), 0},
      {"dim green", "\x1b[2m\x1b[32mx", entry(9), 0},
      {"bright after dim wins", "\x1b[2m\x1b[1m\x1b[36mx", entry(14), 0},
      {"0 is the default slot", "\x1b[1m\x1b[0mx", entry(22), 0},
      {"blink keeps normal", "\x1b[35m\x1b[5mx", entry(19), 0},
      {"bright after blink leaves only bright", "\x1b[5m\x1b[1m\x1b[34mx", entry(17), 0},
      {"reverse darkens the background", "\x1b[33m\x1b[7mx", entry(7), 0x404040},
      {"reverse ends with the next attribute", "\x1b[7m\x1b[1mx", entry(2), 0},
      {"44 and 30 change nothing", "\x1b[32m\x1b[44m\x1b[30mx", entry(10), 0},
      {"split sequence", "\x1b[3|2mx", entry(10), 0},
      {"ESC c resets to white",
       "\x1b[31m\x1b[1m\x1b"
       "cx",
       entry(1), 0},
  };
  for (const color_case &c : cases) {
    SCOPED_TRACE(c.name);
    started_core t;
    std::string input = c.input;
    size_t cut = input.find('|');
    if (cut == std::string::npos) {
      t.core.display_ansi_text(input.c_str());
    } else {
      t.core.display_ansi_text(input.substr(0, cut).c_str());
      t.core.display_ansi_text(input.substr(cut + 1).c_str());
    }
    ASSERT_FALSE(t.host.shown.empty());
    EXPECT_EQ(t.host.shown.back().text.back(), 'x');
    EXPECT_EQ(t.host.shown.back().foreground, c.foreground);
    EXPECT_EQ(t.host.shown.back().background, c.background);
    EXPECT_EQ(t.core.new_text, 1);
  }
}

TEST(ansi_display_core, tilde_codes) {
  started_core t;
  t.core.display_tilde_text("~Rred~O plain ~~ ~x~H~Gg");
  ASSERT_EQ(t.host.shown.size(), 3u);
  EXPECT_EQ(t.host.shown[0].text, "red");
  EXPECT_EQ(t.host.shown[0].foreground, entry(4));
  EXPECT_EQ(t.host.shown[1].text, " plain ~ ~x");
  EXPECT_EQ(t.host.shown[1].foreground, entry(22));
  EXPECT_EQ(t.host.shown[2].text, "g");
  EXPECT_EQ(t.host.shown[2].foreground, entry(11));
}

TEST(ansi_display_core, colour_applied_only_when_it_changes) {
  started_core t;
  t.core.display_ansi_text("\x1b[31ma\x1b[31m\x1b[31mb\nc\x1b[0m\x1b[37m");
  // One change to red, one to the default and one back to white; the repeats and the
  // newline's re-application cost nothing.
  EXPECT_EQ(t.host.events, "{colors 100004/000000}ab\nc{colors 100016/000000}{colors 100001/000000}");
}

TEST(ansi_display_core, bad_codes_are_logged_and_change_nothing) {
  report_state_guard guard;
  log_capture log;
  krel_debug_level = 2;
  started_core t;
  t.core.display_ansi_text("\x1b[44m\x1b[30m\x1b[1;31m\x1bqx");
  EXPECT_EQ(t.host.shown_text(), "31mx");
  EXPECT_EQ(t.host.shown.back().foreground, entry(1));
  EXPECT_EQ(log.text(),
            "error in krel_ansi_display::process_ansi_m_code() - bad value '68'.\n"
            "error in krel_ansi_display::process_ansi_m_code() - bad value '48'.\n"
            "xdisplay_ansi_text() - ignoring unhandled ansi code 59.\n"
            "process_nonbracket_ansi_code() - got unhandled code 113.\n");
}

TEST(ansi_display_core, hostile_parameter_gives_bad_value) {
  report_state_guard guard;
  log_capture log;
  krel_debug_level = 2;
  started_core t;
  std::string input = "\x1b[" + std::string(100, '7') + "mx";
  t.core.display_ansi_text(input.c_str());
  EXPECT_EQ(log.text(), "error in krel_ansi_display::process_ansi_m_code() - bad value '2147483647'.\n");
  EXPECT_EQ(t.host.shown_text(), "x");
}

TEST(ansi_display_core, terminal_reset_scrolls_the_view_empty) {
  started_core t(numbered_palette(), 30);
  t.core.display_ansi_text(
      "\x1b[1m\x1b[31mred\x1b"
      "c");
  EXPECT_EQ(t.host.shown_text(), "red" + std::string(61, '\n'));
  EXPECT_EQ(t.host.foreground, entry(1));
}

struct reset_case {
  const char *name;
  std::vector<std::string> blocks;  // given to the parser in turn
  std::string shown;
};

std::string resets(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "\x1b"
         "c";
  return s;
}

std::string repeat(const std::string &text, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += text;
  return s;
}

// A view 3 rows high: a reset writes 7 line feeds.
TEST(ansi_display_core, terminal_reset_on_a_blank_view_adds_nothing) {
  const std::string screenful(7, '\n');
  const std::vector<reset_case> cases = {
      {"one reset on a fresh view", {resets(1)}, screenful},
      {"a run of resets costs one screenful", {resets(5000)}, screenful},
      {"a run split between blocks", {resets(3) + "\x1b", "c" + resets(3)}, screenful},
      {"resets after text", {"abc" + resets(4)}, "abc" + screenful},
      {"text ending in a line feed keeps it", {"abc\n" + resets(4)}, "abc\n" + screenful},
      {"text between resets",
       {resets(2) + "x" + resets(2) + "y\n\n" + resets(2)},
       screenful + "x" + screenful + "y\n\n" + screenful},
      {"a screenful of line feeds is already blank", {"abc" + screenful + resets(2)}, "abc" + screenful},
      {"fewer line feeds are not", {"abc\n\n\n" + resets(2)}, "abc\n\n\n" + screenful},
      {"colour codes between resets", {resets(1) + "\x1b[31m" + resets(1) + "\x1b[0m" + resets(1)}, screenful},
      {"text between many resets: two write, then only the block's last",
       {repeat("x" + resets(1), 5000)},
       "x" + screenful + "x" + screenful + std::string(4998, 'x') + screenful},
      {"each block has its own allowance",
       {repeat("x" + resets(1), 4), repeat("x" + resets(1), 4)},
       repeat("x" + screenful + "x" + screenful + "xx" + screenful, 2)},
  };
  for (const reset_case &c : cases) {
    SCOPED_TRACE(c.name);
    started_core t(numbered_palette(), 3);
    for (const std::string &block : c.blocks) t.core.display_ansi_text(block.c_str(), (int)block.size());
    EXPECT_EQ(t.host.shown_text(), c.shown);
    EXPECT_EQ(t.host.foreground, entry(1));
    t.core.flush_line_hook();
    std::string runs;
    t.core.render_list().for_each_run([&](const krel_render_list &run) { runs.append(run.text, (size_t)run.length); });
    EXPECT_EQ(runs, c.shown);
  }
}

// A visible byte before each reset: however many resets a block holds, it adds a few
// screenfuls of blank lines, and the view after it shows its last reset.
TEST(ansi_display_core, resets_with_text_between_add_a_bounded_number_of_lines) {
  for (int count : {1, 3, 100, 100000}) {
    SCOPED_TRACE(count);
    started_core t(numbered_palette(), 30);
    std::string block = repeat("x" + resets(1), count);
    t.core.display_ansi_text(block.c_str(), (int)block.size());
    std::string shown = t.host.shown_text();
    int64_t lines = std::count(shown.begin(), shown.end(), '\n');
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), count);
    EXPECT_LE(lines, 3 * 61);
    EXPECT_EQ(lines, std::min(count, 3) * 61);
    ASSERT_GE(shown.size(), 62u);
    EXPECT_EQ(shown.substr(shown.size() - 62), "x" + std::string(61, '\n'));
  }
}

// The same as a stream of small blocks, each "x" and a reset: a loop pass writes the
// blank lines of a few resets, and the next pass a few again.
TEST(ansi_display_core, resets_in_many_small_blocks_write_a_few_times_a_loop_pass) {
  krel_test_clock_install(1700000000000000);
  krel_update_time();
  started_core t(numbered_palette(), 3);
  const std::string block = "x" + resets(1);
  auto lines = [&t] {
    std::string shown = t.host.shown_text();
    return std::count(shown.begin(), shown.end(), '\n');
  };
  for (int i = 0; i < 1000; ++i) t.core.display_ansi_text(block.c_str(), (int)block.size());
  EXPECT_EQ(lines(), 8 * 7);
  krel_test_clock_advance(1000);
  krel_update_time();
  for (int i = 0; i < 1000; ++i) t.core.display_ansi_text(block.c_str(), (int)block.size());
  EXPECT_EQ(lines(), 2 * 8 * 7);
  std::string shown = t.host.shown_text();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 2000);
  krel_test_clock_uninstall();
}

TEST(ansi_display_core, terminal_reset_after_a_clear_or_on_a_taller_view_writes_again) {
  started_core t(numbered_palette(), 3);
  t.core.display_ansi_text(resets(2).c_str());
  t.core.clear();
  t.host.events.clear();
  t.core.display_ansi_text(resets(2).c_str());
  EXPECT_EQ(t.host.shown_text(), std::string(7, '\n'));
  // The view grew: the blank lines no longer fill it, and the next reset fills it.
  t.host.rows = 5;
  t.core.display_ansi_text(resets(2).c_str());
  EXPECT_EQ(t.host.shown_text(), std::string(7 + 11, '\n'));
  // While suspended the reset is counted the same way and replayed once.
  t.core.suspend_updates();
  t.core.display_ansi_text(("z" + resets(3)).c_str());
  t.core.resume_updates();
  EXPECT_EQ(t.host.shown_text(), std::string(18, '\n') + "z" + std::string(11, '\n'));
}

TEST(ansi_display_core, text_as_it_reaches_the_view) {
  started_core t;
  t.core.display_ansi_text("a\tb\r\n\xc3\xa9\x01");
  EXPECT_EQ(t.host.shown_text(), "a\tb\n..");
  // Plain text is not parsed; an empty text still reaches the view.
  t.core.display_text("\x1b[31m");
  t.core.display_text("");
  EXPECT_EQ(t.host.events, "a\tb\n..\x1b[31m");
  t.core.display_text(nullptr);
}

TEST(ansi_display_core, line_hook_sees_lines_as_displayed) {
  started_core t;
  t.core.display_ansi_text("\x1b[31mfirst \x1b[1mline\nsec");
  t.core.display_tilde_text("~Rond\n\nthird");
  EXPECT_EQ(t.host.lines, (std::vector<std::string>{"first line", "second", ""}));
  EXPECT_EQ(t.core.has_partial_line(), 1);
  t.core.flush_line_hook();
  EXPECT_EQ(t.host.lines.back(), "third");
  EXPECT_EQ(t.core.has_partial_line(), 0);
  t.core.flush_line_hook();
  EXPECT_EQ(t.host.lines.size(), 4u);
}

krel_ansi_display_core *hook_writer = nullptr;

TEST(ansi_display_core, text_that_a_hook_displays_reaches_the_view_but_not_the_hooks) {
  started_core t;
  hook_writer = &t.core;
  t.host.on_line = [](krel_string_buffer *) { hook_writer->display_text("[hooked]\n"); };
  t.core.display_text("one\n");
  EXPECT_EQ(t.host.lines, std::vector<std::string>{"one"});
  EXPECT_EQ(t.host.shown_text(), "one\n[hooked]\n");
  hook_writer = nullptr;
}

TEST(ansi_display_core, overlong_line_is_cut_for_the_hook_and_reported) {
  report_state_guard guard;
  log_capture log;
  started_core t;
  std::string line(7000, 'x');
  t.core.display_text(line.c_str());
  t.core.display_text("\n");
  ASSERT_EQ(t.host.lines.size(), 1u);
  EXPECT_EQ(t.host.lines[0], std::string(5999, 'x'));
  EXPECT_NE(log.text().find("String Buffer overflow"), std::string::npos);
  // The view and the render list keep the whole line.
  EXPECT_EQ(t.host.shown_text(), line + "\n");
}

TEST(ansi_display_core, suspended_text_is_replayed_on_resume) {
  report_state_guard guard;
  log_capture log;
  krel_debug_level = 2;
  started_core t;
  t.core.display_ansi_text("before ");
  t.core.suspend_updates();
  t.host.events.clear();
  t.core.display_ansi_text("\x1b[31mred \x1b[32mgreen");
  EXPECT_EQ(t.host.events, "");
  t.core.resume_updates();
  // The colour in force is applied once more after the replay.
  EXPECT_EQ(t.host.events, "{colors 100004/000000}red {colors 10000a/000000}green{colors 10000a/000000}{end}");
  EXPECT_EQ(t.host.shown_text(), "before red green");
  t.core.resume_updates();
  t.core.suspend_updates();
  t.core.suspend_updates();
  EXPECT_EQ(log.text(),
            "Error in krel_ansi_display::resume_updates(), updates not suspended.\n"
            "Error in krel_ansi_display::suspend_updates(), updates already suspended.\n");
}

TEST(ansi_display_core, clear_while_suspended_replays_everything_since) {
  started_core t;
  t.core.display_ansi_text("old text\n");
  t.core.suspend_updates();
  t.core.clear();
  t.core.display_ansi_text("\x1b[33mdiverted");
  EXPECT_EQ(t.host.shown_text(), "old text\n");
  t.core.resume_updates();
  EXPECT_EQ(t.host.shown_text(), "diverted");
  EXPECT_EQ(t.host.shown.back().foreground, entry(7));
}

TEST(ansi_display_core, colour_changed_after_the_last_suspended_text_holds_after_resume) {
  started_core t;
  t.core.suspend_updates();
  t.core.display_ansi_text("\x1b[31mred\x1b[32m");
  t.core.resume_updates();
  t.core.display_ansi_text("green");
  EXPECT_EQ(t.host.shown.back().text, "green");
  EXPECT_EQ(t.host.shown.back().foreground, entry(10));
}

TEST(ansi_display_core, clear_empties_view_and_list_and_resets_colours) {
  started_core t;
  t.core.display_ansi_text("\x1b[1m\x1b[31mred");
  t.core.clear();
  EXPECT_EQ(t.host.shown_text(), "");
  EXPECT_EQ(t.core.render_list().count(), 0u);
  size_t left = 0;
  t.core.render_list().for_each_run([&](const krel_render_list &) { left++; });
  EXPECT_EQ(left, 0u);
  t.core.display_ansi_text("x");
  EXPECT_EQ(t.host.shown.back().foreground, entry(1));
  // The parser state survives a clear: a sequence open before it goes on after it.
  t.core.display_ansi_text("\x1b[3");
  t.core.clear();
  t.core.display_ansi_text("1my");
  EXPECT_EQ(t.host.shown.back().foreground, entry(4));
}

// The render list's runs as (class of colour, text) pairs.
std::vector<std::pair<uint32_t, std::string>> runs_of(const krel_ansi_display_core &core) {
  std::vector<std::pair<uint32_t, std::string>> runs;
  core.render_list().for_each_run([&](const krel_render_list &run) {
    runs.push_back({(uint32_t)(run.r << 16 | run.g << 8 | run.b), run.text});
  });
  return runs;
}

TEST(render_list, runs_follow_colour_and_attribute_not_code) {
  // In the default table the default slot and white have the same colours: text in
  // both stays one run, under the first code.
  started_core t(default_palette());
  t.core.display_ansi_text("\x1b[0mdefault \x1b[37mwhite\n\x1b[31mred\x1b[7mreverse red");
  auto &runs = t.core.render_list();
  EXPECT_TRUE(runs.gathering());
  // Saving closes the run being gathered.
  scratch_directory scratch;
  ASSERT_EQ(t.core.save_text(scratch.file("log.txt").c_str()), 1);
  EXPECT_EQ(scratch.read_file("log.txt"), "default white\nredreverse red");
  std::vector<std::pair<uint32_t, std::string>> expected = {
      {0xa0a0a0, "default white\n"}, {0xaa0000, "red"}, {0xaa0000, "reverse red"}};
  EXPECT_EQ(runs_of(t.core), expected);
  std::vector<std::pair<int, int>> codes;
  runs.for_each_run([&](const krel_render_list &run) { codes.push_back({run.code, run.attrs}); });
  EXPECT_EQ(codes, (std::vector<std::pair<int, int>>{{0, 0}, {'1', 0}, {'1', 16}}));
}

TEST(render_list, long_text_of_one_colour_goes_on_in_further_runs) {
  started_core t;
  std::string text;
  for (int i = 0; i < 20000; i++) text += (char)('a' + i % 26);
  t.core.display_text(text.c_str());
  t.core.display_ansi_text("\x1b[31mz");
  std::string joined;
  size_t count = 0;
  // The red run is still being gathered; the list shows it last.
  t.core.render_list().for_each_run([&](const krel_render_list &run) {
    EXPECT_LE(strlen(run.text), 5999u);
    joined += run.text;
    count++;
  });
  EXPECT_EQ(joined, text + "z");
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(t.core.render_list().count(), 5u);
}

}  // namespace
