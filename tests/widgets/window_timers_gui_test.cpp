// Tick timers owned by embedded windows: a flash or blink must never fire on a window
// that has been destroyed. The callbacks below write into their window, so a fire on a
// freed window is a use after free that the address sanitizer reports.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "runtime/void_pointer_container.h"
#include "widgets/embedded_window.h"
#include "widgets/tick_timer.h"

namespace {

// Step handed to each pass over the timers. A flash interval of 200 is thus ten passes, and the
// loop counts in the tests follow from that.
constexpr int tick = 20;

class flashing_window : public krel_embedded_window {
 public:
  explicit flashing_window(wxWindow *parent) : krel_embedded_window(parent, wxID_ANY, "flashing window") {}
  void redraw(bool) override {}
  void paint(krel_bitmap &) override {}

  // Fires per window, kept outside the window so that they outlive it.
  int *fires = nullptr;
  // Written on each fire, so the callback touches the window's own memory and not just the outside
  // counter.
  int flash_state = 0;
  // What the callback does after counting, with the timer.
  void (*then)(flashing_window *, tick_timer *) = nullptr;
};

// The hook runs last because it may delete the window or free the timer; neither may be touched
// after it returns.
void flash_tick(void *user_data, tick_timer *timer) {
  auto *window = static_cast<flashing_window *>(user_data);
  window->flash_state = timer->index & 1;
  ++*window->fires;
  if (window->then) window->then(window, timer);
}

// The window owns the timer, so destroying the window has to end it. The first fire comes on the
// first tick and the next ones ten ticks apart: ticks 1, 11, 21 and so on, which puts the
// twentieth on tick 191.
tick_timer *start_flash(flashing_window *window, int fires = 20) {
  tick_timer *timer = window->create_owned_timer();
  timer->user_data = window;
  timer->callback = flash_tick;
  tick_timer_start_count(timer, fires, 200);
  return timer;
}

// Ticks once before counting, so the counts show what a further pass leaves behind. A timer that
// is only marked deleted and still held fails the check too.
void expect_no_timers_left() {
  tick_timer_tick_all(tick);
  tick_timer_counts counts;
  tick_timer_get_counts(&counts);
  EXPECT_EQ(counts.deleted + counts.pending + counts.active + counts.idle, 0);
  EXPECT_EQ(tick_timer_registry().count, 0);
}

class WindowTimers : public testing::Test {
 protected:
  void SetUp() override { host = new wxFrame(nullptr, wxID_ANY, "window timers"); }
  // Deleting the frame also destroys the child windows a test left alive, so their timers must be
  // gone by the time of the check.
  void TearDown() override {
    delete host;
    expect_no_timers_left();
  }

  flashing_window *make_window(int *fires) {
    auto *window = new flashing_window(host);
    window->fires = fires;
    return window;
  }

  wxFrame *host = nullptr;
};

TEST_F(WindowTimers, WindowDestroyedWhileItsFlashRunsIsNeverCalledBackAgain) {
  int fires = 0;
  flashing_window *window = make_window(&fires);
  start_flash(window);
  // Eleven ticks cover the fires on ticks 1 and 11, so the window goes in mid-flash with 18 fires
  // still due.
  for (int i = 0; i < 11; i++) tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 2);

  delete window;
  // Long enough for all the remaining fires, had the timer survived.
  for (int i = 0; i < 200; i++) tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 2);
}

TEST_F(WindowTimers, WindowDestroyedBeforeItsFlashFirstTickedIsNeverCalledBack) {
  int fires = 0;
  flashing_window *window = make_window(&fires);
  start_flash(window);
  window->create_owned_timer();  // one that never runs goes too
  delete window;
  for (int i = 0; i < 20; i++) tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 0);
}

TEST_F(WindowTimers, WindowDestroyedFromInsideItsOwnFlashEndsTheFlash) {
  int fires = 0;
  flashing_window *window = make_window(&fires);
  window->then = [](flashing_window *self, tick_timer *timer) {
    // Index counts from 0, so this is the third fire, on tick 21; the window dies while its
    // timer's callback is still on the stack.
    if (timer->index == 2) delete self;
  };
  start_flash(window);
  for (int i = 0; i < 200; i++) tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 3);
}

TEST_F(WindowTimers, FlashFreedByItsLastFireIsNotFreedAgainWithTheWindow) {
  int fires = 0;
  flashing_window *window = make_window(&fires);
  window->then = [](flashing_window *self, tick_timer *timer) {
    // With four fires this is index 3, reached on tick 31 of the 40.
    if (timer->index == timer->max_fires - 1) {
      EXPECT_EQ(self->free_owned_timer(timer), 1);
    }
  };
  start_flash(window, 4);
  for (int i = 0; i < 40; i++) tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 4);
  tick_timer_counts counts;
  tick_timer_get_counts(&counts);
  EXPECT_EQ(counts.deleted + counts.idle + tick_timer_registry().count, 0);
  delete window;
}

TEST_F(WindowTimers, TimerOwnedTwiceOrNotOwnedIsFreedAtMostOnce) {
  int fires = 0;
  flashing_window *window = make_window(&fires);
  flashing_window *other = make_window(&fires);
  tick_timer *timer = start_flash(window);
  EXPECT_EQ(window->own_timer(timer), 1);
  // A window that does not own the timer gets 0 and leaves it running, as the fire on the next
  // tick shows.
  EXPECT_EQ(other->free_owned_timer(timer), 0);
  tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 1);
  delete other;
  delete window;
  for (int i = 0; i < 20; i++) tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 1);
}

TEST_F(WindowTimers, ClosingTheFrameEndsTheFlashesOfItsWindows) {
  int fires = 0;
  auto *frame = new wxFrame(nullptr, wxID_ANY, "closing");
  auto *panel = new wxPanel(frame);
  for (int i = 0; i < 3; i++) {
    auto *window = new flashing_window(panel);
    window->fires = &fires;
    start_flash(window);
  }
  tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 3);
  // The windows are grandchildren of the frame, destroyed through the panel.
  delete frame;
  for (int i = 0; i < 40; i++) tick_timer_tick_all(tick);
  EXPECT_EQ(fires, 3);
}

}  // namespace
