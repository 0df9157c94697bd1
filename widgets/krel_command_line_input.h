#pragma once
// The player's command line: the toolkit's native multi-line text control with named
// command histories (command_history.h), a hidden entry mode for passwords, a key-down
// filter that turns Enter, Up, Down, the number pad and held Control keys into
// commands, a wheel accumulator and a paste path of its own. What goes into it (typed,
// pasted, dropped) is held to what one line can send (text_insertion_bound.h). It knows
// nothing of the game: a derived class fills the hooks (finished lines, number-pad
// directions, other keys, the wheel, a paste or drop that the bound cut), whose
// defaults handle nothing.
//
// Hidden mode hides what is typed by drawing it in the background colour, and keeps it
// from going anywhere else: no selection can be made (so the desktop's primary
// selection never receives it), nothing can be copied or cut, the history keys do not
// store it, every restyling keeps it hidden until the mode ends, and the copies the
// control makes of a submitted hidden line are wiped. Ending the mode empties a line
// that was typed hidden.
//
// Main (GUI) thread only.

#include <wx/textctrl.h>

#include <cstdint>
#include <memory>

#include "client/command_text_limit.h"
#include "client/widget_services.h"
#include "widgets/command_history.h"
#include "widgets/krel_rgb.h"
#include "widgets/selection_text_request.h"
#include "widgets/text_insertion_bound.h"

class krel_font;
struct _GtkWidget;
union _GdkEvent;

class krel_command_line_input : public wxTextCtrl, public krel_command_line_input_services {
 public:
  // A submitted line is folded to ASCII and cut to submit_buffer_size - 1 bytes; lines
  // of history_line_limit bytes or more are handed on but not kept in the history, nor
  // are lines whose file-system form (kept beside the folded text where the two differ)
  // holds file_names_limit bytes or more: only characters that the fold drops (control
  // codes pasted in) make it that much longer than the folded text.
  static constexpr int submit_buffer_size = 100000;
  static constexpr int history_line_limit = 10000;
  static constexpr int file_names_limit = 4 * history_line_limit;
  // The most the line holds, however many keys, pastes and drops filled it: what one
  // line can send, counted as it is sent (each character folded to ASCII), so that
  // nothing in the line is lost on its way and every key stays quick in it.
  static constexpr long line_limit = krel_command_text_limit;

  // Where an insertion that the bound cut came from.
  enum class insertion_source { paste, drop };

  // The empty control, with the history "default" current.
  krel_command_line_input(wxWindow *parent, wxWindowID id, const wxString &name, int32_t history_size);
  ~krel_command_line_input() override;

  // Hooks for the derived class; nonzero results mean handled. steps counts whole wheel
  // notches, positive towards the player; remainder is what the accumulator holds
  // beyond them.
  virtual int handle_mouse_wheel(int32_t steps, int32_t remainder, int64_t accumulated);
  // A finished line, folded to ASCII: the game's text. as_file_names is the same line
  // as the file system names its characters, for a client command whose argument is a
  // path (the fold would name another file); null for a hidden line, and for a line
  // that the file system's encoding cannot hold. A line recalled from the history and
  // sent unchanged comes with the form the line had when it was typed.
  virtual void handle_input_line(const char *text, const char *as_file_names);
  // direction 0 for keys that are not number-pad directions; repeated is nonzero for a
  // key-down that no key-up preceded (the key is held).
  virtual int handle_keypad_direction(int32_t direction, int32_t repeated);
  virtual int handle_key(int32_t key_code, int32_t control, int32_t alt, int32_t shift);
  // A paste or a drop that the line's bound cut, once for each: the characters kept of
  // those offered (a paste's: of the whole selection). Typing into a full line is not
  // told.
  virtual void handle_insertion_cut(insertion_source source, long kept, long offered);
  // A paste that got nothing because the program holding the selection did not answer
  // in time, or has still not answered an earlier paste.
  virtual void handle_paste_unanswered();

