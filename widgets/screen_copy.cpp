#include "screen_copy.h"

#include <cairo-xlib.h>
#include <cairo.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/window.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap_pixels.h"
#include "shared_image.h"

namespace {

bool shared_memory_allowed = true;

// The image the pixels pass through, kept between copies so that a window repainting
// at one size does not allocate a frame's worth of memory each time.
wxImage &scratch_image(int width, int height) {
  static wxImage *image = new wxImage();
  if (!image->IsOk() || image->GetWidth() != width || image->GetHeight() != height) image->Create(width, height, false);
  return *image;
}

bool whole(double v) {
  return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e9;
}

// Where the paint draws: an X drawable, and the integer shift from the DC's coordinates
// to the drawable's pixels. False for anything that is not a plain shift onto an X
// drawable at scale 1.
struct paint_target {
  cairo_t *context;
  cairo_surface_t *surface;
  int dx;
  int dy;
};

bool x_paint_target(wxWindowDC &dc, paint_target *out) {
  auto *context = static_cast<cairo_t *>(dc.GetImpl() ? dc.GetImpl()->GetCairoContext() : nullptr);
  if (!context || cairo_status(context) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_t *surface = cairo_get_group_target(context);
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_XLIB) return false;
  double scale_x = 0, scale_y = 0;
  cairo_surface_get_device_scale(surface, &scale_x, &scale_y);
  if (scale_x != 1.0 || scale_y != 1.0) return false;
  cairo_matrix_t m;
  cairo_get_matrix(context, &m);
  if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || !whole(m.x0) || !whole(m.y0)) return false;
  double offset_x = 0, offset_y = 0;
  cairo_surface_get_device_offset(surface, &offset_x, &offset_y);
  if (!whole(offset_x) || !whole(offset_y)) return false;
  out->context = context;
  out->surface = surface;
  out->dx = static_cast<int>(m.x0 + offset_x);
  out->dy = static_cast<int>(m.y0 + offset_y);
  return true;
}

using rect = krel_screen_copy::area;

rect intersect(const rect &a, const rect &b) {
  int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  int x2 = std::min(a.x + a.w, b.x + b.w), y2 = std::min(a.y + a.h, b.y + b.h);
  return {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

// One pixel's red, green, blue bytes as a 0xffRRGGBB word (little-endian hosts).
inline uint32_t server_pixel(const uint8_t *from) {
  uint32_t p;
  memcpy(&p, from, 4);
  return 0xff000000u | (p & 0xffu) << 16 | (p & 0xff00u) | (p >> 16 & 0xffu);
}

// Red, green, blue bytes to 0xffRRGGBB words: the layout the shared image was checked
// to have.
void convert_rows(const krel_pixel_surface &source, krel_shared_image *image, const rect area) {
  // Locals, so that the stores into the segment cannot be taken to change the bounds.
  const int width = area.w;
  for (int row = area.y; row < area.y + area.h; ++row) {
    const uint8_t *__restrict from = source.pixel(area.x, row);
    uint32_t *__restrict to = krel_shared_image_row(image, row) + area.x;
    if constexpr (std::endian::native == std::endian::little) {
      int i = 0;
#if defined(__SSE2__)
      // The server reads the segment from another core right after: streaming stores
      // skip fetching each line back into this core's cache before overwriting it.
      for (; i < width && (reinterpret_cast<uintptr_t>(to + i) & 15) != 0; ++i) to[i] = server_pixel(from + 4 * i);
      const __m128i green = _mm_set1_epi32(0xff00), low = _mm_set1_epi32(0xff), alpha = _mm_set1_epi32(-0x1000000);
      for (; i + 4 <= width; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 4 * i));
        const __m128i red = _mm_slli_epi32(_mm_and_si128(p, low), 16);
        const __m128i blue = _mm_and_si128(_mm_srli_epi32(p, 16), low);
        const __m128i out = _mm_or_si128(_mm_or_si128(alpha, _mm_and_si128(p, green)), _mm_or_si128(red, blue));
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + i), out);
      }
#endif
      for (; i < width; ++i) to[i] = server_pixel(from + 4 * i);
    } else {
      for (int i = 0; i < width; ++i)
        to[i] = 0xff000000u | uint32_t{from[4 * i]} << 16 | uint32_t{from[4 * i + 1]} << 8 | from[4 * i + 2];
    }
  }
