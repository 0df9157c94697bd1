// The owner-drawn window base on a real X server: its backing bitmap follows the
// window's size, paints go through the bitmap to the screen, tool tips follow both
// switches, and broadcasts reach every live window once, even while hooks destroy and
// create windows.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <new>

#include "gui_support/picture_file.h"
#include "recording_windows.h"
#include "runtime/pointer_array.h"
#include "runtime/void_pointer_container.h"
#include "widgets/embedded_window.h"
#include "widgets/tooltip_switch.h"
#include "window_test_support.h"

namespace {

// Gives tests access to the backing bitmap itself, to mark it.
class markable_window : public recording_window {
 public:
  using recording_window::recording_window;
  // Follows the pointer anew on each call, so it gives the bitmap the window has now. A reference
  // taken before a change of size need not be that one.
  krel_bitmap &backing_bitmap() { return *backing; }
};

// Colours the top left pixel 1, 2, 3 for is_marked() to find later. The raw pixel access ends with
// the function, as wxWidgets wants it to before the bitmap is used otherwise.
void mark(krel_bitmap &bitmap) {
  wxAlphaPixelData pixels(bitmap);
  wxAlphaPixelData::Iterator p(pixels);
  p.Red() = 1;
  p.Green() = 2;
  p.Blue() = 3;
}

bool is_marked(krel_bitmap &bitmap) {
  wxAlphaPixelData pixels(bitmap);
  wxAlphaPixelData::Iterator p(pixels);
  return p.Red() == 1 && p.Green() == 2 && p.Blue() == 3;
}

class EmbeddedWindow : public testing::Test {
 protected:
  void SetUp() override {
    // The registry is shared by the whole program. A leftover window would receive this test's
    // broadcasts as well and upset the counts.
    ASSERT_EQ(embedded_window_registry().count, 0) << "a window of an earlier test is still registered";
    frame = new wxFrame(nullptr, wxID_ANY, "embedded window test", wxPoint(40, 40), wxSize(400, 300));
    // The windows under test sit on a panel: a frame would stretch a sole child over
    // its whole client area.
    host = new wxPanel(frame);
    // The journal outlives a single test, so entries from an earlier one have to go.
    hook_journal().clear();
  }
  void TearDown() override {
    // Takes the panel and every window still on it along, so tests need not delete their windows.
    // Destroy() would put a frame's deletion off until later, and the count below would still see
    // the windows.
    delete frame;
    EXPECT_EQ(embedded_window_registry().count, 0) << "a destroyed window stayed registered";
  }

