// The ANSI display and the main output window on a real X server: coloured game text
// painted in the selected table's colours, tilde codes, suspension and replay on the
// screen, the three hooks reaching the main frame (links opened by a recording browser,
// middle-click paste from the primary selection, scroll lock repainting the status
// bar), the frame flash on its tick timer, and a screenshot of a coloured scroll-back.

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui_support/picture_file.h"
#include "support/recording_browser.h"
#include "widgets/ansi_colors.h"
#include "widgets/clipboard.h"
#include "widgets/output_window_frame.h"
#include "widgets/pending_link.h"
#include "widgets/tick_timer.h"
#include "widgets/wendle_ansi_window.h"
#include "window_test_support.h"

namespace {

constexpr krel_rgb black{0, 0, 0};
constexpr krel_rgb white{255, 255, 255};
constexpr krel_rgb reverse_grey{64, 64, 64};

// The output window as a test sees it: its backing bitmap, its paints and its lines.
class test_window : public wendle_ansi_window {
 public:
  using wendle_ansi_window::wendle_ansi_window;
  void paint(krel_bitmap &target) override {
    ++paints;
    wendle_ansi_window::paint(target);
  }
  void paint_server_order(const krel_pixel_surface &surface) override {
    ++paints;
    wendle_ansi_window::paint_server_order(surface);
  }
  void line_hook(krel_string_buffer *line) override { lines.emplace_back(line->text()); }
  // The backing bitmap, brought up to what the last paint drew wherever that went.
  krel_bitmap &backing_bitmap() {
    get_backing();
    return *backing;
  }

  // Paints of the backing bitmap and straight onto the shared segment.
  int paints = 0;
  std::vector<std::string> lines;
};

// The main frame as the output windows reach it: links kept for the frame's tick and
// opened then, pastes read from the primary selection, status-bar repaints counted.
class recording_frame : public krel_output_window_frame {
 public:
  recording_frame() : previous(krel_install_output_frame(this)) {}
  ~recording_frame() override { krel_install_output_frame(previous); }
  recording_frame(const recording_frame &) = delete;
  recording_frame &operator=(const recording_frame &) = delete;

  void open_url(const char *url) override {
    urls.emplace_back(url);
    pending.keep(url);
  }
  void paste_to_input() override {
    wxString text;
    pastes.push_back(get_clipboard_data(text) ? text.ToStdString() : "<nothing>");
  }
  void refresh_status_bar() override { ++status_refreshes; }
  int tick() { return pending.open_pending(); }

  std::vector<std::string> urls;
  std::vector<std::string> pastes;
  int status_refreshes = 0;
  krel_pending_link pending;

 private:
  krel_output_window_frame *previous;
};

struct window_fixture : shown_text_view<test_window> {
  explicit window_fixture(int rows = 12, int width = 480)
      : shown_text_view("output window", rows, width,
                        [](wxPanel *panel) { return new test_window(panel, wxID_ANY, "mainDisplay"); }) {}

  int width() const { return view->GetSize().GetWidth(); }
  wxImage painted() {
    view->full_redraw = 1;
    view->paint(view->backing_bitmap());
    return view->backing_bitmap().ConvertToImage();
  }
};

krel_rgb pixel(const wxImage &image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

krel_rgb rgb_of(uint32_t packed) {
  return ansi_color_rgb(packed);
}

// Pixels drawn in a colour: glyphs are anti-aliased, so a pixel counts when it lies
// within 24 of the colour in every channel.
int count_ink(const wxImage &image, const krel_rgb &colour, int y0 = 0, int y1 = 1 << 20) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(image.GetHeight(), y1); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      krel_rgb p = pixel(image, x, y);
      if (std::abs(p.r - colour.r) <= 24 && std::abs(p.g - colour.g) <= 24 && std::abs(p.b - colour.b) <= 24) ++n;
    }
  return n;
}

void tick(int times = 1) {
  for (int i = 0; i < times; ++i) tick_timer_tick_all(20);
}

// The selected table is process-wide: each test that changes it puts the default back.
struct table_guard {
  ~table_guard() { select_font_color_scheme(0); }
};

