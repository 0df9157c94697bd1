// The layout group without a window: it starts at 0, 0, 10 x 10, visible, without
// telling its subclass anything, and passes every change on after storing it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/transparent_window.h"

namespace {

class recording_group : public krel_transparent_window {
 public:
  recording_group() : krel_transparent_window(nullptr) {}
  void show(bool visible) override { calls.push_back(std::string("show ") + (visible ? "1" : "0") + " " + state()); }
  void move_resize(int x, int y, int w, int h) override {
    calls.push_back("move_resize " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                    std::to_string(h) + " " + state());
  }
  // What the fields hold when the subclass is told: they are stored first.
  std::string state() const {
    return "[" + std::to_string(get_x()) + "," + std::to_string(get_y()) + " " + std::to_string(get_w()) + "x" +
           std::to_string(get_h()) + " v" + std::to_string(get_visible()) + "]";
  }
  std::vector<std::string> calls;
};

TEST(TransparentWindow, StartsAtTheOriginTenByTenAndVisibleWithoutTellingTheSubclass) {
  recording_group group;
  EXPECT_EQ(group.state(), "[0,0 10x10 v1]");
  EXPECT_EQ(group.get_parent(), nullptr);
  EXPECT_TRUE(group.calls.empty());
}

TEST(TransparentWindow, StoresEachChangeBeforePassingItOn) {
  recording_group group;
  group.set_geometry(15, -4, 300, 0);
  group.set_visible(0);
  group.set_visible(7);
  group.set_geometry(1, 2, 3, 4);
  EXPECT_EQ(group.calls, (std::vector<std::string>{
                             "move_resize 15,-4 300x0 [15,-4 300x0 v1]",
                             "show 0 [15,-4 300x0 v0]",
                             "show 1 [15,-4 300x0 v7]",
                             "move_resize 1,2 3x4 [1,2 3x4 v7]",
                         }));
}

}  // namespace
