/*
 * Creates the eight key buttons under the same parent as the manager and passes placement,
 * visibility, activation and server bindings on to them. The array is filled once in the
 * constructor and its pointers do not change afterwards, so the methods use them without a null
 * check. Button numbers arrive 1-based and are range-checked before they become an index.
 */
#include "panels/krel_fkey_manager.h"

#include "client/wendle_rpc_messages.pb.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

krel_fkey_manager::krel_fkey_manager(wxWindow *parent) : krel_transparent_window(parent), buttons{} {
  for (int i = 0; i < krel_fkey_button_count; ++i) buttons[i] = new krel_fkey_button(parent, i + 1);
}

// The parent window destroys the buttons.
krel_fkey_manager::~krel_fkey_manager() = default;

void krel_fkey_manager::show(bool flag) {
  for (krel_fkey_button *button : buttons) button->Show(flag);
}

void krel_fkey_manager::move_resize(int left, int top, int, int height) {
  // A height of 30 gives side 25: the eighth button starts at left + 3 + 7 * 28 = left + 199 and
  // ends at left + 224, inside the 230 that width_for_height(30) asks for.
  const int side = height < 6 ? 1 : height - 5;
  for (int i = 0; i < krel_fkey_button_count; ++i) buttons[i]->set_size(left + 3 + i * (side + 3), top + 3, side, side);
}

void krel_fkey_manager::set_all_active(int32_t flag) {
  for (krel_fkey_button *button : buttons) button->set_active(flag);
}

void krel_fkey_manager::setup_button(const wendle_rpc::button_configuration &message) {
  const int32_t number = message.button_number();
  if (number < 1 || number > krel_fkey_button_count) {
    if (krel_debug_level > 1)
      krel_log_printf("Warning in krel_fkey_manager::setup_button(), requested button number %d is bogus.  Ignoring.\n",
                      number);
    return;
  }
  krel_fkey_button *button = buttons[number - 1];
  const std::string &action = message.action_string();
  if (action.empty())
    button->clear();
  else
    button->setup(action.c_str(), 1, 1);
}

krel_fkey_button *krel_fkey_manager::get_button(int number) const {
  return number >= 1 && number <= krel_fkey_button_count ? buttons[number - 1] : nullptr;
}
