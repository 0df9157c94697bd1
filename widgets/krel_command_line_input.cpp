#include "widgets/krel_command_line_input.h"

#include <gtk/gtk.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/altgr_character.h"
#include "widgets/display_utils.h"
#include "widgets/file_name_text.h"
#include "widgets/krel_font.h"
#include "widgets/shared_fonts.h"

namespace {

bool is_button_press(GdkEventType type) {
  return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS;
}

// Number-pad keys and the directions they walk (what a direction means is the derived
// class's business). The digit codes that Num Lock gives are not directions.
struct keypad_direction {
  int key_code;
  int32_t direction;
};
constexpr keypad_direction keypad_directions[] = {
    {WXK_CLEAR, 9},        {WXK_NUMPAD_HOME, 1},  {WXK_NUMPAD_LEFT, 4},   {WXK_NUMPAD_UP, 2},
    {WXK_NUMPAD_RIGHT, 5}, {WXK_NUMPAD_DOWN, 7},  {WXK_NUMPAD_PAGEUP, 3}, {WXK_NUMPAD_PAGEDOWN, 8},
    {WXK_NUMPAD_END, 6},   {WXK_NUMPAD_BEGIN, 9}, {WXK_NUMPAD_ADD, 11},   {WXK_NUMPAD_SUBTRACT, 10},
};

// Keys that move the caret; with Shift they extend the selection.
constexpr int caret_keys[] = {WXK_LEFT,           WXK_RIGHT,      WXK_UP,
                              WXK_DOWN,           WXK_HOME,       WXK_END,
                              WXK_PAGEUP,         WXK_PAGEDOWN,   WXK_NUMPAD_LEFT,
                              WXK_NUMPAD_RIGHT,   WXK_NUMPAD_UP,  WXK_NUMPAD_DOWN,
                              WXK_NUMPAD_HOME,    WXK_NUMPAD_END, WXK_NUMPAD_PAGEUP,
                              WXK_NUMPAD_PAGEDOWN};

// Overwrites the characters of a text before it is released.
void wipe_text(wxString &text) {
  std::fill(text.begin(), text.end(), wxUniChar(' '));
  text.clear();
}

wxColour colour_of(const krel_rgb &rgb) {
  return wxColour(static_cast<unsigned char>(rgb.r & 0xff), static_cast<unsigned char>(rgb.g & 0xff),
                  static_cast<unsigned char>(rgb.b & 0xff), 255);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(krel_command_line_input, wxTextCtrl)
  EVT_KEY_DOWN(krel_command_line_input::on_key_down)
  EVT_KEY_UP(krel_command_line_input::on_key_up)
  EVT_MOUSEWHEEL(krel_command_line_input::on_mouse_wheel)
  EVT_TEXT_PASTE(wxID_ANY, krel_command_line_input::pasteEvent)
  EVT_TEXT_COPY(wxID_ANY, krel_command_line_input::on_copy_or_cut)
  EVT_TEXT_CUT(wxID_ANY, krel_command_line_input::on_copy_or_cut)
  EVT_LEFT_DOWN(krel_command_line_input::on_selecting_mouse)
  EVT_LEFT_DCLICK(krel_command_line_input::on_selecting_mouse)
  EVT_MOTION(krel_command_line_input::on_selecting_mouse)
  EVT_RIGHT_DOWN(krel_command_line_input::on_selecting_mouse)
  EVT_RIGHT_UP(krel_command_line_input::on_selecting_mouse)
  EVT_TEXT(wxID_ANY, krel_command_line_input::on_text_changed)
wxEND_EVENT_TABLE()
    // clang-format on

    krel_command_line_input::krel_command_line_input(wxWindow *parent, wxWindowID id, const wxString &name,
                                                     int32_t history_size)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_RICH | wxTE_PROCESS_ENTER | wxTE_NOHIDESEL | wxBORDER_NONE, wxDefaultValidator,
                 name),
      history(nullptr),
      index(1),
      hidden(0),
      key_held(0),
      previous_control(-1),
      previous_key(-1),
      wheel_accumulator(0),
      font(nullptr),
      text_colour(255, 255, 255),
      background_colour(0, 0, 0),
      select_last_command(0),
      keypad_walking(0),
      // Whatever goes into the line (typed, pasted, dropped, inserted by the toolkit of
      // its own accord) is held to what one line can send, for the line as a whole.
      bound(this, line_limit,
            [this](long kept, long offered) { handle_insertion_cut(insertion_source::drop, kept, offered); }) {
  store.set_history_size(history_size);
  history = store.find_or_create("default");
  history->set_current_index(1);
  set_input_font(&get_display_font());
  // Middle presses are taken before the toolkit translates them or the native control
  // sees them: the toolkit reports the press that ends a double or triple click twice
  // (as a press, then as a double or triple click), and the native control pastes the
  // primary selection itself, unfolded and once more, on any press the toolkit does
  // not take.
  if (GtkWidget *native = GetConnectWidget()) g_signal_connect(native, "event", G_CALLBACK(middle_press), this);
}

krel_command_line_input::~krel_command_line_input() {
  if (GtkWidget *native = GetConnectWidget()) g_signal_handlers_disconnect_by_data(native, this);
}

gboolean krel_command_line_input::middle_press(GtkWidget *, GdkEvent *event, gpointer line) {
  if (!is_button_press(event->type) || event->button.button != GDK_BUTTON_MIDDLE) return FALSE;
  // Each click pastes once, at its own press.
  if (event->type == GDK_BUTTON_PRESS) static_cast<krel_command_line_input *>(line)->on_middle_click();
  return TRUE;
}

int krel_command_line_input::handle_mouse_wheel(int32_t, int32_t, int64_t) {
  return 0;
}

void krel_command_line_input::handle_input_line(const char *, const char *) {}

int krel_command_line_input::handle_keypad_direction(int32_t, int32_t) {
  return 0;
}

int krel_command_line_input::handle_key(int32_t, int32_t, int32_t, int32_t) {
  return 0;
}

void krel_command_line_input::handle_insertion_cut(insertion_source, long, long) {}

void krel_command_line_input::handle_paste_unanswered() {}

command_history *krel_command_line_input::find_history(const char *name) {
  return store.find_or_create(name);
}

void krel_command_line_input::switch_history(const char *name) {
  history->set_current_index(index);
  history = store.find_or_create(name);
  index = history->current_index();
}

void krel_command_line_input::add_to_history(const wxString &line, const command_file_names *file_names) {
  const wxString *newest = history->get_entry(2);
  if (newest == nullptr || *newest != line) {
    history->insert_entry(2, line, file_names);
  } else {
    // Recalled, the repeat names the files it named.
    history->set_entry(2, line, file_names);
  }
  index = 1;
  history->set_entry(1, wxString());
}

void krel_command_line_input::add_line_unless_hidden(const wxString &line, const command_file_names *file_names) {
  if (!hidden) add_to_history(line, file_names);
}

const command_file_names *krel_command_line_input::recalled_file_names(const wxString &text) const {
  return recalled_names && text == recalled_text ? recalled_names.get() : nullptr;
}

command_file_names krel_command_line_input::file_names_of(const wxString &text) const {
  if (const command_file_names *recalled = recalled_file_names(text)) return *recalled;
  command_file_names names;
  const wxScopedCharBuffer converted = wxstring_to_file_name(text);
  // The toolkit answers a text it cannot convert with an empty one.
  if (converted.data() == nullptr || (converted.length() == 0 && !text.empty())) {
    names.nameable = false;
  } else {
    names.bytes.assign(converted.data(), converted.length());
  }
  return names;
}

void krel_command_line_input::submit_line() {
  wxString text = GetValue();
  std::vector<char> folded(submit_buffer_size);
  int length = wxstring_to_ascii(text, folded.data(), submit_buffer_size);
  // A hidden line (a password) names no file, and no further copy of it is made.
  command_file_names names;
  names.nameable = false;
  if (!hidden) {
    names = file_names_of(text);
    // Kept beside the folded text only where the two differ.
    const bool as_folded = names.nameable && names.bytes == folded.data();
    if (length > 0 && length < history_line_limit &&
        (as_folded || names.bytes.size() < static_cast<size_t>(file_names_limit)))
      add_to_history(wxString::FromAscii(folded.data()), as_folded ? nullptr : &names);
  }
  const bool was_hidden = hidden != 0;
  if (!select_last_command || hidden) {
    Clear();
  } else {
    SelectAll();
    // Sent again, the line kept selected names the files it named.
    recalled_text = text;
    recalled_names = std::make_unique<command_file_names>(names);
  }
  handle_input_line(folded.data(), names.nameable ? names.bytes.c_str() : nullptr);
  apply_style();
  if (was_hidden) wipe_text(text);
  OPENSSL_cleanse(folded.data(), folded.size());
}

bool krel_command_line_input::caret_at_end() {
  return GetInsertionPoint() >= GetLastPosition();
}

void krel_command_line_input::show_entry(int32_t slot) {
  const wxString text = *history->get_entry(slot);
  Clear();
  apply_style();
  AppendText(text);
  SetInsertionPointEnd();
  apply_style();
  // After the changes above, which forget what was shown before.
  const command_file_names *names = history->get_file_names(slot);
  recalled_text = text;
  recalled_names = names != nullptr ? std::make_unique<command_file_names>(*names) : nullptr;
}

void krel_command_line_input::history_up() {
  if (!caret_at_end()) {
    long caret = GetInsertionPoint();
    wxString before = GetRange(0, caret);
    int line_break = before.Find('\n', true);
    SetInsertionPoint(line_break == wxNOT_FOUND ? 0 : line_break);
    return;
  }
  // Walking the history would store the hidden line being typed in the edited slot.
  if (hidden) return;
  const int32_t i = index;
  if (i >= history->capacity() - 1 || history->get_entry(i) == nullptr || history->get_entry(i + 1) == nullptr) return;
  if (i == 1) {
    if (history->get_entry(1) == nullptr) {
      if (krel_debug_level > 1) krel_log_printf("Error in history_up(), entry 1 null?\n");
      return;
    }
    const wxString edited = GetValue();
    history->set_entry(1, edited, recalled_file_names(edited));
  }
  index = i + 1;
  show_entry(index);
}

void krel_command_line_input::history_down() {
  if (!caret_at_end()) {
    long caret = GetInsertionPoint();
    wxString after = GetRange(caret + 1, GetLastPosition());
    int line_break = after.Find('\n');
    if (line_break == wxNOT_FOUND) {
      SetInsertionPointEnd();
    } else {
      SetInsertionPoint(caret + 1 + line_break);
    }
    return;
  }
  if (hidden) return;
  const int32_t i = index;
  if (i <= 0) {
    Clear();
    return;
  }
  if (history->get_entry(i) == nullptr) return;
  if (i == 1) {
    const wxString edited = GetValue();
    history->set_entry(1, edited, recalled_file_names(edited));
  }
  index = i - 1;
  if (history->get_entry(index) == nullptr) return;
  show_entry(index);
}

bool krel_command_line_input::selection_is_empty() {
  if (hidden) return true;
  krel_string_buffer selected;
  wxstring_append_ascii(GetStringSelection(), &selected);
  return selected.length == 0;
}

void krel_command_line_input::manual_clipboard_paste() {
  if (krel_debug_level > 1) krel_log_printf("krel_command_line_input::manual_clipboard_paste()\n");
  const selection_request_start started = request_selection_text(
      this, [this](const selection_text_answer &answer, int pastes) { take_paste(answer, pastes); });
  if (started == selection_request_start::owner_silent) handle_paste_unanswered();
}

void krel_command_line_input::take_paste(const selection_text_answer &answer, int pastes) {
  if (answer.kind == selection_text_answer::no_answer) {
    handle_paste_unanswered();
    return;
  }
  if (answer.kind != selection_text_answer::text) return;
  for (int paste = 0; paste < pastes; ++paste) insert_paste(answer.ascii, answer.selection_length);
}

void krel_command_line_input::insert_paste(wxString text, long selection_length) {
  long from = 0;
  long to = 0;
  GetSelection(&from, &to);
  // The line as a whole holds at most its bound, however many pastes go into it: a
  // paste takes its first characters that fit once the selection it replaces has gone.
  // Folded to ASCII, each character of a paste takes one.
  const long room = room_without(from, to);
  const long offered = std::max(selection_length, static_cast<long>(text.length()));
  const bool cut = static_cast<long>(text.length()) > room;
  if (cut) text.Truncate(static_cast<size_t>(room));
  // Into a full line nothing goes, and the caret and the view stay where they are.
  if (!text.empty() || from != to) {
    if (from == to) {
      WriteText(text);
    } else {
      Replace(from, to, text);
    }
  }
  if (cut) handle_insertion_cut(insertion_source::paste, static_cast<long>(text.length()), offered);
}

void krel_command_line_input::set_input_font(krel_font *new_font) {
  font = new_font;
  apply_style();
  if (font != nullptr) SetFont(*font);
  apply_style();
}

void krel_command_line_input::apply_style() {
  // Hidden text stays in the background colour through every restyling, so a second
  // hidden line is as invisible as the first.
  const wxColour &foreground = hidden ? background_colour : text_colour;
  SetBackgroundColour(background_colour);
  SetForegroundColour(foreground);
  wxTextAttr style(foreground, background_colour);
  if (font != nullptr) style.SetFont(*font);
  SetDefaultStyle(style);
}

void krel_command_line_input::set_colours(const krel_rgb &text, const krel_rgb &background) {
  text_colour = colour_of(text);
  background_colour = colour_of(background);
  apply_style();
}

void krel_command_line_input::set_text_colour(const krel_rgb &text) {
  text_colour = colour_of(text);
  apply_style();
}

void krel_command_line_input::set_background_colour(const krel_rgb &background) {
  background_colour = colour_of(background);
  apply_style();
}

void krel_command_line_input::begin_password_mode() {
  // A selection made before would otherwise grow over the hidden text.
  SetInsertionPointEnd();
  hidden = 1;
  apply_style();
}

void krel_command_line_input::end_password_mode() {
  if (hidden && !IsEmpty()) {
    // What was typed hidden is not shown, sent or stored once the mode is over.
    wxString typed = GetValue();
    wipe_text(typed);
    Clear();
  }
  hidden = 0;
  apply_style();
}

int32_t krel_command_line_input::keypad_direction_of(int key_code) {
  for (const keypad_direction &entry : keypad_directions) {
    if (entry.key_code == key_code) return entry.direction;
  }
  return 0;
}

bool krel_command_line_input::selects_or_copies(int key_code, bool control, bool shift) {
  if (shift && std::find(std::begin(caret_keys), std::end(caret_keys), key_code) != std::end(caret_keys)) return true;
  if (control && (key_code == 'A' || key_code == 'C' || key_code == 'X' || key_code == '/' || key_code == WXK_INSERT ||
                  key_code == WXK_NUMPAD_INSERT))
    return true;
  if (shift && (key_code == WXK_DELETE || key_code == WXK_NUMPAD_DELETE)) return true;
  // The context menu offers Select All and Copy.
  return key_code == WXK_MENU || (shift && key_code == WXK_F10);
}

void krel_command_line_input::on_key_down(wxKeyEvent &event) {
  const int key = event.GetKeyCode();
  const int32_t repeated = key_held;
  key_held = 1;
  const int32_t last_key = previous_key;
  const int32_t last_control = previous_control;
  // A character typed with AltGr, which the toolkit reports as Control and Alt, is text.
  const bool control = (event.ControlDown() || event.MetaDown()) && !krel_key_typed_through_altgr(event);
  const bool alt = event.AltDown();
  const bool shift = event.ShiftDown();
  previous_key = key;
  previous_control = control ? 1 : 0;

  if (keypad_walking && !control && !shift) {
    if (handle_keypad_direction(keypad_direction_of(key), repeated)) return;
  }

  long from = 0;
  long to = 0;
  GetSelection(&from, &to);
  if (from == 0 && to == GetLastPosition() && to > 0) {
    if ((key == WXK_HOME || key == WXK_LEFT || key == WXK_NUMPAD_HOME) && select_last_command) {
      SetInsertionPoint(0);
      return;
    }
    if (key == WXK_UP && !control) {
      if (!shift) {
        SetInsertionPointEnd();
        history_up();
      }
      history_up();
      return;
    }
  }

  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    if (control) {
      event.Skip();
    } else {
      submit_line();
    }
    return;
  }
  if (key == WXK_UP && !control) {
    history_up();
    return;
  }
  if (key == WXK_DOWN && !control) {
    history_down();
    return;
  }
  // Holding a Control key acts once, except where repeating is the point.
  if (control && repeated && last_key == key && last_control == 1 && key != WXK_BACK && key != WXK_UP &&
      key != WXK_PAGEUP && key != WXK_PAGEDOWN)
    return;

