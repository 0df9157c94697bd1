/*
 * Runs a bitmap button from mouse events: on_mouse classifies the event, krel_button_react works
 * out the next state without touching the button, and on_mouse then stores the result, posts the
 * click and asks for a repaint. Painting only copies the bitmap that current_look picks from state
 * and hover. Outside calls that change a bitmap, the state or the enabling go straight to those
 * same fields and refresh.
 */
#include "widgets/krel_image_button.h"

krel_button_input krel_button_classify(const wxMouseEvent &event) {
  wxEventType type = event.GetEventType();
  if (type == wxEVT_ENTER_WINDOW) return krel_button_input_enter;
  if (type == wxEVT_LEAVE_WINDOW) return krel_button_input_leave;
  if (type == wxEVT_LEFT_DOWN) return krel_button_input_left_down;
  if (type == wxEVT_LEFT_UP) return krel_button_input_left_up;
  if (type == wxEVT_MIDDLE_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_AUX1_DOWN || type == wxEVT_AUX2_DOWN)
    return krel_button_input_other_down;
  return krel_button_input_other;
}

// Depends on its arguments alone, so a step can be worked out without a window. For a toggle
// button that is pressed and hovered (1, 1, 1), a left press gives state 0, hover 1, clicked 1 and
// repaint 1; the release and the pointer leaving do not change its state.
krel_button_step krel_button_react(int toggle, int state, int hover, krel_button_input input) {
  krel_button_step step{state, hover, 0, 0};
  if (state == krel_button_disabled) return step;
  if (input == krel_button_input_enter) step.hover = 1;
  if (input == krel_button_input_leave) step.hover = 0;
  if (toggle) {
    if (input == krel_button_input_left_down || input == krel_button_input_other_down) {
      step.state = state == krel_button_normal ? krel_button_pressed : krel_button_normal;
      step.clicked = 1;
    }
  } else if (input == krel_button_input_left_down) {
    step.state = krel_button_pressed;
    step.clicked = 1;
  } else if (input == krel_button_input_left_up || input == krel_button_input_leave) {
    // A press dragged out of the button ends at the edge.
    step.state = krel_button_normal;
  }
  step.repaint = step.state != state || step.hover != hover;
  return step;
}

krel_image_button::krel_image_button(wxWindow *parent, wxWindowID id)
    : krel_embedded_window(parent, id, "image button", wxDefaultPosition, wxSize(20, 20), wxBORDER_NONE),
      has_normal_hover(0),
      has_pressed_hover(0),
      toggle(0),
      state(krel_button_normal),
      hover(0) {}

krel_image_button::~krel_image_button() = default;

void krel_image_button::set_normal_bitmap(const krel_bitmap &bitmap) {
  normal = bitmap;
  refresh();
}

void krel_image_button::set_normal_hover_bitmap(const krel_bitmap &bitmap) {
  normal_hover = bitmap;
  has_normal_hover = 1;
  refresh();
}

void krel_image_button::set_pressed_bitmap(const krel_bitmap &bitmap) {
  pressed = bitmap;
  refresh();
}

void krel_image_button::set_pressed_hover_bitmap(const krel_bitmap &bitmap) {
  pressed_hover = bitmap;
  has_pressed_hover = 1;
  refresh();
}

void krel_image_button::set_disabled_bitmap(const krel_bitmap &bitmap) {
  disabled = bitmap;
  refresh();
}

void krel_image_button::set_state(int new_state) {
  state = new_state;
  refresh();
}

void krel_image_button::set_enabled(int on) {
  const int32_t new_state = on ? krel_button_normal : krel_button_disabled;
  // Every room's exits enable the direction buttons again, and every hint message its
  // button: a button already so looks the same.
  if (new_state == state && !hover) return;
  // Even with the pointer still inside, hover stays 0 until the next enter event.
  hover = 0;
  state = new_state;
  refresh();
}

bool krel_image_button::Show(bool show) {
  hover = 0;
  return krel_embedded_window::Show(show);
}

// A hover look that was not set falls back to the plain one of the same state. A state other than
// normal or pressed shows the disabled bitmap.
const krel_bitmap &krel_image_button::current_look() const {
  if (state == krel_button_normal) return has_normal_hover && hover ? normal_hover : normal;
  if (state == krel_button_pressed) return has_pressed_hover && hover ? pressed_hover : pressed;
  return disabled;
}

void krel_image_button::paint(krel_bitmap &target) {
  target.DrawBitmapIgnoreAlpha(current_look(), 0, 0);
}

void krel_image_button::post_click() {
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  AddPendingEvent(click);
}

void krel_image_button::on_mouse(wxMouseEvent &event) {
  krel_button_step step = krel_button_react(toggle, state, hover, krel_button_classify(event));
  state = step.state;
  hover = step.hover;
  // The new state is stored before the click is queued, so the handler that runs later reads the
  // state after the press.
  if (step.clicked) post_click();
  if (step.repaint) refresh();
}

// clang-format off
wxBEGIN_EVENT_TABLE(krel_image_button, krel_embedded_window)
  EVT_MOUSE_EVENTS(krel_image_button::on_mouse)
wxEND_EVENT_TABLE()