#if defined(__SSE2__)
  // The streamed stores are ordered before the put that makes the server read them.
  _mm_sfence();
#endif
}

}  // namespace

void krel_copy_to_window(wxWindowDC &dc, const krel_bitmap &bitmap, int x, int y) {
  krel_bitmap_pixels pixels(bitmap);
  std::unique_ptr<wxGraphicsContext> context(pixels.ok() ? wxGraphicsContext::Create(dc) : nullptr);
  if (!context) {
    if (bitmap.IsOk()) dc.DrawBitmap(bitmap, x, y, false);
    return;
  }
  const krel_pixel_surface &s = pixels.surface();
  wxImage &image = scratch_image(s.width, s.height);
  unsigned char *rgb = image.GetData();
  for (int row = 0; row < s.height; ++row) {
    const uint8_t *p = s.pixel(0, row);
    for (int column = 0; column < s.width; ++column, p += 4, rgb += 3) {
      rgb[0] = p[0];
      rgb[1] = p[1];
      rgb[2] = p[2];
    }
  }
  wxGraphicsBitmap copy = context->CreateBitmapFromImage(image);
  context->DrawBitmap(copy, x, y, s.width, s.height);
}

void krel_screen_copy::allow_shared_memory(bool on) {
  shared_memory_allowed = on;
}

void krel_screen_copy::release() {
  krel_shared_image_free(image);
  image = nullptr;
  segment_current = false;
  window_current = false;
}

void krel_screen_copy::copy(wxWindowDC &dc, const krel_bitmap &bitmap, int x, int y, const wxRect *changed,
                            int changed_count) {
  shared_last = shared_memory_allowed &&
                copy_shared(dc, bitmap, x, y, changed, changed && changed_count >= 0 ? changed_count : -1);
  if (!shared_last) {
    // The segment misses what this copy drew, and the toolkit may have drawn only part.
    segment_current = false;
    window_current = false;
    krel_copy_to_window(dc, bitmap, x, y);
  }
}

bool krel_screen_copy::copy_shared(wxWindowDC &dc, const krel_bitmap &bitmap, int x, int y, const wxRect *changed,
                                   int changed_count) {
  paint_target target;
  if (!x_paint_target(dc, &target)) return false;
  krel_bitmap_pixels pixels(bitmap);
  if (!pixels.ok()) return false;
  const krel_pixel_surface &s = pixels.surface();
  Display *display = cairo_xlib_surface_get_display(target.surface);
  const int depth = cairo_xlib_surface_get_depth(target.surface);
  if (!shared_image_for(display, cairo_xlib_surface_get_visual(target.surface), depth, s.width, s.height)) return false;

  // The parts of the bitmap the paint may draw on, in bitmap coordinates. A paint
  // without a clip, or with one that is not made of whole pixels or of too many pieces,
  // goes the toolkit's way. (A window painted without a back buffer gets a clip of its
  // whole area: the toolkit then asks it for all of it.)
  const rect bitmap_area{x, y, s.width, s.height};
  rect parts[max_parts];
  int part_count = 0;
  cairo_rectangle_list_t *clip = cairo_copy_clip_rectangle_list(target.context);
  bool representable = clip->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; representable && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t &c = clip->rectangles[i];
    if (!whole(c.x) || !whole(c.y) || !whole(c.width) || !whole(c.height)) {
      representable = false;
      break;
    }
    const rect part =
        intersect({static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.width), static_cast<int>(c.height)},
                  bitmap_area);
    if (part.w == 0 || part.h == 0) continue;
    if (part_count == max_parts) {
      representable = false;
      break;
    }
    parts[part_count++] = {part.x - x, part.y - y, part.w, part.h};
  }
  cairo_rectangle_list_destroy(clip);
  if (!representable) return false;
  // Drawing the toolkit has queued in the surface goes out first, and the surface is
  // told that its pixels changed behind its back.
  cairo_surface_flush(target.surface);
  int64_t covered = 0;
  for (int i = 0; i < part_count; ++i) covered += int64_t{parts[i].w} * parts[i].h;
  const bool nothing_changed = changed_count == 0;
  put_parts(s, parts, part_count, changed, changed_count, false, cairo_xlib_surface_get_drawable(target.surface),
            x + target.dx, y + target.dy);
  // A paint of part of the window leaves the rest as it was: still the bitmap only if
  // the bitmap did not change.
  window_current = covered == int64_t{s.width} * s.height || (window_current && nothing_changed);
  cairo_surface_mark_dirty(target.surface);
  return true;
}