  // Histories.
  command_history *current_history() { return history; }
  // Found or made; does not switch.
  command_history *find_history(const char *name);
  // Keeps the place in the current history and continues at the named one's place; the
  // text in the control stays.
  void switch_history(const char *name) override;
  // Inserts the line as the newest unless it repeats the newest; back to the edited line.
  // file_names: how the line names files where its text does not (null: as it reads);
  // a repeat of the newest keeps the repeat's.
  void add_to_history(const wxString &line, const command_file_names *file_names = nullptr);
  void add_line_unless_hidden(const wxString &line, const command_file_names *file_names = nullptr);
  int32_t current_index() const { return index; }

  // What the keys do.
  void submit_line();
  void history_up();
  void history_down();
  // Also true in hidden mode, where nothing may be copied.
  bool selection_is_empty();
  // Inserts the primary selection at the caret, or in place of the selection, cut to
  // the room the line has left under its bound: the shortcuts, the context menu's Paste
  // and a middle click in the line or the main display all paste this way. The text is
  // asked of the selection's owner without waiting (selection_text_request.h): it goes
  // in where the caret or the selection is when it comes.
  void manual_clipboard_paste();
  // What the line can still take once the characters from..to are gone.
  long room_without(long from, long to) const { return bound.room_without(from, to); }

  // Looks.
  void set_input_font(krel_font *font);
  void apply_style();
  void set_colours(const krel_rgb &text, const krel_rgb &background);
  void set_text_colour(const krel_rgb &text);
  void set_background_colour(const krel_rgb &background);

  // Hidden mode.
  void begin_password_mode();
  void end_password_mode();
  int echo_allowed() const { return hidden ? 0 : 1; }
  int is_hidden() const { return hidden; }

  // Behaviour switches, set from the character's settings.
  void set_select_last_command(int32_t on) { select_last_command = on; }
  int32_t get_select_last_command() const { return select_last_command; }
  void set_keypad_walking(int32_t on) { keypad_walking = on; }
  int32_t get_keypad_walking() const { return keypad_walking; }

  // The number-pad direction of a key code (1 to 11), 0 for any other key.
  static int32_t keypad_direction_of(int key_code);
  static int32_t keypad_direction_of(const wxKeyEvent &event) { return keypad_direction_of(event.GetKeyCode()); }

 private:
  void on_key_down(wxKeyEvent &event);
  void on_key_up(wxKeyEvent &event);
  void on_mouse_wheel(wxMouseEvent &event);
  void pasteEvent(wxClipboardTextEvent &event);
  // The native control's press events (GTK's "event" signal): a middle press pastes.
  static int middle_press(_GtkWidget *widget, union _GdkEvent *event, void *line);
  void on_middle_click();
  // Puts in the text a paste asked for, once for each paste that waited for it.
  void take_paste(const selection_text_answer &answer, int pastes);
  void insert_paste(wxString text, long selection_length);
  void on_copy_or_cut(wxClipboardTextEvent &event);
  void on_selecting_mouse(wxMouseEvent &event);

  void on_text_changed(wxCommandEvent &event);

  // Shows the history entry of that slot in place of the text, caret at the end.
  void show_entry(int32_t slot);
  // How the text in the control names files: the form of the history entry it shows,
  // while that is unchanged; otherwise the text's own.
  command_file_names file_names_of(const wxString &text) const;
  // The form of the entry shown, while the text is unchanged (null: none shown).
  const command_file_names *recalled_file_names(const wxString &text) const;
  // The caret is at the end of the text.
  bool caret_at_end();
  // Keys that would select, copy or cut text (refused in hidden mode).
  static bool selects_or_copies(int key_code, bool control, bool shift);

  command_history_store store;
  command_history *history;
  int32_t index;
  int32_t hidden;
  int32_t key_held;
  int32_t previous_control;
  int32_t previous_key;
  // Wide, so that a long session of small touchpad turns cannot overflow it.
  int64_t wheel_accumulator;
  krel_font *font;
  wxColour text_colour;
  wxColour background_colour;
  int32_t select_last_command;
  int32_t keypad_walking;
  // The history entry shown (or the line sent and kept selected), with how it names
  // files, until the text changes.
  wxString recalled_text;
  std::unique_ptr<command_file_names> recalled_names;
  // Last, so that it ends before the rest of the control.
  text_insertion_bound bound;

  wxDECLARE_EVENT_TABLE();
};