  if (handle_key(key, control ? 1 : 0, alt ? 1 : 0, shift ? 1 : 0)) return;
  if (hidden && selects_or_copies(key, control, shift)) return;
  event.Skip();
}

void krel_command_line_input::on_key_up(wxKeyEvent &event) {
  key_held = 0;
  event.Skip();
}

void krel_command_line_input::on_mouse_wheel(wxMouseEvent &event) {
  const int rotation = event.GetWheelRotation();
  if (rotation == 0) return;
  // Sideways scrolling is the native control's.
  if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) {
    event.Skip();
    return;
  }
  const int64_t delta = std::max(1, event.GetWheelDelta());
  const int64_t before = wheel_accumulator;
  const int64_t after = before + rotation;
  wheel_accumulator = after;
  const auto steps = static_cast<int32_t>(before / delta - after / delta);
  const auto remainder = static_cast<int32_t>(after % delta);
  if (handle_mouse_wheel(steps, remainder, after)) return;
  event.Skip();
}

void krel_command_line_input::pasteEvent(wxClipboardTextEvent &) {
  if (krel_debug_level > 1) krel_log_printf("krel_command_line_input::pasteEvent()\n");
  manual_clipboard_paste();
}

void krel_command_line_input::on_middle_click() {
  // The native control's own middle-button paste would take the whole primary
  // selection; the line takes it as every other paste does.
  SetFocus();
  manual_clipboard_paste();
}

void krel_command_line_input::on_text_changed(wxCommandEvent &event) {
  // A line the player edits names files as its new text reads.
  recalled_names.reset();
  recalled_text.clear();
  event.Skip();
}

void krel_command_line_input::on_copy_or_cut(wxClipboardTextEvent &event) {
  if (!hidden) event.Skip();
}

void krel_command_line_input::on_selecting_mouse(wxMouseEvent &event) {
  if (!hidden) {
    event.Skip();
    return;
  }
  // A press still gives the line the focus, but places no caret and starts no drag.
  if (event.GetEventType() == wxEVT_LEFT_DOWN || event.GetEventType() == wxEVT_LEFT_DCLICK) SetFocus();
}