  wxFrame *frame = nullptr;
  wxPanel *host = nullptr;
  // A member of the fixture, so it exists before SetUp() makes the first window and is still there
  // when TearDown() deletes the last.
  test_application_services services;
};

TEST_F(EmbeddedWindow, BackingBitmapHasTheConstructedSizeAtLeastOnePixel) {
  struct row {
    wxSize size;
    wxSize backing;
  };
  // Each side is raised to 1 by itself: 0 x 5 becomes 1 x 5, and -3 x 4 becomes 1 x 4.
  const row rows[] = {
      {{0, 5}, {1, 5}}, {{7, 0}, {7, 1}}, {{-1, -1}, {1, 1}}, {{-3, 4}, {1, 4}}, {{30, 20}, {30, 20}},
  };
  for (const row &r : rows) {
    auto *window = new recording_window(host, "w", r.size);
    EXPECT_EQ(window->get_backing().GetWidth(), r.backing.x) << r.size.x << "x" << r.size.y;
    EXPECT_EQ(window->get_backing().GetHeight(), r.backing.y) << r.size.x << "x" << r.size.y;
    EXPECT_TRUE(embedded_window_registry().contains(window));
    EXPECT_EQ(window->get_tooltip_enabled(), 1);
    // Deleting the window must take it off the registry at once. After this the pointer serves
    // only as a value to look up.
    delete window;
    EXPECT_FALSE(embedded_window_registry().contains(window));
  }
}

TEST_F(EmbeddedWindow, PlacingReplacesTheBackingExactlyWhenTheSizeChanges) {
  struct step {
    bool resize;  // resize(w, h) instead of set_size(x, y, w, h)
    int x, y, w, h;
    wxSize backing;
    bool size_changed;
    wxPoint position;
  };
  // The steps build on each other, each starting from the size and place the last one left. The
  // resize rows do not use x and y: they expect 9, 8 because the third step moved the window
  // there.
  const step steps[] = {
      {false, 0, 0, 0, 0, {1, 1}, false, {0, 0}},      // already 1 x 1
      {false, 5, 6, 40, 30, {40, 30}, true, {5, 6}},   //
      {false, 9, 8, 40, 30, {40, 30}, false, {9, 8}},  // moved only
      {true, 0, 0, 50, 20, {50, 20}, true, {9, 8}},    // resize keeps the position
      {true, 0, 0, 50, 20, {50, 20}, false, {9, 8}},   //
      {false, 3, 3, -4, 0, {1, 1}, true, {3, 3}},      // sizes below 1 become 1
      {true, 0, 0, 0, -2, {1, 1}, false, {3, 3}},      //
  };
  auto *window = new markable_window(host, "w", wxSize(1, 1));
  for (const step &s : steps) {
    SCOPED_TRACE(testing::Message() << (s.resize ? "resize " : "set_size ") << s.x << "," << s.y << " " << s.w << "x"
                                    << s.h);
    // An equal size alone would not show whether the bitmap was kept or replaced by another of the
    // same size. The mark tells them apart.
    mark(window->backing_bitmap());
    window->redraws.clear();
    if (s.resize)
      window->resize(s.w, s.h);
    else
      window->set_size(s.x, s.y, s.w, s.h);
    EXPECT_EQ(window->get_backing().GetWidth(), s.backing.x);
    EXPECT_EQ(window->get_backing().GetHeight(), s.backing.y);
    EXPECT_EQ(window->GetSize(), s.backing);
    EXPECT_EQ(window->GetPosition(), s.position);
    // Every placing asks for one redraw, also when nothing changed; its flag says whether the size
    // did. The assertion also protects the index in the next line.
    ASSERT_EQ(window->redraws.size(), 1u);
    EXPECT_EQ(window->redraws[0], s.size_changed);
    // A kept bitmap keeps what was drawn into it.
    if (!s.size_changed) {
      EXPECT_TRUE(is_marked(window->backing_bitmap()));
    }
  }
}

TEST_F(EmbeddedWindow, AWindowBuiltWithTheDefaultSizeGetsABitmapCoveringItWhenPlacedAtThatSize) {
  auto *window = new recording_window(host, "w");
  wxSize toolkit_size = window->GetSize();
  // If the toolkit made the window 1 x 1, placing it at that size would change nothing and the
  // test would prove nothing.
  ASSERT_GT(toolkit_size.x * toolkit_size.y, 1) << "the toolkit gave the default window no size of its own";
  // The window already has this size in the toolkit, while its bitmap was made for the default
  // size. Comparing window sizes would find no change and leave the bitmap too small, so the
  // bitmap's own size has to count.
  window->set_size(0, 0, toolkit_size.x, toolkit_size.y);
  EXPECT_EQ(window->get_backing().GetWidth(), toolkit_size.x);
  EXPECT_EQ(window->get_backing().GetHeight(), toolkit_size.y);
  EXPECT_EQ(window->redraws, std::vector<bool>{true});
}

TEST_F(EmbeddedWindow, ForceRedrawAsksForAFullRedraw) {
  auto *window = new recording_window(host, "w", wxSize(10, 10));
  window->force_redraw();
  EXPECT_EQ(window->redraws, std::vector<bool>{true});
}

TEST_F(EmbeddedWindow, SizeAndEraseEventsStopAtTheWindowAndTheToolkitNeverPaintsABackground) {
  auto *window = new recording_window(host, "w", wxSize(10, 10));
  EXPECT_EQ(window->GetBackgroundStyle(), wxBG_STYLE_PAINT);
  wxSizeEvent size_event(wxSize(99, 99), window->GetId());
  size_event.SetEventObject(window);
  // The event is handed straight to the window's handlers, without the X server. True together
  // with no skip means that a handler took it and did not pass it on.
  EXPECT_TRUE(window->ProcessWindowEvent(size_event));
  EXPECT_FALSE(size_event.GetSkipped());
  EXPECT_EQ(window->redraws.size(), 0u) << "a toolkit size event must not reach the subclass";
  wxEraseEvent erase_event(window->GetId());
  erase_event.SetEventObject(window);
  EXPECT_TRUE(window->ProcessWindowEvent(erase_event));
  EXPECT_FALSE(erase_event.GetSkipped());
}

TEST_F(EmbeddedWindow, APaintOfAHiddenWindowDoesNotAskForItsContent) {
  auto *window = new recording_window(host, "w", wxSize(1, 1));
  window->set_size(0, 0, 50, 40);
  int paint_events = 0;
  // Handlers bound later run first, so this one counts the event before the window's own handler
  // sees it. Without Skip() that handler would never run, and no content would be asked for
  // whatever the window claimed.
  window->Bind(wxEVT_PAINT, [&paint_events](wxPaintEvent &event) {
    ++paint_events;
    event.Skip();
  });
  // The window only claims to be hidden and is in fact shown with the frame, since the X server
  // sends no paint events for a window that is really hidden.
  window->claims_hidden = true;
  frame->Show();
  // The zero below means something only once a paint event has really arrived.
  ASSERT_TRUE(pump_until([&] { return paint_events > 0; })) << "no paint came from the X server";
  EXPECT_EQ(window->paints, 0);

  // The same window paints as soon as it stops claiming to be hidden, so the zero above came from
  // the claim and not from a window unable to paint.
  window->claims_hidden = false;
  window->refresh();
  ASSERT_TRUE(pump_until([&] { return window->paints > 0; }));
  EXPECT_EQ(window->painted_size, wxSize(50, 40));
}

TEST_F(EmbeddedWindow, AShownWindowReachesTheScreenThroughItsBackingBitmap) {
  auto *window = new recording_window(host, "w", wxSize(1, 1));
  window->set_size(30, 20, 120, 80);
  frame->Show();
  ASSERT_TRUE(pump_until([&] { return window->paints > 0; })) << "no paint came from the X server";
  EXPECT_EQ(window->painted_size, wxSize(120, 80));
  // Gives a late layout by the toolkit time to happen, so that the next check would notice a
  // window moved or stretched by it.
  pump_a_while();
  EXPECT_EQ(window->GetRect(), wxRect(30, 20, 120, 80));

  // Every corner and the centre of each quadrant, so that a partial or shifted copy shows.
  const wxPoint probes[] = {{0, 0},   {119, 0}, {0, 79},  {119, 79}, {30, 20},
                            {90, 20}, {30, 60}, {90, 60}, {59, 39},  {60, 40}};
  auto shows_the_pattern = [&probes](const wxImage &shot) {
    for (const wxPoint &p : probes) {
      // The colour depends on the place and on the window's size, so 120 and 80 must agree with
      // the size set above.
      const unsigned char *want = pattern_colour(p.x, p.y, 120, 80);
      if (shot.GetRed(p.x, p.y) != want[0] || shot.GetGreen(p.x, p.y) != want[1] || shot.GetBlue(p.x, p.y) != want[2])
        return false;
    }
    return true;
  };
  wxImage shot = grab_window_when(
      window, [window] { return window->paints; }, shows_the_pattern);
  // wxImage can write a PNG only once a handler for it is registered. The library takes ownership
  // of the handler.
  wxImage::AddHandler(new wxPNGHandler);
  // Saved before the colours are checked, so the picture is there to look at when one of them is
  // wrong.
  EXPECT_TRUE(save_png(shot, artefact_path("embedded_window.png")));

  // The same comparison as in shows_the_pattern, which only answers yes or no. Here a failure
  // names the probe and the channel.
  for (const wxPoint &p : probes) {
    const unsigned char *want = pattern_colour(p.x, p.y, 120, 80);
    EXPECT_EQ(shot.GetRed(p.x, p.y), want[0]) << p.x << "," << p.y;
    EXPECT_EQ(shot.GetGreen(p.x, p.y), want[1]) << p.x << "," << p.y;
    EXPECT_EQ(shot.GetBlue(p.x, p.y), want[2]) << p.x << "," << p.y;
  }
}

TEST_F(EmbeddedWindow, ToolTipNeedsTheGlobalSwitchTheWindowSwitchAndAText) {
  struct row {
    int global;
    int own;
    const char *text;
    std::string shown;
  };
  const row rows[] = {
      {1, 1, "Attack the enemy", "Attack the enemy"},
      {0, 1, "Attack the enemy", "(none)"},
      {1, 0, "Attack the enemy", "(none)"},
      {1, 1, nullptr, "(none)"},
      {1, 1, "", "(none)"},
      // The server's 8-bit text is Latin-1, whatever the locale says.
      {1, 1, "Caf\xe9 au lait", "Caf\xc3\xa9 au lait"},
  };
  auto *window = new recording_window(host, "w", wxSize(10, 10));
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.global << r.own << (r.text ? r.text : "(null)"));
    // Each row starts with an older text in place, so null and the empty string have to replace it
    // and do not pass merely because the window never had one.
    window->set_tooltip_text("previous text");
    // Set without a broadcast: the two calls on the window below are what make it take the new
    // value into account.
    services.switch_on = r.global;
    window->set_tooltip_enabled(r.own);
    window->set_tooltip_text(r.text);
    EXPECT_EQ(tooltip_of(window), r.shown);
  }
}

