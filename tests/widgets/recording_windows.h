#pragma once
// Window subclasses for the tests: they note every redraw, paint and change hook, and
// paint a fixed pattern of four coloured quadrants so that the screen can be checked.

#include <wx/rawbmp.h>

#include <functional>
#include <string>
#include <vector>

#include "widgets/embedded_window.h"
#include "widgets/gl_window.h"

// Every change hook called, as "window name:hook", oldest first.
inline std::vector<std::string> &hook_journal() {
  static std::vector<std::string> journal;
  return journal;
}

struct quadrant_colours {
  unsigned char top_left[3];
  unsigned char top_right[3];
  unsigned char bottom_left[3];
  unsigned char bottom_right[3];
};

constexpr quadrant_colours test_pattern = {{220, 30, 30}, {30, 200, 40}, {40, 60, 230}, {250, 250, 250}};

// The colour the pattern puts at (x, y) of a w x h surface.
inline const unsigned char *pattern_colour(int x, int y, int w, int h) {
  bool right = x >= w / 2;
  bool bottom = y >= h / 2;
  if (bottom) return right ? test_pattern.bottom_right : test_pattern.bottom_left;
  return right ? test_pattern.top_right : test_pattern.top_left;
}

inline void paint_pattern(krel_bitmap &target) {
  wxAlphaPixelData pixels(target);
  if (!pixels) return;
  int w = pixels.GetWidth();
  int h = pixels.GetHeight();
  wxAlphaPixelData::Iterator row(pixels);
  for (int y = 0; y < h; ++y) {
    wxAlphaPixelData::Iterator p = row;
    for (int x = 0; x < w; ++x, ++p) {
      const unsigned char *c = pattern_colour(x, y, w, h);
      p.Red() = c[0];
      p.Green() = c[1];
      p.Blue() = c[2];
      p.Alpha() = 255;
    }
    row.OffsetY(pixels, 1);
  }
}

class recording_window : public krel_embedded_window {
 public:
  recording_window(wxWindow *parent, const std::string &label, const wxSize &size = wxDefaultSize)
      : krel_embedded_window(parent, wxID_ANY, "recording window", wxDefaultPosition, size), label(label) {}

  void redraw(bool size_changed) override { redraws.push_back(size_changed); }
  void paint(krel_bitmap &target) override {
    ++paints;
    painted_size = wxSize(target.GetWidth(), target.GetHeight());
    paint_pattern(target);
  }
  void button_font_changed() override { note("button_font_changed"); }
  void button_theme_changed() override { note("button_theme_changed"); }
  void display_font_changed() override { note("display_font_changed"); }
  void text_style_changed() override { note("text_style_changed"); }
  // GTK never paints a hidden window; a window that only says it is hidden still gets
  // the paints, which shows what the base does with them.
  bool IsShown() const override { return !claims_hidden && krel_embedded_window::IsShown(); }

  std::string label;
  bool claims_hidden = false;
  std::vector<bool> redraws;
  int paints = 0;
  wxSize painted_size;
  // Runs inside every change hook, after the note.
  std::function<void(recording_window *)> on_hook;

 private:
  void note(const char *hook) {
    hook_journal().push_back(label + ":" + hook);
    if (on_hook) on_hook(this);
  }
};

// A window that keeps the base's change hooks.
class plain_window : public krel_embedded_window {
 public:
  explicit plain_window(wxWindow *parent) : krel_embedded_window(parent, wxID_ANY, "plain window") {}
  void redraw(bool) override {}
  void paint(krel_bitmap &target) override { paint_pattern(target); }
};

class recording_gl_window : public krel_gl_window {
 public:
  recording_gl_window(wxWindow *parent, const std::string &label, const wxSize &size = wxDefaultSize)
      : krel_gl_window(parent, wxID_ANY, "recording gl window", wxDefaultPosition, size), label(label) {}

  void redraw(bool size_changed) override { redraws.push_back(size_changed); }
  void draw(wxPaintDC &) override {
    ++draws;
    if (on_draw) on_draw(this);
  }
  void button_font_changed() override { note("button_font_changed"); }
  void button_theme_changed() override { note("button_theme_changed"); }
  void display_font_changed() override { note("display_font_changed"); }
  void text_style_changed() override { note("text_style_changed"); }
  bool IsShown() const override { return !claims_hidden && krel_gl_window::IsShown(); }

  std::string label;
  bool claims_hidden = false;
  std::vector<bool> redraws;
  int draws = 0;
  std::function<void(recording_gl_window *)> on_draw;

 private:
  void note(const char *hook) { hook_journal().push_back(label + ":" + hook); }
};
