/*
 * Builds the column of suggestion buttons once and afterwards only changes their content, state
 * and place. Server messages, the disconnected pair and clearing set the content; place_button
 * then decides from the block's visible flag and the button's own state whether a button is on
 * view. Changes made while the block is hidden are kept in the buttons and appear when show(true)
 * places the whole column.
 */
#include "panels/krel_hint_buttons.h"

#include "client/wendle_rpc_messages.pb.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

const char connect_tip[] =
    "You are currently not connected to the game\nserver.  To connect, press this button or\ntype 'connect' into "
    "the command window.";
const char quit_tip[] =
    "You are currently not connected to the game\nserver.  To exit this program, you can press this\nbutton or type "
    "'quit' into the command window.";

}  // namespace

krel_hint_buttons::krel_hint_buttons(wxWindow *parent) : krel_transparent_window(parent), buttons{} {
  // Created empty and disabled, so not on view.
  for (krel_command_button *&button : buttons) {
    button = new krel_command_button(parent);
    button->Show(false);
  }
}

// The parent window destroys the buttons.
krel_hint_buttons::~krel_hint_buttons() = default;

void krel_hint_buttons::show(bool flag) {
  // Set before move_resize runs, because place_button returns at once while the flag is zero.
  visible = flag ? 1 : 0;
  if (flag) {
    move_resize(x, y, w, h);
    return;
  }
  for (krel_command_button *button : buttons) button->Show(false);
}

void krel_hint_buttons::move_resize(int left, int top, int, int) {
  for (int i = 0; i < krel_hint_button_count; ++i) place_button(i, left, top);
}

void krel_hint_buttons::place_button(int index, int left, int top) {
  if (!visible) return;
  krel_command_button *button = buttons[index];
  if (button->get_state() == krel_button_disabled) {
    button->Show(false);
    return;
  }
  // Button 3 has index 2 and sits at top + 16 + 33 * 2 = top + 82. The pitch of 33 leaves 7 pixels
  // between buttons 26 high, and a disabled button leaves its slot free, so the others never move
  // up.
  button->set_size(left, top + first_top + pitch * index, button_width, button_height);
  button->Show(true);
  button->refresh();
}

void krel_hint_buttons::setup_button(const wendle_rpc::button_configuration &message) {
  const int32_t number = message.button_number();
  if (number < 1 || number > krel_hint_button_count) {
    if (krel_debug_level > 1)
      krel_log_printf("Warning in krel_hint_buttons::setup_button(), requested button number %d is bogus.  Ignoring.\n",
                      number);
    return;
  }
  krel_command_button *button = buttons[number - 1];
  const std::string &label = message.display_string();
  const std::string &action = message.action_string();
  // Only a message with both strings empty clears the button. A label without an action doubles as
  // the command, so "look" alone shows and sends "look"; an action without a label gives a button
  // with an empty label that still has its command.
  if (label.empty() && action.empty()) {
    button->clear();
    if (button->get_highlight() != 0) button->set_highlight(0);
  } else {
    const std::string &command = action.empty() ? label : action;
    const std::string &tip = message.tt_string();
    button->setup(label.c_str(), command.c_str(), 1, tip.empty() ? nullptr : tip.c_str());
    if (button->get_highlight() != 1) button->set_highlight(1);
  }
  // Uses the block's stored position. In a hidden block this does nothing, and the new content
  // waits for the next show(true).
  place_button(number - 1, x, y);
}

void krel_hint_buttons::clear_all_buttons() {
  for (krel_command_button *button : buttons) {
    button->clear();
    button->Show(false);
  }
}

void krel_hint_buttons::hide_all_buttons() {
  clear_all_buttons();
}

void krel_hint_buttons::show_disconnected_buttons() {
  // Changes only the two end buttons and places neither. The ten between them keep what they had,
  // so a caller that wants just this pair on view clears the column first and places the block
  // afterwards.
  krel_command_button *first = buttons[0];
  krel_command_button *last = buttons[krel_hint_button_count - 1];
  first->setup("Connect", "connect", 1, connect_tip);
  last->setup("Quit", "quit", 1, quit_tip);
  for (krel_command_button *button : {first, last})
    if (button->get_highlight() != 1) button->set_highlight(1);
}

void krel_hint_buttons::flash_all() {
  for (krel_command_button *button : buttons) button->start_flash();
}

krel_command_button *krel_hint_buttons::get_button(int number) const {
  return number >= 1 && number <= krel_hint_button_count ? buttons[number - 1] : nullptr;
}
