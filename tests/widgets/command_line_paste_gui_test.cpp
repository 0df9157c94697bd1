// The command line's pastes on a real X server, with the selections held by another
// program (xclip) as on a desktop: a middle click and the context menu's Paste take the
// program's own paste (the primary selection, folded to ASCII, at the caret or in place
// of the selection, once), and what the toolkit inserts by itself (its own paste of a
// selection, a dropped text) is cut to the paste's ceiling, whole characters kept.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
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

}  // namespace
