// The command line's pastes on a real X server, with the selections held by another
// program (xclip) as on a desktop: a middle click and the context menu's Paste take the
// program's own paste (the primary selection, folded to ASCII, at the caret or in place
// of the selection, once), and what the toolkit inserts by itself (its own paste of a
// selection, a dropped text) is cut to the paste's ceiling, whole characters kept. The
// line as a whole holds at most that ceiling: whatever goes into it (a paste, a drop,
// typing, hidden or not) is cut to its first characters that fit the room left.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_line_test_support.h"
#include "program_beside_loop.h"
#include "widgets/clipboard.h"
#include "widgets/krel_command_line_input.h"

namespace {

// Lets the loop run until done() holds, at least a minute of short waits (a toolkit
// paste of a large selection on a loaded machine) -> done().
bool run_until(const std::function<bool()> &done) {
  return pump_until(done, 6000);
}

// count copies of piece.
std::string repeated(const std::string &piece, size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

wxString repeated_text(const wxString &piece, size_t count) {
  wxString text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Where two texts part, with what each holds there.
std::string first_difference(const wxString &shown, const wxString &expected) {
  size_t at = 0;
  while (at < shown.length() && at < expected.length() && shown[at] == expected[at]) ++at;
  return "at " + std::to_string(at) + ": \"" + std::string(shown.Mid(at, 20).utf8_str().data()) + "\" for \"" +
         std::string(expected.Mid(at, 20).utf8_str().data()) + "\"";
}

class command_line_paste : public testing::Test, public shown_command_line<krel_command_line_input> {
 public:
  GtkTextBuffer *buffer() { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(line->GetConnectWidget())); }
  // The control at x on its first line, through the X server.
  void real_click(int button, int x) {
    focus();
    const wxPoint at = line->ClientToScreen(wxPoint(x, 10));
    EXPECT_EQ(run_program(
                  {"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", std::to_string(button)})
                  .status,
              0);
  }
};

TEST_F(command_line_paste, the_line_pastes_the_primary_selection_folded_at_the_caret_once) {
  struct gesture {
    const char *name;
    std::function<void(command_line_paste *)> paste;
  };
  const gesture gestures[] = {
      // At the end of the line, away from the caret: the toolkit's own paste would put
      // the text there, unfolded.
      {"a middle click", [](command_line_paste *test) { test->real_click(2, test->line->GetSize().GetWidth() - 5); }},
      {"the context menu's Paste",
       [](command_line_paste *test) {
         test->real_click(3, test->line->GetSize().GetWidth() - 5);
         pump_a_while();
         EXPECT_EQ(run_program({"xdotool", "key", "--delay", "50", "p"}).status, 0);
       }},
  };
  // The desktop clipboard, which the toolkit's context menu would paste, holds another text.
  served_selection clipboard("clipboard", "desktop clipboard");
  served_selection primary("primary", "caf\xc3\xa9 ");
  ASSERT_TRUE(clipboard.serving());
  ASSERT_TRUE(primary.serving());
  for (const gesture &g : gestures) {
    SCOPED_TRACE(g.name);
    line->ChangeValue("say there");
    line->SetInsertionPoint(4);
    pump_a_while();
    g.paste(this);
    EXPECT_TRUE(run_until([&] { return value() != "say there"; }));
    // A paste of the toolkit's would come after.
    pump_a_while();
    pump_a_while();
    EXPECT_EQ(value(), "say cafe there");
  }
}

TEST_F(command_line_paste, what_the_toolkit_inserts_by_itself_is_cut_to_the_paste_ceiling) {
  struct insertion {
    const char *name;
    std::function<void(command_line_paste *, const std::string &)> insert;
  };
  const insertion insertions[] = {
      {"the toolkit's paste of the primary selection (its middle click)",
       [](command_line_paste *test, const std::string &text) {
         served_selection primary("primary", text);
         ASSERT_TRUE(primary.serving());
         gtk_text_buffer_paste_clipboard(test->buffer(), gtk_clipboard_get(GDK_SELECTION_PRIMARY), nullptr, TRUE);
         EXPECT_TRUE(run_until([&] { return !test->line->IsEmpty(); }));
       }},
      // A drop inserts the dropped text where it falls.
      {"a dropped text",
       [](command_line_paste *test, const std::string &text) {
         gtk_text_buffer_insert_interactive_at_cursor(test->buffer(), text.data(), static_cast<gint>(text.size()),
                                                      TRUE);
       }},
  };
  const size_t ceiling = clipboard_ascii_limit;
  struct selection {
    const char *name;
    std::string piece;
    size_t count;
    // Characters the line keeps.
    size_t kept;
  };
  const selection selections[] = {
      {"a short line", "look north ", 3, 33},
      {"one line of 600000 letters", "x", 600000, ceiling},
      // Two bytes a character: the cut falls on a character's end.
      {"one line of 600000 accented letters", "\xc3\xa9", 600000, ceiling},
      {"lines of a few letters", "ab\n", 200000, ceiling},
  };
  for (const insertion &way : insertions) {
    for (const selection &s : selections) {
      SCOPED_TRACE(std::string(way.name) + ", " + s.name);
      line->Clear();
      pump_a_while();
      const std::string text = repeated(s.piece, s.count);
      way.insert(this, text);
      pump_a_while();
      const wxString shown = line->GetValue();
      EXPECT_EQ(shown.length(), s.kept);
      const wxString expected = wxString::FromUTF8(text.data(), text.size()).Left(s.kept);
      EXPECT_TRUE(shown == expected) << std::string(shown.Left(40).utf8_str().data());
    }
  }
}

TEST_F(command_line_paste, the_programs_own_paste_passes_whole_up_to_the_ceiling) {
  served_selection primary("primary", repeated("y", clipboard_ascii_limit + 100000));
  ASSERT_TRUE(primary.serving());
  line->Clear();
  line->manual_clipboard_paste();
  pump_a_while();
  EXPECT_EQ(line->GetLastPosition(), clipboard_ascii_limit);
  EXPECT_TRUE(line->GetValue() == wxString(static_cast<size_t>(clipboard_ascii_limit), 'y'));
}

// Where an insertion goes: at the caret (to < 0: at from; from < 0 as well: at the
// end) or in place of the characters from..to.
struct place_in_line {
  long from;
  long to;
};

TEST_F(command_line_paste, the_line_as_a_whole_holds_at_most_the_ceiling) {
  const long ceiling = clipboard_ascii_limit;
  const wxString ten("0123456789");
  const wxString accented = wxString::FromUTF8("\xc3\xa9");
  // A's, with a text at a position.
  const auto line_of = [](long length, long at = 0, const wxString &text = wxString()) {
    wxString made(static_cast<size_t>(length - static_cast<long>(text.length())), 'a');
    made.insert(static_cast<size_t>(at), text);
    return made;
  };
  struct insertion {
    const char *name;
    wxString before;
    place_in_line place;
    bool hidden;
    // The primary selection, typed or dropped text; an empty text pastes the line's
    // own selection, which the line offers as the primary selection.
    std::string text;
    std::function<void(command_line_paste *, const std::string &)> insert;
    wxString after;
  };
  const auto programs_paste = [](command_line_paste *test, const std::string &text) {
    std::unique_ptr<served_selection> primary;
    if (!text.empty()) {
      primary = std::make_unique<served_selection>("primary", text);
      ASSERT_TRUE(primary->serving());
    }
    test->line->manual_clipboard_paste();
  };
  const auto toolkits_paste = [](command_line_paste *test, const std::string &text) {
    const wxString before = test->line->GetValue();
    served_selection primary("primary", text);
    ASSERT_TRUE(primary.serving());
    gtk_text_buffer_paste_clipboard(test->buffer(), gtk_clipboard_get(GDK_SELECTION_PRIMARY), nullptr, TRUE);
    EXPECT_TRUE(run_until([&] { return test->line->GetValue() != before; }));
  };
  const auto dropped = [](command_line_paste *test, const std::string &text) {
    gtk_text_buffer_insert_interactive_at_cursor(test->buffer(), text.data(), static_cast<gint>(text.size()), TRUE);
  };
  // The program's own insertion, in place of the selection.
  const auto written = [](command_line_paste *test, const std::string &text) {
    test->line->WriteText(wxString::FromUTF8(text.data(), text.size()));
  };
  const auto typed = [](command_line_paste *test, const std::string &text) {
    ASSERT_TRUE(test->real_type(text));
    // Once Home has moved the caret, the keys before it have been taken.
    ASSERT_TRUE(test->real_keys({"Home"}));
    EXPECT_TRUE(run_until([&] { return test->line->GetInsertionPoint() == 0; }));
  };
  const insertion insertions[] = {
      {"the program's paste into a line ten short of the ceiling",
       line_of(ceiling - 10),
       {-1, -1},
       false,
       "0123456789ABCDEFGHIJ",
       programs_paste,
       line_of(ceiling, ceiling - 10, ten)},
      {"the program's paste into the middle of a line three short",
       line_of(ceiling - 3),
       {5, -1},
       false,
       "0123456789",
       programs_paste,
       line_of(ceiling, 5, "012")},
      {"the program's paste into a full line",
       line_of(ceiling),
       {-1, -1},
       false,
       "0123456789",
       programs_paste,
       line_of(ceiling)},
      // The room counts once the selection has gone: the line stays as it was.
      {"the program's paste of a full line's own selection",
       line_of(ceiling, 100, "bcdef"),
       {100, 105},
       false,
       "",
       programs_paste,
       line_of(ceiling, 100, "bcdef")},
      {"the toolkit's paste into a line ten short",
       line_of(ceiling - 10),
       {-1, -1},
       false,
       repeated("\xc3\xa9", 20),
       toolkits_paste,
       line_of(ceiling - 10) + repeated_text(accented, 10)},
      {"a drop into a line ten short",
       line_of(ceiling - 10),
       {-1, -1},
       false,
       repeated("\xc3\xa9", 20),
       dropped,
       line_of(ceiling - 10) + repeated_text(accented, 10)},
      {"a drop into a full line", line_of(ceiling), {-1, -1}, false, "dropped", dropped, line_of(ceiling)},
      {"the program's text in place of a selection in a full line",
       line_of(ceiling),
       {100, 110},
       false,
       "0123456789ABCDEFGHIJ",
       written,
       line_of(ceiling, 100, ten)},
      {"typing at the ceiling", line_of(ceiling), {-1, -1}, false, "z", typed, line_of(ceiling)},
      {"typing one short of the ceiling",
       line_of(ceiling - 1),
       {-1, -1},
       false,
       "yz",
       typed,
       line_of(ceiling, ceiling - 1, "y")},
      {"typing hidden at the ceiling", line_of(ceiling), {-1, -1}, true, "z", typed, line_of(ceiling)},
  };
  for (const insertion &row : insertions) {
    SCOPED_TRACE(row.name);
    line->ChangeValue(row.before);
    if (row.hidden) line->begin_password_mode();
    if (row.place.from < 0) {
      line->SetInsertionPointEnd();
    } else if (row.place.to < 0) {
      line->SetInsertionPoint(row.place.from);
    } else {
      line->SetSelection(row.place.from, row.place.to);
    }
    pump_a_while();
    row.insert(this, row.text);
    pump_a_while();
    const wxString shown = line->GetValue();
    EXPECT_EQ(shown.length(), row.after.length());
    EXPECT_TRUE(shown == row.after) << first_difference(shown, row.after);
    line->end_password_mode();
  }
}

}  // namespace