TEST_F(EmbeddedWindow, TheGlobalSwitchReachesWindowsThroughTheBroadcast) {
  // Off before the texts are given, so the windows keep them without showing them.
  services.switch_on = 0;
  auto *first = new recording_window(host, "a", wxSize(10, 10));
  auto *second = new recording_window(host, "b", wxSize(10, 10));
  first->set_tooltip_text("north");
  second->set_tooltip_text("south");
  EXPECT_EQ(tooltip_of(first), "(none)");

  services.switch_on = 1;
  EXPECT_EQ(tooltip_of(first), "(none)") << "a window learns of the switch only from the broadcast";
  krel_embedded_window::broadcast_tooltip_state();
  EXPECT_EQ(tooltip_of(first), "north");
  EXPECT_EQ(tooltip_of(second), "south");

  // Stores the switch and broadcasts it in one call: the count of stores rises to 1 and both tips
  // go, with no separate broadcast here.
  set_tooltips_global(0);
  EXPECT_EQ(services.switch_on, 0);
  EXPECT_EQ(services.stores, 1);
  EXPECT_EQ(tooltip_of(first), "(none)");
  EXPECT_EQ(tooltip_of(second), "(none)");
  set_tooltips_global(1);
  // The text was not set again, so switching tips off hides it without losing it.
  EXPECT_EQ(tooltip_of(second), "south");
}