struct colour_case {
  const char *name;
  int scheme;
  const char *codes;
  int entry;  // in the table of the scheme
};

TEST(AnsiWindow, ColouredTextIsPaintedInTheSelectedTablesColours) {
  table_guard guard;
  const colour_case cases[] = {
      {"red", 0, "\x1b[31m", 4},
      {"bright then red", 0, "\x1b[1m\x1b[31m", 5},
      {"red then bright", 0, "\x1b[31m\x1b[1m", 5},
      {"dim blue", 0, "\x1b[2m\x1b[34m", 15},
      {"bright off again with 22", 0, "\x1b[1m\x1b[32m\x1b[22m", 10},
      {"the default colour", 0, "\x1b[35m\x1b[0m", 22},
      {"blink keeps normal intensity", 0, "\x1b[5m\x1b[36m", 13},
      {"split across two calls", 0, "\x1b[3|3m", 7},
      {"bright yellow in the bright table", 3, "\x1b[1m\x1b[33m", 8},
      {"red in the zmud table", 1, "\x1b[31m", 4},
      {"purple in the gmud table", 2, "\x1b[2m\x1b[35m", 18},
  };
  window_fixture f;
  for (const colour_case &c : cases) {
    SCOPED_TRACE(c.name);
    select_font_color_scheme(c.scheme);
    f.view->clear();
    std::string codes = c.codes;
    size_t split = codes.find('|');
    if (split == std::string::npos) {
      f.view->display_ansi_text(codes.c_str());
    } else {
      f.view->display_ansi_text(codes.substr(0, split).c_str());
      f.view->display_ansi_text(codes.substr(split + 1).c_str());
    }
    f.view->display_ansi_text("HMWHMW\n");
    EXPECT_EQ(f.view->new_text(), 1);
    f.view->clear_new_text();
    const krel_rgb want = rgb_of(current_ansi_color_table->entry[c.entry]);
    const int32_t line = f.view->store.last_line - 1;
    wxImage image = f.painted();
    const int y = f.row_y(line) - f.lh / 2;
    EXPECT_GT(count_ink(image, want, y, y + f.lh), 20);
    // Nothing else on the row but the background and the glyphs' edges.
    EXPECT_EQ(pixel(image, f.width() / 2, y + f.lh / 2), black);
  }
  // Text written after a change of table takes the new colours; earlier text keeps its own.
  select_font_color_scheme(0);
  f.view->clear();
  f.view->display_ansi_text("\x1b[1m\x1b[31mHMWHMW\n");
  select_font_color_scheme(3);
  f.view->display_ansi_text("\x1b[32m\x1b[31mHMWHMW\n");
  wxImage image = f.painted();
  const int y1 = f.row_y(f.view->store.last_line - 1) - f.lh / 2;
  const int y0 = y1 - f.lh;
  EXPECT_GT(count_ink(image, rgb_of(ansi_color_table_default.entry[5]), y0, y0 + f.lh), 20);
  EXPECT_GT(count_ink(image, rgb_of(ansi_color_table_bright.entry[5]), y1, y1 + f.lh), 20);
  EXPECT_EQ(f.view->lines,
            (std::vector<std::string>{"HMWHMW", "HMWHMW", "HMWHMW", "HMWHMW", "HMWHMW", "HMWHMW", "HMWHMW", "HMWHMW",
                                      "HMWHMW", "HMWHMW", "HMWHMW", "HMWHMW", "HMWHMW"}));
}

TEST(AnsiWindow, ReverseDarkensTheWholeViewUntilTheNextColourChange) {
  window_fixture f;
  f.view->display_ansi_text("plain\n\x1b[7m\x1b[31mreversed\n");
  wxImage image = f.painted();
  EXPECT_EQ(pixel(image, f.width() / 2, f.height() / 2), reverse_grey);
  EXPECT_GT(count_ink(image, rgb_of(ansi_color_table_default.entry[4])), 10);
  f.view->display_ansi_text("\x1b[0mback\n");
  image = f.painted();
  EXPECT_EQ(pixel(image, f.width() / 2, f.height() / 2), black);
}

