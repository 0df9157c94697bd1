#pragma once
// An OpenGL canvas with the same change hooks, tool-tip handling and placement as an
// embedded window, for windows that draw with GL instead of into a backing bitmap. It
// is made with the attribute set that the start-up probe chose (gl_config.h), owns its
// GL context and keeps a simple camera (eye, target, up, field of view, clip planes)
// for the fixed-function pipeline. Every live GL window is in gl_window_registry, which
// the font, theme, style and tool-tip broadcasts visit after the embedded windows'.
// Main thread only.

#include <wx/dcclient.h>
#include <wx/glcanvas.h>

#include <cstdint>

#include "gl_camera.h"

class krel_void_pointer_container;

class krel_gl_window : public wxGLCanvas {
 public:
  krel_gl_window(wxWindow *parent, wxWindowID id, const wxString &name, const wxPoint &position = wxDefaultPosition,
                 const wxSize &size = wxDefaultSize, long style = 0);
  ~krel_gl_window() override;
  krel_gl_window(const krel_gl_window &) = delete;
  krel_gl_window &operator=(const krel_gl_window &) = delete;

  virtual void redraw(bool size_changed) = 0;
  // Draws the scene; the window's context is current and the paint is in progress.
  virtual void draw(wxPaintDC &dc) = 0;
  virtual void button_font_changed() {}
  virtual void button_theme_changed() {}
  virtual void display_font_changed() {}
  virtual void text_style_changed() {}
  // As the embedded window's, with size_changed true when the size (at least 1 x 1)
  // differs from the window's size before the move.
  virtual void set_size(int x, int y, int w, int h);
  virtual void resize(int w, int h);
  virtual void force_redraw() { redraw(true); }

  void Refresh(bool erase = true, const wxRect *rect = nullptr) override;
  void refresh() { Refresh(false, nullptr); }

  void set_tooltip_text(const char *text);
  void enable_tooltip() { set_tooltip_enabled(1); }
  void set_tooltip_enabled(int on);
  void apply_tooltip();
  static void broadcast_tooltip_state();
  const wxString &get_tooltip_text() const { return tooltip_text; }
  int get_tooltip_enabled() const { return tooltip_enabled; }

  // Makes the window's context current; false while the window cannot take it (not
  // shown, or no context could be made).
  bool make_current();
  // The camera setters store their values and load them into the pipeline when the
  // context can be made current.
  void apply_camera();
  void set_eye(const gl_vector &point);
  void set_target(const gl_vector &point, const gl_vector &up);
  void set_field_of_view(double degrees);
  void set_clip_planes(double near, double far);
  // Viewport (x1, y1) to (x2, y2), identity matrices, colour material and depth testing.
  void setup_viewport(int x1, int y1, int x2, int y2);
  void setup_viewport();
  double get_aspect() const;
  double pixels_for_size(const gl_vector &point, double size) const;

  double get_field_of_view() const { return field_of_view; }
  double get_near_plane() const { return near_plane; }
  double get_far_plane() const { return far_plane; }
  const gl_vector &get_eye() const { return eye; }
  const gl_vector &get_target() const { return target; }
  const gl_vector &get_up() const { return up; }

  // Order of registration, so that a broadcast can tell windows created during it.
  const uint64_t registry_serial;

 protected:
  wxString tooltip_text;
  int32_t tooltip_enabled;
  double field_of_view;
  double near_plane;
  double far_plane;
  gl_vector eye;
  gl_vector target;
  gl_vector up;
  wxGLContext *context;

 private:
  void load_projection();
  void place(int x, int y, int w, int h, int flags);
  void on_paint(wxPaintEvent &event);
  void on_size(wxSizeEvent &event);
  void on_erase_background(wxEraseEvent &event);

  wxDECLARE_EVENT_TABLE();
};

// Every live GL window.
krel_void_pointer_container &gl_window_registry();

// Call the hook of the same name on every live GL window, in registry order.
void broadcast_gl_button_font_changed();
void broadcast_gl_button_theme_changed();
void broadcast_gl_display_font_changed();
void broadcast_gl_text_style_changed();
