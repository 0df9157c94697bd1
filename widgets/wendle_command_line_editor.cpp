/*
 * Turns what the player does at the command line into calls on the main frame, the settings or the
 * line itself. A key press enters through handle_key, which deals with F1 to F12 first, looks
 * other keys up in one of two constant tables and runs the step found there; a key with no row
 * falls to general_rule. Finished lines and keypad directions bring a frozen main display back to
 * the bottom before they are handed to the frame. The handlers fetch the frame from
 * krel_command_frame() on each call, so that call must already give a usable frame when input
 * arrives.
 */
#include "widgets/wendle_command_line_editor.h"

#include <cstdio>

#include "runtime/string_buffer.h"
#include "widgets/clipboard.h"
#include "widgets/command_line_frame.h"
#include "widgets/view_settings.h"

namespace {

// Words of the number-pad directions 1 to 11.
constexpr const char *direction_words[] = {"northwest", "north",     "northeast",    "west", "east", "southwest",
                                           "south",     "southeast", "scan -wendle", "down", "up"};

// What a key does; `argument` carries the pop-up button, the setting or the line count.
enum class key_action {
  // A row can carry this on purpose: Control+Shift+6 performs no action yet handle_key still
  // answers 1, whereas a key without a row answers 0 and goes through general_rule.
  nothing,
  font_bigger,
  font_smaller,
  grow_channel_window,
  shrink_channel_window,
  popup_button,
  toggle_setting,
  toggle_automap,
  copy_or_cancel,
  break_line,
  kill_line,
  suspend_line,
  resume,
  escape,
  freeze,
  paste,
  map_smaller,
  map_larger,
  input_lower,
  input_taller,
  half_page_up,
  half_page_down,
  scroll_up,
  scroll_down,
};

// The argument is read only for popup_button, toggle_setting, scroll_up and scroll_down; rows with
// other actions hold 0 there.
struct key_step {
  key_action action;
  int32_t argument;
};

// A key of the map: what it does without Shift and with it.
struct key_binding {
  // Compared for exact equality, so keys that should act alike each need a row, as '+', '=' and
  // the number pad's plus have.
  int32_t key_code;
  key_step plain;
  // There is no fallback to the plain step: a key that ignores Shift must repeat its action here.
  key_step shifted;
};

// Lets a setting travel in the int32_t argument of a constexpr table; handle_key casts it back
// before calling toggle.
constexpr int32_t setting(krel_view_setting which) {
  return static_cast<int32_t>(which);
}

// Keys with Control (or Meta) down; letters arrive as their upper-case codes.
constexpr key_binding control_keys[] = {
    {'+', {key_action::font_bigger, 0}, {key_action::grow_channel_window, 0}},
    {'=', {key_action::font_bigger, 0}, {key_action::grow_channel_window, 0}},
    {WXK_NUMPAD_ADD, {key_action::font_bigger, 0}, {key_action::grow_channel_window, 0}},
    {'-', {key_action::font_smaller, 0}, {key_action::shrink_channel_window, 0}},
    {'_', {key_action::font_smaller, 0}, {key_action::shrink_channel_window, 0}},
    {WXK_NUMPAD_SUBTRACT, {key_action::font_smaller, 0}, {key_action::shrink_channel_window, 0}},
    {'1', {key_action::popup_button, 1}, {key_action::toggle_automap, 0}},
    {'2',
     {key_action::popup_button, 2},
     {key_action::toggle_setting, setting(krel_view_setting::group_status_display)}},
    {'3', {key_action::popup_button, 3}, {key_action::toggle_setting, setting(krel_view_setting::hpbar_enable)}},
    {'4', {key_action::popup_button, 4}, {key_action::toggle_setting, setting(krel_view_setting::enemy_hpbar_enable)}},
    {'5', {key_action::popup_button, 5}, {key_action::toggle_setting, setting(krel_view_setting::exp_display)}},
    {'6', {key_action::popup_button, 6}, {key_action::nothing, 0}},
    {'7', {key_action::popup_button, 7}, {key_action::toggle_setting, setting(krel_view_setting::fkey_button_display)}},
    {'8', {key_action::popup_button, 8}, {key_action::toggle_setting, setting(krel_view_setting::popup_display)}},
    {'9', {key_action::popup_button, 9}, {key_action::toggle_setting, setting(krel_view_setting::mw_scrollbar_enable)}},
    {'0', {key_action::popup_button, 10}, {key_action::nothing, 0}},
    {'C', {key_action::copy_or_cancel, 0}, {key_action::copy_or_cancel, 0}},
    {'D', {key_action::break_line, 0}, {key_action::break_line, 0}},
    {'K', {key_action::kill_line, 0}, {key_action::kill_line, 0}},
    {'M', {key_action::toggle_automap, 0}, {key_action::toggle_automap, 0}},
    {'P',
     {key_action::toggle_setting, setting(krel_view_setting::hpbar_enable)},
     {key_action::toggle_setting, setting(krel_view_setting::hpbar_enable)}},
    {'Q', {key_action::resume, 0}, {key_action::resume, 0}},
    {'S', {key_action::freeze, 0}, {key_action::freeze, 0}},
    {'Z', {key_action::freeze, 0}, {key_action::freeze, 0}},
    {'V', {key_action::paste, 0}, {key_action::paste, 0}},
    {'[', {key_action::map_smaller, 0}, {key_action::input_lower, 0}},
    {'\\', {key_action::suspend_line, 0}, {key_action::suspend_line, 0}},
    {']', {key_action::map_larger, 0}, {key_action::input_taller, 0}},
    {WXK_UP, {key_action::half_page_up, 0}, {key_action::scroll_up, 2}},
    {WXK_PAGEUP, {key_action::half_page_up, 0}, {key_action::scroll_up, 2}},
    {WXK_DOWN, {key_action::half_page_down, 0}, {key_action::scroll_down, 2}},
    {WXK_PAGEDOWN, {key_action::half_page_down, 0}, {key_action::scroll_down, 2}},
    {WXK_ESCAPE, {key_action::escape, 0}, {key_action::escape, 0}},
};

// Keys without Control.
constexpr key_binding plain_keys[] = {
    {WXK_ESCAPE, {key_action::escape, 0}, {key_action::escape, 0}},
    {WXK_PAGEUP, {key_action::half_page_up, 0}, {key_action::half_page_up, 0}},
    {WXK_PAGEDOWN, {key_action::half_page_down, 0}, {key_action::half_page_down, 0}},
};

// The array is taken by reference so that its length is deduced and a new row needs no count kept
// in step. The first match wins, so a second row for the same key would never be reached. The
// answer points into the table itself and stays valid because both tables are static.
template <size_t count>
const key_binding *find_binding(const key_binding (&table)[count], int32_t key_code) {
  for (const key_binding &binding : table) {
    if (binding.key_code == key_code) return &binding;
  }
  return nullptr;
}

// Relies on wxWidgets numbering F1 to F12 consecutively; send_function_key relies on it too when
// it derives the number.
bool is_function_key(int32_t key_code) {
  return key_code >= WXK_F1 && key_code <= WXK_F12;
}

// What the player calls each source of an insertion, in the notice of a cut one.
const char *source_name(krel_command_line_input::insertion_source source) {
  return source == krel_command_line_input::insertion_source::paste ? "paste" : "dropped text";
}

// The settings switch: on when it reads 0, else off.
void toggle(krel_view_setting which) {
  krel_view_settings *settings = krel_get_view_settings();
  // Any value other than 0 counts as on and is replaced by 0, so only 0 and 1 are ever written
  // here.
  settings->set_setting(which, settings->get_setting(which) == 0 ? 1 : 0);
}

}  // namespace

