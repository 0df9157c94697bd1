#pragma once
// An owner-drawn button that shows one of five prepared bitmaps: normal and pressed,
// each with an optional look for while the pointer is over it, and disabled. The mouse
// turns into the toolkit's button-clicked command event (wxEVT_BUTTON with the window
// id), posted to the button itself so that it is handled after the mouse event and
// travels up to the parents like any command event.
//
// A momentary button clicks when the left button goes down (not when it comes up) and
// looks pressed until the button comes up or the pointer leaves; a toggle button flips
// between normal and pressed, and clicks, whenever any mouse button goes down. A
// disabled button ignores the mouse altogether. Main (GUI) thread only.

#include <wx/event.h>

#include <cstdint>

#include "widgets/embedded_window.h"
#include "widgets/krel_bitmap.h"

// States of a button.
enum krel_button_state : int32_t {
  krel_button_normal = 0,
  krel_button_pressed = 1,
  krel_button_disabled = 2,
};

// What a mouse event means to a button.
enum krel_button_input : int32_t {
  krel_button_input_enter,
  krel_button_input_leave,
  krel_button_input_left_down,
  krel_button_input_left_up,
  // Any other button going down: middle, right or either extra button.
  krel_button_input_other_down,
  // Motion, wheels, double clicks, other buttons coming up.
  krel_button_input_other,
};

// A button's state and hover flag after one mouse event, and what follows from it.
struct krel_button_step {
  int32_t state;
  int32_t hover;
  // The button-clicked event is posted.
  int32_t clicked;
  // State or hover changed: the look must be painted again.
  int32_t repaint;
};

krel_button_input krel_button_classify(const wxMouseEvent &event);
krel_button_step krel_button_react(int toggle, int state, int hover, krel_button_input input);

class krel_image_button : public krel_embedded_window {
 public:
  krel_image_button(wxWindow *parent, wxWindowID id);
  ~krel_image_button() override;

  // Copies the bitmap into its slot (a hover slot also counts as set) and repaints.
  void set_normal_bitmap(const krel_bitmap &bitmap);
  void set_normal_hover_bitmap(const krel_bitmap &bitmap);
  void set_pressed_bitmap(const krel_bitmap &bitmap);
  void set_pressed_hover_bitmap(const krel_bitmap &bitmap);
  void set_disabled_bitmap(const krel_bitmap &bitmap);

  // 0 normal, 1 pressed, 2 disabled.
  void set_state(int new_state);
  // Normal when on, disabled when off; either way the hover look is dropped, so a
  // pressed toggle button comes back normal.
  void set_enabled(int on);
  // A subclass that draws its looks from the flag draws them again.
  virtual void set_toggle(int on) { toggle = on ? 1 : 0; }

  int get_state() const { return state; }
  int get_hover() const { return hover; }
  int is_toggle() const { return toggle; }

  // A button shown again never comes back with the hover look of before.
  bool Show(bool show = true) override;

  void redraw(bool) override {}
  void paint(krel_bitmap &target) override;

  // The bitmap of the current look.
  const krel_bitmap &current_look() const;

 protected:
  void on_mouse(wxMouseEvent &event);
  void post_click();

  krel_bitmap normal;
  krel_bitmap normal_hover;
  int32_t has_normal_hover;
  krel_bitmap pressed;
  krel_bitmap pressed_hover;
  int32_t has_pressed_hover;
  krel_bitmap disabled;
  int32_t toggle;
  int32_t state;
  int32_t hover;

 private:
  wxDECLARE_EVENT_TABLE();
};
