/*
 * Ties a GL canvas to its context, its stored camera and the registry of live windows.
 * Construction registers the window and destruction removes it; in between, the broadcasts reach
 * it through the registry. Camera setters store first and load into the pipeline only if
 * make_current succeeds, which it does not while the window is hidden. Painting takes the context,
 * lets the derived class draw and swaps the buffers.
 */
#include "gl_window.h"

#include <wx/dcclient.h>
#include <wx/strconv.h>

#include <algorithm>

#include "application_services.h"
#include "gl_config.h"
#include "registry_walk.h"
#include "runtime/void_pointer_container.h"

namespace {

// Serial of the next window to be constructed; it only grows, so later windows have higher
// serials.
uint64_t next_serial = 0;

template <class Hook>
void broadcast(Hook hook) {
  // next_serial, as it stands when the broadcast starts, separates the windows that exist now from
  // those a hook creates. The call through the member pointer is virtual, so a derived class's
  // override runs.
  krel_registry_walk<krel_gl_window>(gl_window_registry(), next_serial,
                                     [hook](krel_gl_window *window) { (window->*hook)(); });
}

// Before a probe found a set (or when none was supported) the toolkit's defaults are
// asked for rather than an empty set.
const int *chosen_attributes() {
  return gl_attribute_list[0] != 0 ? gl_attribute_list : nullptr;
}

}  // namespace

krel_void_pointer_container &gl_window_registry() {
  // Built on first use, so it exists for the first window however static objects are ordered.
  static krel_void_pointer_container registry;
  return registry;
}

krel_gl_window::krel_gl_window(wxWindow *parent, wxWindowID id, const wxString &name, const wxPoint &position,
                               const wxSize &size, long style)
    : wxGLCanvas(parent, id, chosen_attributes(), position, size, style, name),
      registry_serial(next_serial++),
      tooltip_enabled(1),
      field_of_view(45),
      near_plane(1),
      far_plane(100),
      eye{0, 0, 2},
      target{0, 0, 0},
      up{0, 1, 0},
      context(new wxGLContext(this)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The pointer is stored as a krel_gl_window, the type the broadcasts ask the registry walk for;
  // the destructor must remove the same pointer.
  gl_window_registry().add(static_cast<void *>(this));
}

krel_gl_window::~krel_gl_window() {
  gl_window_registry().remove(static_cast<void *>(this));
  delete context;
  context = nullptr;
}

void krel_gl_window::place(int x, int y, int w, int h, int flags) {
  w = std::max(1, w);
  h = std::max(1, h);
  // Compared before SetSize, after which the old size is gone. A pure move still calls redraw,
  // with false.
  bool size_changed = GetSize() != wxSize(w, h);
  SetSize(x, y, w, h, flags);
  redraw(size_changed);
}

void krel_gl_window::set_size(int x, int y, int w, int h) {
  place(x, y, w, h, wxSIZE_AUTO);
}

void krel_gl_window::resize(int w, int h) {
  // With wxSIZE_USE_EXISTING the default coordinates mean that the window stays where it is.
  place(wxDefaultCoord, wxDefaultCoord, w, h, wxSIZE_USE_EXISTING);
}

void krel_gl_window::Refresh(bool erase, const wxRect *rect) {
  wxGLCanvas::Refresh(erase, rect);
}

void krel_gl_window::set_tooltip_text(const char *text) {
  // ISO 8859-1 gives every byte a character, so no text fails to convert.
  tooltip_text = text != nullptr ? wxString(text, wxConvISO8859_1) : wxString();
  apply_tooltip();
}

void krel_gl_window::set_tooltip_enabled(int on) {
  tooltip_enabled = on;
  apply_tooltip();
}

void krel_gl_window::apply_tooltip() {
  // The tip shows only with the global switch on, the window's own switch on and some text set.
  // The else branch removes a tip shown earlier, so one call serves for changes in either
  // direction.
  if (tooltips_enabled() != 0 && tooltip_enabled != 0 && !tooltip_text.empty())
    SetToolTip(tooltip_text);
  else
    UnsetToolTip();
}