wendle_command_line_editor::wendle_command_line_editor(wxWindow *parent, wxWindowID id, const wxString &name,
                                                       int32_t history_size)
    : krel_command_line_input(parent, id, name, history_size) {}

const char *wendle_command_line_editor::keypad_direction_word(int32_t direction) {
  // Directions count from 1 and the array from 0, so 9 picks index 8, "scan -wendle", while 0 and
  // 12 are refused before the array is touched.
  if (direction < 1 || direction > static_cast<int32_t>(std::size(direction_words))) return nullptr;
  return direction_words[direction - 1];
}

int wendle_command_line_editor::handle_mouse_wheel(int32_t steps, int32_t, int64_t) {
  krel_command_line_frame *frame = krel_command_frame();
  // Only the sign of steps matters: -1 and -4 both scroll up by 3. Zero scrolls nothing and
  // answers 0.
  if (steps < 0) {
    frame->scroll_main_up(3);
  } else if (steps > 0) {
    frame->scroll_main_down(3);
  } else {
    return 0;
  }
  return 1;
}

void wendle_command_line_editor::handle_input_line(const char *line, const char *as_file_names) {
  krel_command_line_frame *frame = krel_command_frame();
  if (!frame->main_display_is_following()) frame->main_display_scroll_to_bottom();
  frame->process_typed_line(line, as_file_names, 1);
}