TEST_F(EmbeddedWindow, EachBroadcastCallsItsHookOnEveryLiveWindowOnceInRegistryOrder) {
  struct row {
    void (*broadcast)();
    const char *hook;
  };
  const row rows[] = {
      {broadcast_button_font_changed, "button_font_changed"},
      {broadcast_button_theme_changed, "button_theme_changed"},
      {broadcast_display_font_changed, "display_font_changed"},
      {broadcast_text_style_changed, "text_style_changed"},
  };
  // Names the windows for the expected entries. The host owns the windows, so the map needs no
  // clean-up.
  std::map<krel_embedded_window *, std::string> labels;
  for (const char *label : {"a", "b", "c", "d", "e", "f", "g"}) labels[new recording_window(host, label)] = label;
  new plain_window(host);  // keeps the base's hooks: nothing to note, nothing to break
  for (const row &r : rows) {
    hook_journal().clear();
    r.broadcast();
    std::vector<std::string> expected;
    // The expectation follows the registry's own order, which need not be the order of creation.
    // Equal lists prove the order and the single call per window together. The plain window has no
    // label and is left out.
    for (krel_embedded_window *window : registry_order<krel_embedded_window>(embedded_window_registry()))
      if (labels.count(window)) expected.push_back(labels[window] + ":" + r.hook);
    EXPECT_EQ(hook_journal(), expected) << r.hook;
  }
}

TEST_F(EmbeddedWindow, AWindowDestroyedByAnEarlierHookOfTheSameBroadcastIsNotCalled) {
  std::vector<recording_window *> windows;
  for (const char *label : {"a", "b", "c", "d", "e"}) windows.push_back(new recording_window(host, label));
  // Whichever window the broadcast reaches first destroys all the others.
  for (recording_window *window : windows) {
    // All five windows get the same hook, because the test does not assume which one the broadcast
    // reaches first.
    window->on_hook = [&windows](recording_window *self) {
      for (recording_window *other : windows)
        if (other != self) delete other;
      // Every hook shares this list by reference. Taking the deleted windows out keeps a later run
      // of a hook from deleting them twice.
      windows = {self};
    };
  }
  auto *first =
      static_cast<recording_window *>(registry_order<krel_embedded_window>(embedded_window_registry()).front());
  broadcast_display_font_changed();
  EXPECT_EQ(hook_journal(), std::vector<std::string>{first->label + ":display_font_changed"});
  // The window that ran the hook is the sole survivor, so the others left the registry while the
  // broadcast was still going through it.
  EXPECT_EQ(embedded_window_registry().count, 1);
}