void krel_gl_window::broadcast_tooltip_state() {
  broadcast(&krel_gl_window::apply_tooltip);
}

bool krel_gl_window::make_current() {
  if (context == nullptr || !context->IsOK() || !IsShownOnScreen()) return false;
  return context->SetCurrent(*this);
}

void krel_gl_window::apply_camera() {
  if (!make_current()) return;
  double m[16];
  gl_look_at_matrix(eye, target, up, m);
  glMatrixMode(GL_MODELVIEW);
  // Replaces the modelview matrix, so a scene's own transforms have to come after it.
  glLoadMatrixd(m);
}

void krel_gl_window::set_eye(const gl_vector &point) {
  eye = point;
  apply_camera();
}

void krel_gl_window::set_target(const gl_vector &point, const gl_vector &up_vector) {
  target = point;
  up = up_vector;
  apply_camera();
}

void krel_gl_window::load_projection() {
  double m[16];
  // The matrix is worked out first, so a refused projection does not switch contexts.
  if (!gl_perspective_matrix(field_of_view, get_aspect(), near_plane, far_plane, m) || !make_current()) return;
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(m);
  // Back to modelview, the mode that setup_viewport also leaves, so that later matrix calls do not
  // alter the projection.
  glMatrixMode(GL_MODELVIEW);
}

void krel_gl_window::set_field_of_view(double degrees) {
  field_of_view = degrees;
  load_projection();
}

void krel_gl_window::set_clip_planes(double near, double far) {
  near_plane = near;
  far_plane = far;
  load_projection();
}

// Both matrices are reset here, so the projection and the camera have to be loaded after this
// call, not before it.
void krel_gl_window::setup_viewport(int x1, int y1, int x2, int y2) {
  if (!make_current()) return;
  glViewport(x1, y1, x2 - x1, y2 - y1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

void krel_gl_window::setup_viewport() {
  wxSize size = GetClientSize();
  setup_viewport(0, 0, size.GetWidth(), size.GetHeight());
}

double krel_gl_window::get_aspect() const {
  wxSize size = GetClientSize();
  // Both sides count as at least 1, so an empty client area gives 1 rather than a division by
  // zero; 800 x 600 gives about 1.33.
  return static_cast<double>(std::max(1, size.GetWidth())) / std::max(1, size.GetHeight());
}

double krel_gl_window::pixels_for_size(const gl_vector &point, double size) const {
  return gl_pixels_for_size(GetClientSize().GetWidth(), field_of_view, gl_distance(eye, point), size);
}

void krel_gl_window::on_paint(wxPaintEvent &) {
  // Made before any return: a paint handler has to create its paint DC even when it draws nothing,
  // or on some platforms the paint event keeps coming back.
  wxPaintDC dc(this);
  if (!IsShown() || !make_current()) return;
  draw(dc);
  glFlush();
  SwapBuffers();
}

void krel_gl_window::on_size(wxSizeEvent &) {}

// Handled and left empty so that the background is not cleared before each paint, which would
// flicker.
void krel_gl_window::on_erase_background(wxEraseEvent &) {}

void broadcast_gl_button_font_changed() {
  broadcast(&krel_gl_window::button_font_changed);
}

void broadcast_gl_button_theme_changed() {
  broadcast(&krel_gl_window::button_theme_changed);
}

void broadcast_gl_display_font_changed() {
  broadcast(&krel_gl_window::display_font_changed);
}

void broadcast_gl_text_style_changed() {
  broadcast(&krel_gl_window::text_style_changed);
}

// The event table stays one entry per line.
// clang-format off
wxBEGIN_EVENT_TABLE(krel_gl_window, wxGLCanvas)
  EVT_PAINT(krel_gl_window::on_paint)
  EVT_SIZE(krel_gl_window::on_size)
  EVT_ERASE_BACKGROUND(krel_gl_window::on_erase_background)
wxEND_EVENT_TABLE()