void wendle_command_line_editor::handle_insertion_cut(insertion_source source, long kept, long offered) {
  // Ample for both notices: the longer has 92 fixed characters with "dropped text" filled in, and
  // two 64-bit numbers add at most 20 each, 132 in all.
  char notice[200];
  // With nothing kept, "its first 0 characters" would read oddly, so that case gets a wording of
  // its own.
  if (kept > 0) {
    snprintf(notice, sizeof notice,
             "That %s was too long for the command line: only its first %ld of %ld characters went in.",
             source_name(source), kept, offered);
  } else {
    snprintf(notice, sizeof notice, "The command line is full: none of the %ld characters of that %s went in.", offered,
             source_name(source));
  }
  krel_command_frame()->show_client_message(notice);
}

void wendle_command_line_editor::handle_paste_unanswered() {
  krel_command_frame()->show_client_message("Nothing was pasted: the program that holds the selection did not answer.");
}

int wendle_command_line_editor::handle_keypad_direction(int32_t direction, int32_t repeated) {
  const char *word = keypad_direction_word(direction);
  if (word == nullptr) return 0;
  // A held key walks one step.
  if (repeated) return 1;
  krel_command_line_frame *frame = krel_command_frame();
  if (!frame->main_display_is_following()) frame->main_display_scroll_to_bottom();
  frame->process_user_command(word, 1);
  return 1;
}

int wendle_command_line_editor::send_function_key(int32_t key_code, int32_t control, int32_t alt, int32_t shift) {
  // Repeats the check handle_key has made because this method is public and may be called
  // directly; without it the number below could fall outside 1 to 12.
  if (!is_function_key(key_code)) return 0;
  krel_string_buffer word;
  // At most one prefix is used, with Control ahead of Shift and Shift ahead of Alt:
  // Control+Shift+F3 sends "cf03", not "csf03".
  if (control) {
    word.append("c");
  } else if (shift) {
    word.append("s");
  } else if (alt) {
    word.append("a");
  }
  char number[16];
  // Two digits, zero-padded: F5 is WXK_F1 + 4, which gives 5 and so "f05", while F12 gives "f12".
  snprintf(number, sizeof number, "f%02d", key_code - WXK_F1 + 1);
  word.append(number);
  krel_command_line_frame *frame = krel_command_frame();
  frame->process_user_command(word.text(), 0);
  frame->scroll_to_bottom();
  return 1;
}

