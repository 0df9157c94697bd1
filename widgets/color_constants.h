#pragma once
// The fixed colours the client's own drawing starts from. Panels and views clear to
// black and frame with white.

#include "widgets/krel_rgb.h"

inline constexpr krel_rgb krel_color_white{255, 255, 255};
inline constexpr krel_rgb krel_color_light_grey{192, 192, 192};
inline constexpr krel_rgb krel_color_grey{128, 128, 128};
inline constexpr krel_rgb krel_color_dark_grey{64, 64, 64};
inline constexpr krel_rgb krel_color_black{0, 0, 0};
inline constexpr krel_rgb krel_color_purple{255, 0, 255};
inline constexpr krel_rgb krel_color_blue{0, 0, 255};
inline constexpr krel_rgb krel_color_cyan{0, 255, 255};
inline constexpr krel_rgb krel_color_green{0, 255, 0};
inline constexpr krel_rgb krel_color_yellow{255, 255, 0};
inline constexpr krel_rgb krel_color_red{255, 0, 0};
