// What a mouse event does to a button, as a table: momentary buttons click when the
// left button goes down and come back up on release or when the pointer leaves, toggle
// buttons flip and click on any button going down, disabled buttons ignore everything.

#include <gtest/gtest.h>

#include "widgets/krel_image_button.h"

namespace {

struct row {
  int toggle;
  int state;
  int hover;
  krel_button_input input;
  krel_button_step expected;
};

constexpr int momentary = 0;
constexpr int toggle = 1;

TEST(ButtonInput, Table) {
  const row rows[] = {
      // Hover only.
      {momentary, 0, 0, krel_button_input_enter, {0, 1, 0, 1}},
      {momentary, 0, 1, krel_button_input_enter, {0, 1, 0, 0}},
      {momentary, 0, 1, krel_button_input_other, {0, 1, 0, 0}},
      // A momentary click on press, none on release.
      {momentary, 0, 1, krel_button_input_left_down, {1, 1, 1, 1}},
      {momentary, 1, 1, krel_button_input_left_down, {1, 1, 1, 0}},
      {momentary, 1, 1, krel_button_input_left_up, {0, 1, 0, 1}},
      // A press dragged out ends at the edge.
      {momentary, 1, 1, krel_button_input_leave, {0, 0, 0, 1}},
      {momentary, 0, 0, krel_button_input_left_up, {0, 0, 0, 0}},
      // Other buttons do nothing on a momentary button.
      {momentary, 0, 1, krel_button_input_other_down, {0, 1, 0, 0}},
      // Toggle buttons flip on any button going down.
      {toggle, 0, 1, krel_button_input_left_down, {1, 1, 1, 1}},
      {toggle, 1, 1, krel_button_input_left_down, {0, 1, 1, 1}},
      {toggle, 0, 1, krel_button_input_other_down, {1, 1, 1, 1}},
      {toggle, 1, 1, krel_button_input_other_down, {0, 1, 1, 1}},
      {toggle, 1, 1, krel_button_input_left_up, {1, 1, 0, 0}},
      {toggle, 1, 1, krel_button_input_leave, {1, 0, 0, 1}},
      // Disabled buttons ignore every event, even the hover.
      {momentary, 2, 0, krel_button_input_enter, {2, 0, 0, 0}},
      {momentary, 2, 0, krel_button_input_left_down, {2, 0, 0, 0}},
      {toggle, 2, 0, krel_button_input_other_down, {2, 0, 0, 0}},
      {toggle, 2, 1, krel_button_input_leave, {2, 1, 0, 0}},
  };
  for (const row &r : rows) {
    krel_button_step step = krel_button_react(r.toggle, r.state, r.hover, r.input);
    SCOPED_TRACE(testing::Message() << "toggle " << r.toggle << " state " << r.state << " hover " << r.hover
                                    << " input " << r.input);
    EXPECT_EQ(step.state, r.expected.state);
    EXPECT_EQ(step.hover, r.expected.hover);
    EXPECT_EQ(step.clicked, r.expected.clicked);
    EXPECT_EQ(step.repaint, r.expected.repaint);
  }
}

TEST(ButtonInput, MouseEventsAreClassifiedByType) {
  const struct {
    wxEventType type;
    krel_button_input input;
  } rows[] = {
      {wxEVT_ENTER_WINDOW, krel_button_input_enter},    {wxEVT_LEAVE_WINDOW, krel_button_input_leave},
      {wxEVT_LEFT_DOWN, krel_button_input_left_down},   {wxEVT_LEFT_UP, krel_button_input_left_up},
      {wxEVT_RIGHT_DOWN, krel_button_input_other_down}, {wxEVT_MIDDLE_DOWN, krel_button_input_other_down},
      {wxEVT_AUX1_DOWN, krel_button_input_other_down},  {wxEVT_AUX2_DOWN, krel_button_input_other_down},
      {wxEVT_LEFT_DCLICK, krel_button_input_other},     {wxEVT_RIGHT_UP, krel_button_input_other},
      {wxEVT_MOTION, krel_button_input_other},          {wxEVT_MOUSEWHEEL, krel_button_input_other},
  };
  for (const auto &r : rows) {
    wxMouseEvent event(r.type);
    EXPECT_EQ(krel_button_classify(event), r.input) << r.type;
  }
}

}  // namespace