int wendle_command_line_editor::handle_key(int32_t key_code, int32_t control, int32_t alt, int32_t shift) {
  krel_command_line_frame *frame = krel_command_frame();
  if (is_function_key(key_code)) {
    // In any other login state a function key sends no word and is treated like a key without a
    // row.
    if (frame->login_state() == 2) return send_function_key(key_code, control, alt, shift);
    general_rule();
    return 0;
  }
  // Control alone chooses the table. Alt plays no part in the lookup, so Alt+Page Up finds the
  // same row as Page Up.
  const key_binding *binding = control ? find_binding(control_keys, key_code) : find_binding(plain_keys, key_code);
  if (binding == nullptr) {
    general_rule();
    return 0;
  }
  // Control+1 thus presses pop-up button 1, while Control+Shift+1 toggles the automap.
  const key_step &step = shift ? binding->shifted : binding->plain;
  switch (step.action) {
    case key_action::nothing:
      break;
    case key_action::font_bigger:
      frame->font_bigger();
      break;
    case key_action::font_smaller:
      frame->font_smaller();
      break;
    case key_action::grow_channel_window:
      frame->grow_channel_window();
      break;
    case key_action::shrink_channel_window:
      frame->shrink_channel_window();
      break;
    case key_action::popup_button:
      frame->toggle_popup_button(step.argument);
      break;
    case key_action::toggle_setting:
      toggle(static_cast<krel_view_setting>(step.argument));
      break;
    case key_action::toggle_automap:
      frame->toggle_automap();
      break;
    case key_action::copy_or_cancel:
      copy_or_cancel();
      break;
    case key_action::break_line:
      // The unfinished line is dropped together with the break; kill_line does the same clearing
      // but sends nothing.
      Clear();
      frame->send_break();
      break;
    case key_action::kill_line:
      Clear();
      break;
    case key_action::suspend_line:
      Clear();
      frame->send_suspend();
      break;
    case key_action::resume:
      resume(false);
      break;
    case key_action::escape:
      resume(true);
      break;
    case key_action::freeze:
      frame->main_display_enter_scrollback();
      break;
    case key_action::paste:
      manual_clipboard_paste();
      break;
    case key_action::map_smaller:
      frame->decrease_map_size();
      break;
    case key_action::map_larger:
      frame->increase_map_size();
      break;
    case key_action::input_lower:
      frame->shrink_input_height();
      break;
    case key_action::input_taller:
      frame->grow_input_height();
      break;
    case key_action::half_page_up:
      frame->page_main_up();
      break;
    case key_action::half_page_down:
      frame->page_main_down();
      break;
    case key_action::scroll_up:
      frame->scroll_main_up(step.argument);
      break;
    case key_action::scroll_down:
      frame->scroll_main_down(step.argument);
      break;
  }
  // Reached by every key that has a row, even when its step changed nothing, such as Control+Q
  // with both views already following.
  return 1;
}

void wendle_command_line_editor::copy_or_cancel() {
  krel_command_line_frame *frame = krel_command_frame();
  // One key, three meanings, tried in order: copy the line's selection and leave the text alone;
  // else clear the line and drop the main display's selection; else clear the line and send a
  // break. A selection in either place therefore keeps the break from being sent.
  if (!selection_is_empty()) {
    // Remembered before the copy so that the caret can be put back where the player had it.
    long caret = GetInsertionPoint();
    set_clipboard_data(GetStringSelection());
    SetInsertionPoint(caret);
    return;
  }
  Clear();
  if (frame->main_display_has_selection()) {
    frame->clear_main_selection();
  } else {
    frame->send_break();
  }
}

void wendle_command_line_editor::resume(bool clear_when_following) {
  krel_command_line_frame *frame = krel_command_frame();
  // Each press undoes one thing only. With both views frozen, the first Escape frees the main
  // display, the second the channel window, and the third clears the line and both selections, so
  // a half-typed line survives until both views follow.
  if (!frame->main_display_is_following()) {
    frame->main_display_scroll_to_bottom();
    return;
  }
  if (!frame->channel_is_following()) {
    frame->channel_scroll_to_bottom(1);
    return;
  }
  // Control+Q stops here and never touches the typed text or a selection.
  if (!clear_when_following) return;
  Clear();
  frame->clear_main_selection();
  frame->clear_channel_selection();
}

void wendle_command_line_editor::general_rule() {
  krel_command_line_frame *frame = krel_command_frame();
  // Both conditions must hold: a display already following is left alone, and a nonzero locking
  // setting keeps a frozen one where it is while the player types.
  if (!frame->main_display_is_following() &&
      krel_get_view_settings()->get_setting(krel_view_setting::locking_scrollback_enable) == 0)
    frame->main_display_scroll_to_bottom();
}