bool krel_screen_copy::shared_image_for(void *display_pointer, void *visual, int depth, int width, int height) {
  auto *display = static_cast<Display *>(display_pointer);
  if (image && (krel_shared_image_display(image) != display || krel_shared_image_depth(image) != depth ||
                krel_shared_image_width(image) != width || krel_shared_image_height(image) != height))
    release();
  if (!image) image = krel_shared_image_create(display, static_cast<Visual *>(visual), depth, width, height);
  return image != nullptr;
}

void krel_screen_copy::put_parts(const krel_pixel_surface &s, const rect *parts, int part_count, const wxRect *changed,
                                 int changed_count, bool only_changed, unsigned long drawable, int to_x, int to_y) {
  if (part_count == 0) {
    // Nothing drawn; what changed is not in the segment either.
    segment_current = false;
    return;
  }
  // Convert the bounding box of the parts once, then let the server copy each part.
  // While the segment holds the bitmap as it was at the last copy, only what changed
  // since needs converting.
  int x1 = parts[0].x, y1 = parts[0].y, x2 = parts[0].x + parts[0].w, y2 = parts[0].y + parts[0].h;
  for (int i = 1; i < part_count; ++i) {
    x1 = std::min(x1, parts[i].x);
    y1 = std::min(y1, parts[i].y);
    x2 = std::max(x2, parts[i].x + parts[i].w);
    y2 = std::max(y2, parts[i].y + parts[i].h);
  }
  const rect whole_bitmap{0, 0, s.width, s.height};
  if (only_changed && changed_count >= 0 && segment_current) {
    // The window shows the rest already: convert and send only what changed. Every
    // changed area is converted before the first put: converting after a put waits for
    // the server to have read the segment, a round trip per area.
    auto changed_area = [&](int i) {
      return intersect({changed[i].x, changed[i].y, changed[i].width, changed[i].height}, whole_bitmap);
    };
    for (int i = 0; i < changed_count; ++i) convert_rows(s, image, changed_area(i));
    for (int i = 0; i < changed_count; ++i)
      for (int j = 0; j < part_count; ++j) {
        const rect p = intersect(changed_area(i), parts[j]);
        if (p.w > 0 && p.h > 0) krel_shared_image_put(image, drawable, p.x, p.y, p.w, p.h, p.x + to_x, p.y + to_y);
      }
    return;
  }
  if (changed_count >= 0 && segment_current) {
    for (int i = 0; i < changed_count; ++i)
      convert_rows(s, image,
                   intersect({changed[i].x, changed[i].y, changed[i].width, changed[i].height}, whole_bitmap));
  } else if (changed_count >= 0) {
    convert_rows(s, image, whole_bitmap);
    segment_current = true;
  } else {
    convert_rows(s, image, {x1, y1, x2 - x1, y2 - y1});
    segment_current = x1 == 0 && y1 == 0 && x2 == s.width && y2 == s.height;
  }
  for (int i = 0; i < part_count; ++i) {
    const rect &p = parts[i];
    krel_shared_image_put(image, drawable, p.x, p.y, p.w, p.h, p.x + to_x, p.y + to_y);
  }
}