TEST_F(EmbeddedWindow, AWindowCreatedDuringABroadcastWaitsForTheNextOne) {
  std::vector<recording_window *> windows;
  for (const char *label : {"a", "b", "c"}) windows.push_back(new recording_window(host, label));
  int created = 0;
  for (recording_window *window : windows) {
    window->on_hook = [this, &created](recording_window *) {
      // Three windows make three each, so nine are added to the three: 12 in the registry
      // afterwards. The label begins with "new", by which the journal entries are searched below.
      for (int i = 0; i < 3; ++i) new recording_window(host, "new" + std::to_string(created++));
    };
  }
  broadcast_text_style_changed();
  EXPECT_EQ(hook_journal().size(), 3u);
  for (const std::string &entry : hook_journal()) EXPECT_EQ(entry.find("new"), std::string::npos) << entry;
  EXPECT_EQ(embedded_window_registry().count, 12);

  hook_journal().clear();
  // With the hooks still in place, the second broadcast would make further windows.
  for (recording_window *window : windows) window->on_hook = nullptr;
  broadcast_text_style_changed();
  EXPECT_EQ(hook_journal().size(), 12u);
}

// Windows that live in a fixed set of slots, so that a window made right after another
// was destroyed takes the same address.
class slotted_window : public recording_window {
 public:
  using recording_window::recording_window;
  // As many slots as the test below makes windows at first. With all five taken, the only free
  // slot after a deletion is that of the deleted window, so the next window must land there.
  static constexpr int slot_count = 5;

  static void *operator new(size_t size) {
    // A class derived from this one inherits the operator and may ask for more. Such a request is
    // refused.
    if (size > sizeof(slotted_window)) throw std::bad_alloc();
    for (int i = 0; i < slot_count; ++i)
      if (!used[i]) {
        used[i] = true;
        return slots[i].data();
      }
    throw std::bad_alloc();
  }
  // wxWindow's destructor is virtual, so deleting through a recording_window pointer also ends up
  // here and frees the slot.
  static void operator delete(void *pointer) {
    for (int i = 0; i < slot_count; ++i)
      if (slots[i].data() == pointer) used[i] = false;
  }

 private:
  // Raw bytes have no alignment of their own, so the slot is aligned for any ordinary object.
  struct alignas(std::max_align_t) slot_storage : std::array<unsigned char, 4096> {};
  static inline slot_storage slots[slot_count];
  static inline bool used[slot_count];
  // slotted_window is not yet complete at this point, so the base is measured instead. The class
  // adds only static members to it.
  static_assert(sizeof(recording_window) <= 4096);
};

TEST_F(EmbeddedWindow, AWindowMadeAtTheAddressOfOneDestroyedDuringABroadcastIsNotCalled) {
  std::vector<recording_window *> windows;
  for (const char *label : {"a", "b", "c", "d", "e"}) windows.push_back(new slotted_window(host, label));
  // Taken before the broadcast: the first window acts and the last is its victim, so the victim
  // goes after the broadcast has begun but before its turn.
  std::vector<krel_embedded_window *> order = registry_order<krel_embedded_window>(embedded_window_registry());
  auto *actor = static_cast<recording_window *>(order.front());
  auto *victim = static_cast<recording_window *>(order.back());
  recording_window *replacement = nullptr;
  actor->on_hook = [&](recording_window *) {
    delete victim;
    // Must directly follow the deletion, while the victim's slot is the only free one.
    replacement = new slotted_window(host, "replacement");
  };
  broadcast_button_theme_changed();
  // At any other address the test would not touch the case it is about, so it stops here.
  ASSERT_EQ(static_cast<void *>(replacement), static_cast<void *>(victim)) << "the slots did not recycle the address";
  // Five windows less the victim make four calls. The replacement is registered under the victim's
  // address, so a broadcast that only asked whether an address is registered would call it and
  // make five.
  EXPECT_EQ(hook_journal().size(), 4u);
  for (const std::string &entry : hook_journal()) EXPECT_EQ(entry.find("replacement"), std::string::npos) << entry;
}

}  // namespace