TEST(AnsiWindow, TildeCodesColourChatText) {
  window_fixture f;
  f.view->display_tilde_text("~Rredred~O plain ~~ ~x\n~H~Gbright green\n");
  wxImage image = f.painted();
  const int32_t last = f.view->store.last_line;
  const int y_first = f.row_y(last - 2) - f.lh / 2;
  const int y_second = f.row_y(last - 1) - f.lh / 2;
  EXPECT_GT(count_ink(image, rgb_of(ansi_color_table_default.entry[4]), y_first, y_first + f.lh), 10);
  EXPECT_GT(count_ink(image, rgb_of(ansi_color_table_default.entry[22]), y_first, y_first + f.lh), 10);
  EXPECT_GT(count_ink(image, rgb_of(ansi_color_table_default.entry[11]), y_second, y_second + f.lh), 10);
  EXPECT_EQ(f.view->lines, (std::vector<std::string>{"redred plain ~ ~x", "bright green"}));
}

// Output diverted to a pop-up window is gathered while its view is suspended and is
// painted, in its colours, only when the view resumes.
TEST(AnsiWindow, SuspendedTextIsPaintedWhenResumed) {
  window_fixture f;
  const krel_rgb red = rgb_of(ansi_color_table_default.entry[4]);
  const krel_rgb green = rgb_of(ansi_color_table_default.entry[10]);
  f.view->display_ansi_text("before the diversion\n");
  f.view->suspend_updates();
  f.view->display_ansi_text("\x1b[31mREDREDRED\n\x1b[32mGREENGREEN\n");
  wxImage image = f.painted();
  EXPECT_EQ(count_ink(image, red), 0);
  EXPECT_EQ(count_ink(image, green), 0);
  EXPECT_EQ(f.view->lines, (std::vector<std::string>{"before the diversion", "REDREDRED", "GREENGREEN"}));
  f.view->resume_updates();
  image = f.painted();
  EXPECT_GT(count_ink(image, red), 20);
  EXPECT_GT(count_ink(image, green), 20);
  EXPECT_EQ(f.view->store.bottom_line, f.view->store.last_line);
  // Cleared while suspended: resuming clears the view and replays from the start.
  f.view->suspend_updates();
  f.view->clear();
  f.view->display_ansi_text("\x1b[1m\x1b[34mBLUEBLUE\n");
  f.view->resume_updates();
  image = f.painted();
  EXPECT_EQ(count_ink(image, red), 0);
  EXPECT_GT(count_ink(image, rgb_of(ansi_color_table_default.entry[17])), 20);
}

TEST(AnsiWindow, ServiceInterfaceSetsColoursAndRepaints) {
  window_fixture f;
  krel_ansi_display_services *services = f.view;
  services->set_colors(sgr_bright, 0x33);
  f.view->display_text("highlight\n");
  const int before = f.view->paints;
  services->refresh_display();
  EXPECT_TRUE(pump_until([&] { return f.view->paints > before; }));
  wxImage image = f.view->backing_bitmap().ConvertToImage();
  EXPECT_GT(count_ink(image, rgb_of(ansi_color_table_default.entry[8])), 20);
  // A font change applies the colour state again, so the next text keeps its colour.
  f.view->set_display_font(nullptr);
  f.view->display_text("still yellow\n");
  EXPECT_EQ(f.view->store.text_colour, rgb_of(ansi_color_table_default.entry[8]));
}

// The repaint after a batch of text happens at once on a shown view, without waiting for
// the toolkit's paint; the text is in the backing when refresh_display returns.
TEST(AnsiWindow, RefreshDisplayPaintsAShownViewAtOnce) {
  window_fixture f;
  ASSERT_TRUE(pump_until([&] { return f.view->IsShownOnScreen() && f.view->paints > 0; }));
  pump_a_while();
  krel_ansi_display_services *services = f.view;
  f.view->display_ansi_text("\x1b[31mREDRED\n");
  const int before = f.view->paints;
  services->refresh_display();
  EXPECT_EQ(f.view->paints, before + 1);
  EXPECT_GT(count_ink(f.view->backing_bitmap().ConvertToImage(), rgb_of(ansi_color_table_default.entry[4])), 20);
}

