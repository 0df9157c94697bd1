// The text view on a real X server: painting into the backing bitmap, following and
// scroll lock, paging, the scroll bar, drag selection copied into the primary selection
// (read back with xclip), link clicks, colour flashes on tick timers, and re-wraps that
// wait for the tick (after resizes and display font changes).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_support/picture_file.h"
#include "program_beside_loop.h"
#include "runtime/report.h"
#include "support/scratch_directory.h"
#include "widgets/clipboard.h"
#include "widgets/krel_textctrl.h"
#include "widgets/shared_fonts.h"
#include "widgets/tick_timer.h"
#include "window_test_support.h"

namespace {

constexpr krel_rgb red{255, 0, 0};
constexpr krel_rgb green{0, 255, 0};
constexpr krel_rgb blue{0, 0, 255};
constexpr krel_rgb yellow{255, 255, 0};
constexpr krel_rgb white{255, 255, 255};
constexpr krel_rgb black{0, 0, 0};

// A view that records what reaches its owner hooks, counts its paints and lends out
// its backing bitmap.
class recording_view : public krel_textctrl {
 public:
  using krel_textctrl::krel_textctrl;
  void paint(krel_bitmap &target) override {
    ++paints;
    krel_textctrl::paint(target);
  }
  void paint_server_order(const krel_pixel_surface &surface) override {
    ++paints;
    krel_textctrl::paint_server_order(surface);
  }
  void handle_url_click(const char *url) override { urls.emplace_back(url); }
  void handle_middle_mouse_click() override { ++middle_clicks; }
  void notify_scroll_lock_change() override { lock_notices.push_back(following); }
  krel_bitmap &backing_bitmap() { return *backing; }

  // Paints of the backing bitmap and straight onto the shared segment.
  int paints = 0;
  std::vector<std::string> urls;
  int middle_clicks = 0;
  std::vector<int> lock_notices;
};

void tick(int times = 1) {
  for (int i = 0; i < times; ++i) tick_timer_tick_all(20);
}

struct view_fixture : shown_text_view<recording_view> {
  // A view of the given rows and width, shown in a frame of its own.
  explicit view_fixture(int rows = 20, int width = 400)
      : shown_text_view("text view", rows, width, [width](wxPanel *panel) {
          return new recording_view(panel, wxID_ANY, "textView", wxPoint(0, 0), wxSize(width, 100));
        }) {}

