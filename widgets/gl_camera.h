#pragma once
// The camera arithmetic of the GL windows: the look-at and perspective matrices that the
// fixed-function pipeline is loaded with (column-major, as OpenGL takes them), and the
// on-screen size of an object. Plain arithmetic; no GL state is touched here.

struct gl_vector {
  double x;
  double y;
  double z;
};

// The view from eye towards target with up pointing upwards on screen. A zero view
// direction or an up vector along it leaves the matching rows zero, as the usual
// look-at does.
void gl_look_at_matrix(const gl_vector &eye, const gl_vector &target, const gl_vector &up, double out[16]);

// A perspective projection of field_of_view degrees vertically. 0, with out untouched,
// when the planes coincide, the angle or the aspect is 0.
int gl_perspective_matrix(double field_of_view, double aspect, double near_plane, double far_plane, double out[16]);

// Width in pixels of an object of size at distance from the eye, in a window width
// pixels wide with the given field of view; distances below 1 count as 1.
double gl_pixels_for_size(double width, double field_of_view, double distance, double size);

double gl_distance(const gl_vector &a, const gl_vector &b);