// A flood calls it after every batch of a loop pass: within a tick of a repaint at once
// the next call leaves the text to one ordinary paint, which still comes.
TEST(AnsiWindow, RefreshDisplayRightAfterAnotherWaitsForAnOrdinaryPaint) {
  window_fixture f;
  ASSERT_TRUE(pump_until([&] { return f.view->IsShownOnScreen() && f.view->paints > 0; }));
  pump_a_while();
  krel_ansi_display_services *services = f.view;
  f.view->display_ansi_text("first\n");
  const int before = f.view->paints;
  services->refresh_display();
  EXPECT_EQ(f.view->paints, before + 1);
  f.view->display_ansi_text("\x1b[31mREDRED\n");
  services->refresh_display();
  EXPECT_EQ(f.view->paints, before + 1);
  EXPECT_TRUE(pump_until([&] { return f.view->paints > before + 1; }));
  EXPECT_GT(count_ink(f.view->backing_bitmap().ConvertToImage(), rgb_of(ansi_color_table_default.entry[4])), 20);
}

class recording_opener : public recording_browser_test {
 protected:
  void click_link(window_fixture &f, const char *text, int column) {
    f.view->display_ansi_text(text);
    const int32_t line = f.view->store.last_line - 1;
    f.mouse(wxEVT_LEFT_DOWN, column * f.cw + 1, f.row_y(line), true);
    f.mouse(wxEVT_LEFT_UP, column * f.cw + 1, f.row_y(line), false);
  }
};

TEST_F(recording_opener, LinkClicksReachTheFrameWhichOpensThemAtItsTick) {
  window_fixture main_display;
  window_fixture popup(6, 300);
  {
    recording_frame frame;
    click_link(main_display, "see \x1b[36mhttp://example.com/rules\x1b[0m now\n", 8);
    EXPECT_EQ(frame.urls, std::vector<std::string>{"http://example.com/rules"});
    usleep(50000);
    EXPECT_EQ(dir.read_file("opener.log"), "");
    EXPECT_EQ(frame.tick(), 1);
    EXPECT_EQ(opened(1), "arg:http://example.com/rules\n");
    // A pop-up window's display goes through the frame the same way; shell words in a
    // link reach the browser as part of its one argument.
    click_link(popup, "http://example.com/a;b&c=$(id)|wc\n", 3);
    ASSERT_EQ(frame.urls.size(), 2u);
    EXPECT_EQ(frame.tick(), 1);
    EXPECT_EQ(opened(2), "arg:http://example.com/rules\narg:http://example.com/a;b&c=$(id)|wc\n");
    // A click beside a link opens nothing.
    click_link(main_display, "no link on this line\n", 3);
    EXPECT_EQ(frame.urls.size(), 2u);
    EXPECT_EQ(frame.tick(), 0);
  }
  // With no frame installed a link still opens, through the same launcher.
  click_link(main_display, "www.example.org\n", 2);
  EXPECT_EQ(opened(3),
            "arg:http://example.com/rules\narg:http://example.com/a;b&c=$(id)|wc\narg:http://www.example.org\n");
}

TEST(AnsiWindow, MiddleClickPastesThePrimarySelectionThroughTheFrame) {
  window_fixture f;
  recording_frame frame;
  set_clipboard_data("look north");
  f.mouse(wxEVT_MIDDLE_DOWN, 5, 5, false);
  EXPECT_EQ(frame.pastes, std::vector<std::string>{"look north"});
  // A selection made in the view is in the primary selection at once.
  f.view->display_ansi_text("take sword\n");
  const int32_t line = f.view->store.last_line - 1;
  f.mouse(wxEVT_LEFT_DOWN, 1, f.row_y(line), true);
  f.mouse(wxEVT_MOTION, 3 * f.cw + 1, f.row_y(line), true);
  f.mouse(wxEVT_LEFT_UP, 3 * f.cw + 1, f.row_y(line), false);
  f.mouse(wxEVT_MIDDLE_DOWN, 5, 5, false);
  EXPECT_EQ(frame.pastes, (std::vector<std::string>{"look north", "take"}));
}