  wxImage painted() {
    view->paint(view->backing_bitmap());
    return view->backing_bitmap().ConvertToImage();
  }
  void add_lines(int count) {
    for (int i = 0; i < count; ++i) view->add_text(("line " + std::to_string(i) + "\n").c_str());
  }
};

krel_rgb pixel(const wxImage &image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// Pixels of exactly this colour inside a rectangle.
int count_colour(const wxImage &image, const krel_rgb &colour, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(image.GetHeight(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.GetWidth(), x1); ++x)
      if (pixel(image, x, y) == colour) ++n;
  return n;
}

// Pixels drawn in a colour: its glyphs are anti-aliased, so a pixel counts when it
// lies within 40 of the colour in every channel.
int count_ink(const wxImage &image, const krel_rgb &colour, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(image.GetHeight(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.GetWidth(), x1); ++x) {
      krel_rgb p = pixel(image, x, y);
      if (std::abs(p.r - colour.r) <= 40 && std::abs(p.g - colour.g) <= 40 && std::abs(p.b - colour.b) <= 40) ++n;
    }
  return n;
}

// The rightmost column holding any pixel that is not the background.
int rightmost_ink(const wxImage &image, const krel_rgb &background) {
  int right = -1;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (!(pixel(image, x, y) == background)) right = std::max(right, x);
  return right;
}

TEST(TextView, PaintsColouredRowsFromTheBottom) {
  view_fixture f(10);
  f.view->set_scrollbar_enabled(0);
  f.view->store.text_colour = red;
  f.view->add_text("RRRR\n");
  f.view->store.text_colour = green;
  f.view->add_text("GGGG\n");
  f.view->store.text_colour = blue;
  f.view->add_text("BBBB");
  wxImage image = f.painted();
  const int h = f.height();
  const int w = f.view->GetSize().GetWidth();
  // Bottom row blue, the one above green, the one above that red, nothing higher.
  auto row_box = [&](int k) { return std::pair<int, int>{h - 1 - (k + 1) * f.lh, h - 1 - k * f.lh}; };
  auto [b0, b1] = row_box(0);
  auto [g0, g1] = row_box(1);
  auto [r0, r1] = row_box(2);
  EXPECT_GT(count_ink(image, blue, 0, b0, w, b1), 10);
  EXPECT_EQ(count_ink(image, blue, 0, 0, w, b0), 0);
  EXPECT_GT(count_ink(image, green, 0, g0, w, g1), 10);
  EXPECT_GT(count_ink(image, red, 0, r0, w, r1), 10);
  EXPECT_EQ(count_ink(image, red, 0, 0, w, r0), 0);
  EXPECT_EQ(pixel(image, w - 1, 0), black);
  // The text stays within the four characters it has.
  EXPECT_LT(rightmost_ink(image, black), 4 * f.cw);
}

// Incremental painting erases only what the last painting drew; whatever happened in
// between, the result must equal a full repaint.
TEST(TextView, IncrementalPaintEqualsFullRepaint) {
  view_fixture f(8);
  f.view->framed = 1;
  f.add_lines(30);
  f.painted();
  std::vector<std::function<void()>> steps = {
      [&] { f.view->add_text("a much longer line than the others were\nx\n"); },
      [&] { f.view->page_up(3); },
      [&] { f.view->page_down(1); },
      [&] { f.view->add_text("short\n"); },
      [&] { f.view->follow_newest(); },
      [&] {
        f.view->store.text_colour = yellow;
        f.view->add_text("yellow and tab\there\n");
      },
      [&] {
        f.view->set_text_colors(red, black);
        f.view->add_text("red on the same black\n");
      },
      [&] {
        f.view->set_text_colors(green, krel_rgb{64, 64, 64});
        f.view->add_text("green on grey\n");
      },
      [&] {
        f.view->set_text_colors(blue, black);
        f.view->add_text("blue on black again\n");
      },
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    steps[i]();
    wxImage incremental = f.painted();
    f.view->full_redraw = 1;
    wxImage full = f.painted();
    ASSERT_EQ(
        memcmp(incremental.GetData(), full.GetData(), static_cast<size_t>(full.GetWidth()) * full.GetHeight() * 3), 0);
  }
}

// Game text changes its colour every few words: a new text colour reaches only the
// text that follows, so painting stays incremental; a new background repaints all.
TEST(TextView, ATextColourChangeKeepsPaintingIncrementalAndABackgroundChangeRepaintsAll) {
  view_fixture f(8);
  f.add_lines(10);
  f.view->set_text_colors(white, black);
  f.painted();
  ASSERT_EQ(f.view->full_redraw, 0);
  const struct {
    krel_rgb foreground, background;
    int whole_repaint;
  } cases[] = {
      {red, black, 0},    {green, black, 0}, {green, krel_rgb{64, 64, 64}, 1}, {yellow, krel_rgb{64, 64, 64}, 0},
      {yellow, black, 1},
  };
  for (const auto &c : cases) {
    f.view->set_text_colors(c.foreground, c.background);
    EXPECT_EQ(f.view->full_redraw, c.whole_repaint) << c.foreground.r << "," << c.background.r;
    EXPECT_EQ(f.view->store.text_colour, c.foreground);
    f.view->add_text("more\n");
    f.painted();
  }
}

// Lines used to wrap at the window's full width, so their ends sat under the scroll bar
// and the frame.
TEST(TextView, WrapsAtTheVisibleWidth) {
  view_fixture f(10, 300);
  f.view->framed = 1;
  f.view->redraw(true);
  tick();
  const int inset = f.view->text_inset(f.height());
  ASSERT_GT(inset, 0);
  const int scroll_bar = f.view->scroll_bar->GetSize().GetWidth();
  ASSERT_GT(scroll_bar, 1);
  const int visible = 300 - scroll_bar - 2 * inset;
  EXPECT_EQ(f.view->store.wrap_width, visible);
  f.view->add_text(std::string(200, 'w').c_str());
  f.view->add_text(" and more words that keep going past the edge of the view\n");
  ASSERT_GT(f.view->store.last_line, 2);
  for (int32_t i = 0; i <= f.view->store.last_line; ++i) EXPECT_LT(f.view->store.line_width(i), visible) << i;
  f.view->drop_style();
  text_display_style none{};
  f.view->set_style(none);
  wxImage image = f.painted();
  EXPECT_LT(rightmost_ink(image, black), 300 - scroll_bar - inset);
  // Hiding the scroll bar gives its width back to the text.
  f.view->set_scrollbar_enabled(0);
  tick();
  EXPECT_EQ(f.view->store.wrap_width, 300 - 2 * f.view->text_inset(f.height()));
}

TEST(TextView, FollowingScrollLockAndPaging) {
  view_fixture f(20);
  f.add_lines(100);
  ASSERT_EQ(f.view->rows(), 20);
  ASSERT_EQ(f.view->store.last_line, 100);
  EXPECT_EQ(f.view->store.bottom_line, 100);
  f.view->page_up(3);
  EXPECT_EQ(f.view->store.bottom_line, 97);
  EXPECT_EQ(f.view->is_following(), 0);
  EXPECT_EQ(f.view->lock_notices, std::vector<int>{0});
  // New lines leave a locked view where it is.
  f.add_lines(2);
  EXPECT_EQ(f.view->store.bottom_line, 97);
  f.view->page_down(50);  // at most half a page, and no further than the newest line
  EXPECT_EQ(f.view->store.bottom_line, 102);
  EXPECT_EQ(f.view->is_following(), 1);
  EXPECT_EQ(f.view->lock_notices, (std::vector<int>{0, 1}));
  // Scrolling back never shows blank rows above line 0.
  for (int i = 0; i < 30; ++i) f.view->page_up(10);
  EXPECT_EQ(f.view->store.bottom_line, 19);
  // The scroll bar: position bottom - rows, thumb and page rows, range last_line.
  EXPECT_EQ(f.view->scroll_bar->GetThumbPosition(), 0);
  EXPECT_EQ(f.view->scroll_bar->GetThumbSize(), 20);
  EXPECT_EQ(f.view->scroll_bar->GetRange(), 102);
  // A right click returns to the newest text.
  f.mouse(wxEVT_RIGHT_DOWN, 10, 10, false);
  EXPECT_EQ(f.view->is_following(), 1);
  EXPECT_EQ(f.view->store.bottom_line, 102);
  EXPECT_EQ(f.view->scroll_bar->GetThumbPosition(), 82);
  // A resize of a locked view returns it to the newest text and notifies the owner.
  f.view->half_page_up();
  EXPECT_EQ(f.view->store.bottom_line, 92);
  size_t notices = f.view->lock_notices.size();
  f.view->resize(380, 20 * f.lh);
  EXPECT_EQ(f.view->is_following(), 1);
  EXPECT_EQ(f.view->lock_notices.size(), notices + 1);
  // The wheel pages by three lines a notch.
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = 120;
  wheel.m_wheelDelta = 120;
  f.view->ProcessWindowEvent(wheel);
  EXPECT_EQ(f.view->store.bottom_line, f.view->store.last_line - 3);
  // A view less than two rows high scrolls by one line a half page.
  view_fixture small(1);
  small.add_lines(10);
  small.view->half_page_up();
  EXPECT_EQ(small.view->store.bottom_line, 9);
}

TEST(TextView, ScrollBarEventsMoveTheView) {
  view_fixture f(20);
  f.add_lines(100);
  f.view->scroll_to_end();
  f.view->scroll_bar->SetThumbPosition(30);
  wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, f.view->GetId(), 30, wxVERTICAL);
  event.SetEventObject(f.view->scroll_bar);
  f.view->scroll_bar->ProcessWindowEvent(event);
  EXPECT_EQ(f.view->store.bottom_line, 50);
  EXPECT_EQ(f.view->is_following(), 0);
  f.view->scroll_bar->SetThumbPosition(80);
  wxScrollEvent bottom(wxEVT_SCROLL_THUMBRELEASE, f.view->GetId(), 80, wxVERTICAL);
  bottom.SetEventObject(f.view->scroll_bar);
  f.view->scroll_bar->ProcessWindowEvent(bottom);
  EXPECT_EQ(f.view->store.bottom_line, 100);
  EXPECT_EQ(f.view->is_following(), 1);
}

// A view too short for the toolkit's scroll bar (a row of the channel window as the
// frame lays it out) shows none, and the toolkit is never asked to fit one in (a
// critical message would fail the test); the text keeps its wrap width, and the scroll
// bar comes back with the height. Each size is checked once the toolkit has laid the
// view out and painted it at that size.
TEST(TextView, AViewShorterThanItsScrollBarShowsNone) {
  view_fixture f(1);
  f.add_lines(3);
  const int wrap = f.view->wrap_width();
  const int least = f.view->scroll_bar->GetBestSize().GetHeight();
  ASSERT_GT(least, f.lh);
  ASSERT_TRUE(pump_until([&] { return f.view->IsShownOnScreen() && f.view->paints > 0; }));
  EXPECT_FALSE(f.view->scroll_bar->IsShown());
  auto resize_and_paint = [&](int height) {
    const int before = f.view->paints;
    f.view->resize(400, height);
    ASSERT_TRUE(pump_until([&] { return f.view->paints > before; })) << height;
  };
  resize_and_paint(least);
  EXPECT_TRUE(f.view->scroll_bar->IsShown());
  EXPECT_EQ(f.view->scroll_bar->GetSize().GetHeight(), least);
  EXPECT_EQ(f.view->wrap_width(), wrap);
  resize_and_paint(least - 1);
  EXPECT_FALSE(f.view->scroll_bar->IsShown());
  EXPECT_EQ(f.view->wrap_width(), wrap);
}

// A dragged selection is copied into the primary selection once per tick, not on every
// motion event; the release copies at once.
TEST(TextView, DragSelectionIsCopiedOncePerTick) {
  view_fixture f(10);
  f.view->add_text("first line here\nsecond line\nthird");
  const int32_t last = f.view->store.last_line;
  set_clipboard_data("before");
  ASSERT_EQ(primary_selection(), "before");
  f.mouse(wxEVT_LEFT_DOWN, 6 * f.cw + 1, f.row_y(last - 2), true);
  for (int i = 0; i < 40; ++i) f.mouse(wxEVT_MOTION, (i % 5) * f.cw + 1, f.row_y(last - 1), true);
  f.mouse(wxEVT_MOTION, 2 * f.cw + 1, f.row_y(last), true);
  EXPECT_EQ(f.view->has_selection(), 1);
  EXPECT_EQ(primary_selection(), "before");
  tick();
  EXPECT_EQ(primary_selection(), "line here\nsecond line\nthi");
  // The selection is painted on the selection background.
  wxImage image = f.painted();
  EXPECT_GT(count_colour(image, krel_rgb{64, 64, 64}, 0, 0, image.GetWidth(), image.GetHeight()), 50);
  // The release copies at once and keeps the selection.
  f.mouse(wxEVT_LEFT_UP, 1, f.row_y(last - 1), false);
  EXPECT_EQ(primary_selection(), "line here\ns");
  EXPECT_EQ(f.view->has_selection(), 1);
  EXPECT_EQ(f.view->mouse_captured, 0);
}

// Another program's paste asked for while the selection's text changes, again and again
// (a drag copies once a tick, the release at once), gets the old text or the new one:
// the selection stays this process's while its text is replaced.
TEST(TextView, APasteWhileTheSelectionChangesGetsTheOldTextOrTheNew) {
  scratch_directory scratch;
  const std::string answers = scratch.file("answers");
  set_clipboard_data("alpha");
  ASSERT_EQ(primary_selection(), "alpha");
  // 300 pastes, one after the other, each answer followed by a line "|".
  const std::string loop = "for i in $(seq 300); do xclip -o -selection primary 2>&1; printf '\\n|\\n'; done";
  std::vector<char *> args = {const_cast<char *>("bash"), const_cast<char *>("-c"), const_cast<char *>(loop.c_str()),
                              nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, answers.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "bash", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  // The text changes until the last paste is answered; only a hang reaches the bound.
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  int status = 0;
  bool ended = false;
  for (int change = 0; !ended && std::chrono::steady_clock::now() < hang; ++change) {
    set_clipboard_data(change % 2 == 0 ? "beta" : "alpha");
    wxTheApp->Yield(true);
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the pastes did not end within 4 minutes";
  std::string text = scratch.read_file("answers");
  int pastes = 0;
  std::vector<std::string> others;
  for (size_t from = 0, end; (end = text.find("\n|\n", from)) != std::string::npos; from = end + 3) {
    const std::string answer = text.substr(from, end - from);
    ++pastes;
    if (answer != "alpha" && answer != "beta") others.push_back(answer);
  }
  EXPECT_EQ(pastes, 300);
  EXPECT_TRUE(others.empty()) << others.size() << " of " << pastes << " pastes got another answer, the first: \""
                              << others.front() << "\"";
}

TEST(TextView, DraggingAboveTheViewScrollsBackOnTheDragTimer) {
  view_fixture f(10);
  f.add_lines(50);
  f.mouse(wxEVT_LEFT_DOWN, 1, f.row_y(50), true);
  const int h = f.height();
  f.mouse(wxEVT_MOTION, 1, -h, true);
  EXPECT_EQ(f.view->drag_speed, -2 * f.lh);
  tick(3);  // one fire of the 60 ms timer: at most half a page
  EXPECT_EQ(f.view->store.bottom_line, 50 - 5);
  tick(3);
  EXPECT_EQ(f.view->store.bottom_line, 50 - 10);
  EXPECT_EQ(f.view->get_selection().start_line, 40 - 9);
  EXPECT_EQ(f.view->get_selection().start_offset, 0);
  // Back inside: the next fire stops the timer.
  f.mouse(wxEVT_MOTION, 1, 5 * f.lh, true);
  tick(3);
  EXPECT_EQ(f.view->store.bottom_line, 40);
  EXPECT_EQ(f.view->drag_timer->idle, 1);
  f.mouse(wxEVT_LEFT_UP, 1, 5 * f.lh, false);
  EXPECT_EQ(f.view->is_following(), 0);
  EXPECT_EQ(primary_selection().substr(0, 8), "line 36\n");
}

TEST(TextView, LinkClicksReachTheHookAndSelectTheLink) {
  view_fixture f(10);
  f.view->add_text("see http://example.com/path now\n");
  const int32_t line = f.view->store.last_line - 1;
  f.mouse(wxEVT_LEFT_DOWN, 10 * f.cw + 1, f.row_y(line), true);
  EXPECT_EQ(f.view->urls, std::vector<std::string>{"http://example.com/path"});
  EXPECT_EQ(primary_selection(), "http://example.com/path");
  const krel_textctrl_selection s = f.view->get_selection();
  EXPECT_EQ(s.start_offset, 4);
  EXPECT_EQ(s.end_offset, 26);
  // The rest of the click neither extends the selection nor starts a drag.
  f.mouse(wxEVT_MOTION, 1, f.row_y(line), true);
  f.mouse(wxEVT_LEFT_UP, 1, f.row_y(line), false);
  EXPECT_EQ(f.view->get_selection().start_offset, 4);
  EXPECT_EQ(f.view->link_click_pending, 0);
  EXPECT_EQ(f.view->mouse_captured, 0);
  // Outside the link a press starts a selection; with hotlinking off links are text.
  krel_textctrl::set_url_hotlinking(0);
  f.mouse(wxEVT_LEFT_DOWN, 10 * f.cw + 1, f.row_y(line), true);
  krel_textctrl::set_url_hotlinking(1);
  EXPECT_EQ(f.view->urls.size(), 1u);
  EXPECT_EQ(f.view->mouse_captured, 1);
  f.mouse(wxEVT_LEFT_UP, 10 * f.cw + 1, f.row_y(line), false);
  f.mouse(wxEVT_MIDDLE_DOWN, 5, 5, false);
  EXPECT_EQ(f.view->middle_clicks, 1);
}

TEST(TextView, ColourFlashRunsOnTheFlashTimer) {
  view_fixture f(5);
  f.view->set_text_colors(white, krel_rgb{0, 0, 40});
  f.view->parse_colorflash("000000 ff0000 10");
  EXPECT_EQ(f.view->background, black);
  for (int fire = 1; fire <= 10; ++fire) {
    tick(3);
    EXPECT_EQ(f.view->background, (krel_rgb{255 * fire / 10, 0, 0})) << fire;
  }
  wxImage image = f.painted();
  EXPECT_EQ(pixel(image, 2, 2), red);
  tick(3);
  EXPECT_EQ(f.view->background, (krel_rgb{0, 0, 40}));
  tick(3);
  EXPECT_EQ(f.view->flash_timer->idle, 1);
  image = f.painted();
  EXPECT_EQ(pixel(image, 2, 2), (krel_rgb{0, 0, 40}));
}

// Two hundred words in the view, its scroll bar off, laid out at the next tick: enough
// scroll-back that a re-wrap shows in its line count.
void add_words_and_lay_out(view_fixture &f) {
  f.view->set_scrollbar_enabled(0);
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word" + std::to_string(i) + " ";
  f.view->add_text(words.c_str());
  tick();
}

// A burst of resizes used to re-wrap the whole scroll-back on every one.
TEST(TextView, ResizesRewrapOnceAtTheNextTick) {
  view_fixture f(10, 400);
  add_words_and_lay_out(f);
  const int before = f.view->store.wrap_width;
  const int32_t lines_before = f.view->store.last_line;
  for (int w = 399; w >= 200; w -= 7) f.view->resize(w, f.height());
  // Text from now on takes the new width; what is there waits for the re-wrap.
  EXPECT_LT(f.view->store.wrap_width, before);
  EXPECT_EQ(f.view->store.wrap_width, f.view->wrap_width());
  EXPECT_EQ(f.view->store.last_line, lines_before);
  EXPECT_EQ(f.view->rewrap_pending, 1);
  tick();
  EXPECT_EQ(f.view->rewrap_pending, 0);
  EXPECT_EQ(f.view->store.wrap_width, f.view->GetClientSize().GetWidth());
  EXPECT_GT(f.view->store.last_line, lines_before);
  EXPECT_EQ(f.view->store.bottom_line, f.view->store.last_line);
}

bool owner_holds = false;
bool owner_hold() {
  return owner_holds;
}

// While the owner holds re-wraps (server input is still to be handed over, and it may
// change the font again), a burst of font changes over many ticks lays the scroll-back
// out once, at the first tick after the hold ends; a hold that does not end holds for a
// second of ticks at most.
TEST(TextView, FontChangesUnderTheOwnersHoldRewrapOnceWhenItEnds) {
  view_fixture f(10, 400);
  add_words_and_lay_out(f);
  krel_textctrl::set_rewrap_hold(owner_hold);
  const int64_t before = f.view->rewrap_count;
  const wxFont eight(get_display_font());
  wxFont twelve(eight);
  twelve.SetPointSize(12);
  owner_holds = true;
  for (int i = 0; i < 20; ++i) {
    set_display_font(i % 2 ? eight : twelve);
    tick();
  }
  EXPECT_EQ(f.view->rewrap_count, before);
  owner_holds = false;
  tick();
  EXPECT_EQ(f.view->rewrap_count, before + 1);
  tick(3);
  EXPECT_EQ(f.view->rewrap_count, before + 1);

  owner_holds = true;
  set_display_font(twelve);
  tick(krel_textctrl::rewrap_hold_limit_ticks);
  EXPECT_EQ(f.view->rewrap_count, before + 1);
  tick();
  EXPECT_EQ(f.view->rewrap_count, before + 2);
  owner_holds = false;
  krel_textctrl::set_rewrap_hold(nullptr);
}

// Every log-in sets the character's fonts again. Each change of the display font used
// to lay out the whole scroll-back of every view at once; a font set again unchanged
// must lay out nothing, and a burst of real changes once, at the next tick.
TEST(TextView, DisplayFontChangesRewrapOnceAtTheNextTickAndUnchangedFontsNever) {
  view_fixture f(10, 400);
  add_words_and_lay_out(f);
  const int64_t before = f.view->rewrap_count;
  const wxFont eight(get_display_font());

  for (int i = 0; i < 50; ++i) set_display_font(eight);
  set_display_font_size(get_display_font_size());
  set_display_font_compact(get_display_font_compact());
  tick();
  EXPECT_EQ(f.view->rewrap_count, before);

  const int32_t lines_at_eight = f.view->store.last_line;
  wxFont twelve(eight);
  twelve.SetPointSize(12);
  for (int i = 0; i < 500; ++i) set_display_font(i % 2 ? eight : twelve);
  set_display_font(twelve);
  EXPECT_EQ(f.view->rewrap_count, before);
  EXPECT_EQ(f.view->rewrap_pending, 1);
  tick();
  EXPECT_EQ(f.view->rewrap_count, before + 1);
  // The bigger glyphs wrap the same words onto more lines, and the view follows them.
  EXPECT_GT(f.view->store.last_line, lines_at_eight);
  EXPECT_EQ(f.view->store.bottom_line, f.view->store.last_line);
  tick(5);
  EXPECT_EQ(f.view->rewrap_count, before + 1);
  set_display_font(eight);
  tick();
  EXPECT_EQ(f.view->rewrap_count, before + 2);
  EXPECT_EQ(f.view->store.last_line, lines_at_eight);
}

TEST(TextView, ScreenshotOfAColouredScrollBack) {
  view_fixture f(16, 600);
  f.view->framed = 1;
  f.view->redraw(true);
  const krel_rgb colours[] = {{170, 0, 0},   {0, 170, 0},   {170, 136, 0},  {0, 0, 204},
                              {170, 0, 204}, {0, 128, 170}, {255, 255, 85}, {160, 160, 160}};
  const char *words[] = {"The dragon ",     "breathes fire ", "at you! ", "You dodge ",
                         "behind a rock, ", "and the ",       "heat ",    "fades.\n"};
  for (int line = 0; line < 20; ++line)
    for (int w = 0; w < 8; ++w) {
      f.view->store.text_colour = colours[(line + w) % 8];
      f.view->add_text(words[w]);
    }
  f.view->store.text_colour = white;
  f.view->add_text("Visit http://example.com for the rules; a long line wraps at the visible width of the view.");
  tick();
  wxImage image = f.painted();
  wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(image, artefact_path("text_view.png")));
  for (const krel_rgb &c : colours) EXPECT_GT(count_ink(image, c, 0, 0, image.GetWidth(), image.GetHeight()), 5);
}

}  // namespace
