// Which values of GDK_BACKEND let GDK, limited to X11 by the toolkit's GL library, open
// an X11 display: GDK tries the comma-separated entries in order and takes "x11" and
// "*" (any backend it may open) as they are written, nothing else.

#include "app/toolkit_backend.h"

#include <gtest/gtest.h>

namespace {

struct backend_value {
  const char *value;
  bool includes_x11;
};

const backend_value values[] = {
    {nullptr, true},        {"x11", true},      {"wayland,x11", true}, {"*", true},         {"wayland,*", true},
    {"help", true},         {"wayland", false}, {"", false},           {"broadway", false}, {"X11", false},
    {" x11", false},        {"x11 ", false},    {"wayland,", false},   {",", false},        {"x1", false},
    {"wayland,x11,", true}, {",x11", true},     {"x11x", false},       {"help,x11", true},  {"help,wayland", false},
};

TEST(toolkit_backend, gdk_backend_includes_x11_as_gdk_reads_the_list) {
  for (const backend_value &v : values) {
    EXPECT_EQ(krel_gdk_backend_includes_x11(v.value), v.includes_x11) << (v.value ? v.value : "(unset)");
  }
}

}  // namespace