TEST(AnsiWindow, ScrollLockChangesRepaintTheStatusBar) {
  window_fixture f(10);
  recording_frame frame;
  for (int i = 0; i < 60; ++i) f.view->display_ansi_text(("line " + std::to_string(i) + "\n").c_str());
  EXPECT_EQ(frame.status_refreshes, 0);
  f.view->page_up(3);
  EXPECT_EQ(f.view->is_following(), 0);
  EXPECT_EQ(frame.status_refreshes, 1);
  f.view->page_up(3);
  EXPECT_EQ(frame.status_refreshes, 1);
  // Paging moves at most half a page at a time.
  f.view->page_down(50);
  EXPECT_EQ(f.view->is_following(), 0);
  f.view->page_down(50);
  EXPECT_EQ(f.view->is_following(), 1);
  EXPECT_EQ(frame.status_refreshes, 2);
}

// The flash shows a two-pixel frame blinking black and white for 19 fires, 200 ms
// apart, and returns to the shared default style at the 20th.
TEST(AnsiWindow, FrameFlashBlinksAndEndsOnTheDefaultStyle) {
  window_fixture f(8);
  tick(2);
  tick_timer_counts before;
  tick_timer_get_counts(&before);
  ASSERT_EQ(f.view->style, nullptr);
  f.view->start_flash();
  for (int fire = 1; fire < wendle_ansi_window::flash_fires; ++fire) {
    SCOPED_TRACE(fire);
    tick(wendle_ansi_window::flash_period / 20);
    ASSERT_NE(f.view->style, nullptr);
    EXPECT_EQ(f.view->style->outer_width, 0);
    EXPECT_EQ(f.view->style->inner_width, 2);
    const krel_rgb want = fire % 2 == 1 ? black : white;
    EXPECT_EQ(f.view->style->inner, want);
    EXPECT_EQ(f.view->style->inner_locked, want);
    wxImage image = f.painted();
    EXPECT_EQ(pixel(image, 0, f.height() / 2), want);
    EXPECT_EQ(pixel(image, 1, f.height() / 2), want);
    EXPECT_EQ(pixel(image, f.width() / 2, 1), want);
  }
  tick(wendle_ansi_window::flash_period / 20);
  EXPECT_EQ(f.view->style, nullptr);
  wxImage image = f.painted();
  const text_display_style &shared = get_text_display_style();
  EXPECT_EQ(pixel(image, 0, f.height() / 2), shared.outer);
  tick();
  tick_timer_counts after;
  tick_timer_get_counts(&after);
  EXPECT_EQ(after.active, before.active);
  EXPECT_EQ(after.deleted, 0);
}

// A window closed in the middle of a flash takes its flash timers with it.
TEST(AnsiWindow, ClosingTheWindowDuringAFlashStopsIt) {
  window_fixture f(8);
  tick(2);
  tick_timer_counts before;
  tick_timer_get_counts(&before);
  f.view->start_flash();
  f.view->start_flash();
  tick(25);
  delete f.view;
  f.view = nullptr;
  // Well before the flashes would have ended by themselves.
  tick(50);
  tick_timer_counts after;
  tick_timer_get_counts(&after);
  EXPECT_EQ(after.active, before.active);
  EXPECT_EQ(after.pending, before.pending);
}

TEST(AnsiWindow, DebugFillWritesTwentyThousandLinesPastTheRenderList) {
  window_fixture f;
  f.view->display_ansi_text("\x1b[31mkept\n");
  const size_t runs = f.view->display_core().render_list().count();
  f.view->debug_fill();
  EXPECT_GE(f.view->store.last_line, 20001);
  EXPECT_EQ(f.view->display_core().render_list().count(), runs);
}

// A terminal reset scrolls the text out of the view with blank lines; a view whose last
// screenful is already blank takes no more, however many resets a block holds.
TEST(AnsiWindow, ARunOfResetsAddsOneResetsBlankLinesToTheStore) {
  window_fixture f;
  const int32_t reset_lines = 2 * f.view->rows() + 1;
  f.view->display_ansi_text("some text\n");
  const int32_t before = f.view->store.source_line_count();
  std::string resets;
  for (int i = 0; i < 20000; ++i)
    resets +=
        "\x1b"
        "c";
  f.view->display_ansi_text(resets.c_str());
  EXPECT_EQ(f.view->store.source_line_count() - before, reset_lines);
  f.view->display_ansi_text(("more" + resets).c_str());
  EXPECT_EQ(f.view->store.source_line_count() - before, 2 * reset_lines);
}