namespace {

// The window's own X window when a put straight onto it can show the bitmap now: on
// X11, native, viewable, unscaled, and of the bitmap's size (a size change the toolkit
// has not carried out yet is followed by its paint). Null otherwise.
GdkWindow *own_x_window(wxWindow *window, int width, int height) {
  GdkWindow *drawn = window->GTKGetDrawingWindow();
  if (!drawn || !GDK_IS_X11_WINDOW(drawn) || !gdk_window_has_native(drawn) || !gdk_window_is_viewable(drawn) ||
      gdk_window_get_scale_factor(drawn) != 1)
    return nullptr;
  if (gdk_window_get_width(drawn) != width || gdk_window_get_height(drawn) != height) return nullptr;
  return gdk_window_get_visual(drawn) ? drawn : nullptr;
}

// The window less its shown children: the toolkit draws those into the same X window
// (a scroll bar has none of its own), and a put must not cover them. False when that
// takes more than max pieces.
bool uncovered_parts(wxWindow *window, int width, int height, rect *parts, int max, int *count) {
  wxRegion region(0, 0, width, height);
  for (wxWindow *child : window->GetChildren())
    if (child->IsShown() && !child->IsTopLevel()) region.Subtract(child->GetRect());
  *count = 0;
  for (wxRegionIterator it(region); it; ++it) {
    if (*count == max) return false;
    const rect part = intersect({it.GetX(), it.GetY(), it.GetW(), it.GetH()}, {0, 0, width, height});
    if (part.w > 0 && part.h > 0) parts[(*count)++] = part;
  }
  return true;
}

// 0xffRRGGBB words back to red, green, blue bytes: the swap of red and blue is its own
// inverse, and the alpha byte is the one the segment holds (the conversion writes 255,
// as the views' paints do).
void read_rows(const krel_shared_image *image, const krel_pixel_surface &to) {
  for (int row = 0; row < to.height; ++row) {
    const uint32_t *from = krel_shared_image_row_to_read(image, row);
    uint8_t *out = to.pixel(0, row);
    for (int i = 0; i < to.width; ++i, out += 4) {
      const uint32_t p = from[i];
      out[0] = static_cast<uint8_t>(p >> 16);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p);
      out[3] = static_cast<uint8_t>(p >> 24);
    }
  }
}

}  // namespace

bool krel_screen_copy::copy_to_own_window(wxWindow *window, const krel_bitmap &bitmap, const wxRect *changed,
                                          int changed_count) {
  shared_last = false;
  // The caller has painted the bitmap already: unless this copy gets through, the
  // segment misses what changed.
  auto fail = [this] {
    segment_current = false;
    return false;
  };
  if (!shared_memory_allowed) return fail();
  krel_bitmap_pixels pixels(bitmap);
  if (!pixels.ok()) return fail();
  const krel_pixel_surface &s = pixels.surface();
  GdkWindow *drawn = own_x_window(window, s.width, s.height);
  if (!drawn) return fail();
  GdkVisual *visual = gdk_window_get_visual(drawn);
  if (!shared_image_for(GDK_WINDOW_XDISPLAY(drawn), gdk_x11_visual_get_xvisual(visual), gdk_visual_get_depth(visual),
                        s.width, s.height))
    return fail();
  rect parts[max_parts];
  int part_count = 0;
  if (!uncovered_parts(window, s.width, s.height, parts, max_parts, &part_count)) return fail();
  put_parts(s, parts, part_count, changed, changed && changed_count >= 0 ? changed_count : -1, window_current,
            GDK_WINDOW_XID(drawn), 0, 0);
  shared_last = true;
  window_current = true;
  return true;
}