// A visible byte before each reset: the block adds a few resets' blank lines however
// many it holds, and the view shows the last reset's blank rows.
TEST(AnsiWindow, ResetsWithTextBetweenAddABoundedNumberOfLines) {
  window_fixture f;
  const int32_t reset_lines = 2 * f.view->rows() + 1;
  std::string block;
  for (int i = 0; i < 100000; ++i)
    block +=
        "x\x1b"
        "c";
  f.view->display_ansi_text(block.c_str(), static_cast<int>(block.size()));
  const krel_text_store &store = f.view->store;
  EXPECT_LE(store.source_line_count(), 3 * reset_lines + 1);
  for (int32_t i = store.last_line - f.view->rows() + 1; i <= store.last_line; ++i)
    EXPECT_EQ(store.line(i)->length, 0) << "line " << i;
}

// One line of game text with a colour change before every word and letter, at the
// width of a game window: laying it out looks at each byte a bounded number of times.
TEST(AnsiWindow, ALongLineOfManyColourRunsLaysOutInLinearWork) {
  window_fixture f;
  std::string line;
  int visible = 0;
  for (int i = 0; i < 30000; ++i) {
    const char *word = i % 5 ? "a" : "word ";
    line += "\x1b[3" + std::to_string(1 + i % 6) + "m" + word;
    visible += static_cast<int>(strlen(word));
  }
  const int64_t before = f.view->store.layout_work;
  f.view->display_ansi_text(line.c_str(), static_cast<int>(line.size()));
  EXPECT_LE(f.view->store.layout_work - before, visible);
  const int32_t glyph = f.view->store.glyph_width[static_cast<unsigned char>('a')];
  EXPECT_LE(f.view->store.last_line, 2 * visible * glyph / f.view->store.wrap_width + 1);
}

TEST(AnsiWindow, ScreenshotOfAColouredScrollBack) {
  window_fixture f(30, 720);
  const char *names[] = {"white", "red", "green", "yellow", "blue", "purple", "cyan"};
  const char *intensities[] = {"\x1b[2m", "\x1b[22m", "\x1b[1m"};
  const char *intensity_names[] = {"dim", "normal", "bright"};
  for (int i = 0; i < 3; ++i) {
    std::string line = std::string("\x1b[0m") + intensity_names[i] + ": ";
    for (int c = 0; c < 7; ++c) {
      line += intensities[i];
      line += "\x1b[3" + std::to_string(c == 0 ? 7 : c) + "m" + names[c] + " ";
    }
    line += intensities[i];
    line += "\x1b[0mdefault\n";
    f.view->display_ansi_text(line.c_str());
  }
  f.view->display_ansi_text("\x1b[0mThe \x1b[1m\x1b[31mdragon\x1b[0m breathes \x1b[33mfire\x1b[0m at you!\n");
  f.view->display_tilde_text(
      "~Ychat~O: ~Hbright~O, ~Fdim~O, ~Rred~O ~Ggreen~O ~Bblue~O ~Ccyan~O ~Ppurple~O, a ~~ tilde\n");
  f.view->display_ansi_text(
      "Visit http://example.com/rules for the rules; a long line wraps at the visible width of "
      "the view, away from the scroll bar and the frame.\n");
  f.view->display_ansi_text("\x1b[7m\x1b[36mreverse: the whole view turns dark grey until the next change\n");
  wxImage shot = f.painted();
  wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(shot, artefact_path("ansi_window.png")));
  // Every colour of the table in each intensity appears, on the reverse background.
  for (int entry = 0; entry < 21; ++entry)
    EXPECT_GT(count_ink(shot, rgb_of(ansi_color_table_default.entry[entry])), 5) << entry;
  EXPECT_EQ(pixel(shot, f.width() / 2, f.height() / 3), reverse_grey);
}

}  // namespace