bool krel_screen_copy::begin_server_order_paint(wxWindow *window, const krel_bitmap &bitmap,
                                                krel_pixel_surface *segment) {
  // Red and blue swapped gives 0xffRRGGBB words only in little-endian memory.
  if (std::endian::native != std::endian::little || !shared_memory_allowed) return false;
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  GdkWindow *drawn = own_x_window(window, width, height);
  if (!drawn) return false;
  GdkVisual *visual = gdk_window_get_visual(drawn);
  Display *display = GDK_WINDOW_XDISPLAY(drawn);
  const int depth = gdk_visual_get_depth(visual);
  // A segment of another kind is made anew only by a copy of the bitmap, which the
  // caller brings up to date first.
  if (image && (krel_shared_image_display(image) != display || krel_shared_image_depth(image) != depth ||
                krel_shared_image_width(image) != width || krel_shared_image_height(image) != height))
    return false;
  if (!uncovered_parts(window, width, height, direct_parts, max_parts, &direct_part_count)) return false;
  if (!segment_current) {
    krel_bitmap_pixels pixels(bitmap);
    if (!pixels.ok() || !shared_image_for(display, gdk_x11_visual_get_xvisual(visual), depth, width, height))
      return false;
    convert_rows(pixels.surface(), image, {0, 0, width, height});
    segment_current = true;
    window_current = false;
  }
  direct_drawable = GDK_WINDOW_XID(drawn);
  // Waits until the server has read the last put.
  *segment = {reinterpret_cast<uint8_t *>(krel_shared_image_row(image, 0)), width, height,
              krel_shared_image_stride(image)};
  return true;
}

void krel_screen_copy::end_server_order_paint(const wxRect *changed, int changed_count) {
#if defined(__SSE2__)
  // A paint may have streamed its stores past the cache: they are ordered before the put.
  _mm_sfence();
#endif
  // The segment holds the bitmap: where the window shows the rest already, only what
  // changed is put, else all of it.
  const rect whole{0, 0, krel_shared_image_width(image), krel_shared_image_height(image)};
  const bool only_changed = window_current && changed && changed_count >= 0;
  const int areas = only_changed ? changed_count : 1;
  for (int i = 0; i < areas; ++i) {
    const rect area =
        only_changed ? intersect({changed[i].x, changed[i].y, changed[i].width, changed[i].height}, whole) : whole;
    for (int j = 0; j < direct_part_count; ++j) {
      const rect p = intersect(area, direct_parts[j]);
      if (p.w > 0 && p.h > 0) krel_shared_image_put(image, direct_drawable, p.x, p.y, p.w, p.h, p.x, p.y);
    }
  }
  shared_last = true;
  window_current = true;
}

void krel_screen_copy::read_back(const krel_bitmap &bitmap) const {
  krel_bitmap_pixels pixels(bitmap);
  if (!image || !pixels.ok() || pixels.surface().width != krel_shared_image_width(image) ||
      pixels.surface().height != krel_shared_image_height(image))
    return;
  read_rows(image, pixels.surface());
}

namespace {

void make_native_undoubled(wxWindow *window) {
  GdkWindow *drawn = window->GTKGetDrawingWindow();
  if (!drawn || !GDK_IS_X11_WINDOW(drawn)) return;
  // Only a window the shared segment can serve gains by it; and on other visuals the
  // toolkit's drawing library cannot be trusted to draw straight onto an X window (on
  // a 16-bit screen that shares memory it leaves it black, the scroll bar too), while
  // it draws them right through the toolkit's back buffer.
  GdkVisual *visual = gdk_window_get_visual(drawn);
  if (!visual || !shared_memory_allowed ||
      !krel_shared_image_fits(GDK_WINDOW_XDISPLAY(drawn), gdk_x11_visual_get_xvisual(visual),
                              gdk_visual_get_depth(visual)))
    return;
  if (!gdk_window_ensure_native(drawn)) return;
  window->SetDoubleBuffered(false);
}

}  // namespace

void krel_screen_copy::paint_directly(wxWindow *window) {
  if (window->GTKGetDrawingWindow()) {
    make_native_undoubled(window);
    return;
  }
  // The toolkit makes the X side of a window when it realises it.
  window->Bind(wxEVT_CREATE, [window](wxWindowCreateEvent &event) {
    event.Skip();
    if (event.GetWindow() == window) make_native_undoubled(window);
  });
}
