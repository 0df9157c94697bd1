// The command line's pastes on a real X server, with the selections held by another
// program (xclip) as on a desktop: a middle click and the context menu's Paste take the
// program's own paste (the primary selection, folded to ASCII, at the caret or in place
// of the selection, once), and what the toolkit inserts by itself (its own paste of a
// selection, a dropped text) is cut to what one line can send, whole characters kept.
// The line as a whole holds at most that bound, counted as the line is sent (each
// character folded to ASCII): whatever goes into it (a paste, a drop, typing, hidden or
// not) is cut to its first characters that fit the room left, and a paste or a drop
// that was cut is told once.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_line_test_support.h"
#include "program_beside_loop.h"
#include "support/peer_program.h"
#include "widgets/clipboard.h"
#include "widgets/krel_command_line_input.h"
#include "widgets/selection_text_request.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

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

// The X window that holds the primary selection, as the X server says without asking it:
// a question to a stopped owner would wait for it.
unsigned long primary_owner_window() {
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), XA_PRIMARY);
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

// The command line, noting each cut insertion it is told of ("paste 5998 of 600000").
class told_command_line : public krel_command_line_input {
 public:
  using krel_command_line_input::krel_command_line_input;
  void handle_insertion_cut(insertion_source source, long kept, long offered) override {
    told.push_back(std::string(source == insertion_source::paste ? "paste " : "drop ") + std::to_string(kept) + " of " +
                   std::to_string(offered));
  }
  void handle_paste_unanswered() override { told.push_back("unanswered"); }
  size_t told_count() const { return told.size(); }
  // The notices since the last take, joined by "; ".
  std::string take_told() {
    std::string joined;
    for (const std::string &notice : told) joined += (joined.empty() ? "" : "; ") + notice;
    told.clear();
    return joined;
  }

 private:
  std::vector<std::string> told;
};

constexpr long bound = krel_command_line_input::line_limit;

class command_line_paste : public testing::Test, public shown_command_line<told_command_line> {
 public:
  GtkTextBuffer *buffer() { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(line->GetConnectWidget())); }
  // Runs a paste of the program's, whose text another program hands over while the loop
  // runs, and waits until the line changed or was told of it (a few seconds at most:
  // a paste of the line's own selection changes nothing).
  void pasted(const std::function<void()> &paste) {
    const wxString before = line->GetValue();
    const size_t told_before = line->told_count();
    paste();
    pump_until([&] { return line->GetValue() != before || line->told_count() != told_before; });
    pump_a_while();
  }
  // Where the character at offset shows on the screen: the middle of its box.
  wxPoint screen_point_of(long offset) {
    GtkTextView *view = GTK_TEXT_VIEW(line->GetConnectWidget());
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer(), &at, static_cast<gint>(offset));
    GdkRectangle box;
    gtk_text_view_get_iter_location(view, &at, &box);
    int x = 0, y = 0;
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_TEXT, box.x + box.width / 2, box.y + box.height / 2, &x,
                                          &y);
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT), &origin_x, &origin_y);
    return wxPoint(origin_x + x, origin_y + y);
  }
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

TEST_F(command_line_paste, what_the_toolkit_inserts_by_itself_is_cut_to_what_one_line_sends) {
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
      // The text view puts a dropped text in where it falls.
      {"a text put in as a drop is",
       [](command_line_paste *test, const std::string &text) {
         gtk_text_buffer_insert_interactive_at_cursor(test->buffer(), text.data(), static_cast<gint>(text.size()),
                                                      TRUE);
       }},
  };
  struct selection {
    const char *name;
    std::string piece;
    size_t count;
    // Characters the line keeps.
    size_t kept;
  };
  const selection selections[] = {
      {"a short line", "look north ", 3, 33},
      {"one line of 600000 letters", "x", 600000, bound},
      // Two bytes a character, one as sent: the cut falls on a character's end.
      {"one line of 600000 accented letters", "\xc3\xa9", 600000, bound},
      {"lines of a few letters", "ab\n", 200000, bound},
      // Sent as "AE" and "...": a character that does not fit whole stays out.
      {"one line of ligatures", "\xc3\x86", 300000, bound / 2},
      {"one line of ellipses", "\xe2\x80\xa6", 300000, bound / 3},
      // "e" and two combining accents, sent as "e..": the cut goes before an "e" whose
      // accents do not fit.
      {"one line of e with two combining accents", "e\xcc\x81\xcc\x82", 200000, bound / 3 * 3},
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
      // Neither is the program's paste, nor a drop of the desktop's.
      EXPECT_EQ(line->take_told(), "");
    }
  }
}

TEST_F(command_line_paste, the_programs_own_paste_takes_what_the_line_holds_and_says_so_once_for_each_paste) {
  const size_t selection_length = 600000;
  served_selection primary("primary", repeated("y", selection_length));
  ASSERT_TRUE(primary.serving());
  line->Clear();
  pasted([&] { line->manual_clipboard_paste(); });
  EXPECT_EQ(line->GetLastPosition(), bound);
  EXPECT_TRUE(line->GetValue() == wxString(static_cast<size_t>(bound), 'y'));
  EXPECT_EQ(line->take_told(), "paste 5998 of 600000");
  // Into the full line nothing more goes, and that is told too; typing there is not.
  pasted([&] { line->manual_clipboard_paste(); });
  EXPECT_EQ(line->GetLastPosition(), bound);
  EXPECT_EQ(line->take_told(), "paste 0 of 600000");
  ASSERT_TRUE(real_type("zzz"));
  EXPECT_EQ(line->GetLastPosition(), bound);
  EXPECT_EQ(line->take_told(), "");
}

// Another program's window that a text is dragged from, until the object ends.
class drag_source {
 public:
  drag_source(const std::string &text, int x, int y) : x(x), y(y) {
    std::string path = temporary_directory() + "/vellmora-dragged-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    file = path;
    shown = written && program.start({VELLMORA_TEXT_DRAG_SOURCE, file, std::to_string(x), std::to_string(y)}) &&
            program.wait_for_output("ready");
  }
  ~drag_source() {
    program.stop();
    if (!file.empty()) unlink(file.c_str());
  }
  drag_source(const drag_source &) = delete;
  drag_source &operator=(const drag_source &) = delete;
  bool showing() const { return shown; }
  // Drags the text to the point on the screen and lets it go there, the event loop
  // running meanwhile.
  bool drop_at(wxPoint point) const {
    const std::string from_x = std::to_string(x + 40), from_y = std::to_string(y + 40);
    return run_beside_loop({"xdotool",
                            "mousemove",
                            from_x,
                            from_y,
                            "mousedown",
                            "1",
                            "sleep",
                            "0.2",
                            "mousemove",
                            std::to_string(x + 20),
                            from_y,
                            "sleep",
                            "0.2",
                            "mousemove",
                            std::to_string(point.x),
                            std::to_string(point.y),
                            "sleep",
                            "0.5",
                            "mousemove",
                            std::to_string(point.x + 5),
                            std::to_string(point.y),
                            "sleep",
                            "0.5",
                            "mouseup",
                            "1"}) != "<timeout>";
  }

 private:
  int x;
  int y;
  std::string file;
  peer_program program{"", std::chrono::seconds(30)};
  bool shown = false;
};

TEST_F(command_line_paste, a_text_dropped_from_another_programs_window_is_cut_and_told_once) {
  struct dropped_text {
    const char *name;
    std::string text;
    // Characters the line keeps, and what it is told.
    size_t kept;
    std::string told;
  };
  const dropped_text drops[] = {
      {"a short line", "look north", 10, ""},
      {"one line of a mebibyte of letters", repeated("x", 1u << 20), bound, "drop 5998 of 1048576"},
      // Sent as "e..": an "e" whose accents do not fit stays out with them.
      {"a megabyte of e with two combining accents", repeated("e\xcc\x81\xcc\x82", 200000), bound / 3 * 3,
       "drop 5997 of 600000"},
  };
  for (const dropped_text &d : drops) {
    SCOPED_TRACE(d.name);
    line->Clear();
    pump_a_while();
    line->take_told();
    drag_source source(d.text, 700, 300);
    ASSERT_TRUE(source.showing());
    ASSERT_TRUE(source.drop_at(line->ClientToScreen(wxPoint(100, 10))));
    EXPECT_TRUE(run_until([&] { return !line->IsEmpty(); }));
    pump_a_while();
    const wxString shown = line->GetValue();
    EXPECT_EQ(shown.length(), d.kept);
    const wxString expected = wxString::FromUTF8(d.text.data(), d.text.size()).Left(d.kept);
    EXPECT_TRUE(shown == expected) << first_difference(shown, expected);
    EXPECT_EQ(line->take_told(), d.told);
  }
}

// Where an insertion goes: at the caret (to < 0: at from; from < 0 as well: at the
// end) or in place of the characters from..to.
struct place_in_line {
  long from;
  long to;
};

TEST_F(command_line_paste, the_line_as_a_whole_holds_at_most_what_one_line_sends) {
  const wxString ten("0123456789");
  const wxString accented = wxString::FromUTF8("\xc3\xa9");
  const wxString ellipsis = wxString::FromUTF8("\xe2\x80\xa6");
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
    // What the line was told of a cut paste.
    std::string told;
  };
  const auto programs_paste = [](command_line_paste *test, const std::string &text) {
    std::unique_ptr<served_selection> primary;
    if (!text.empty()) {
      primary = std::make_unique<served_selection>("primary", text);
      ASSERT_TRUE(primary->serving());
    }
    test->pasted([&] { test->line->manual_clipboard_paste(); });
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
    // Once Control+Home has moved the caret to the start (Home goes to the start of the
    // wrapped row), the keys before it have been taken.
    ASSERT_TRUE(test->real_keys({"ctrl+Home"}));
    EXPECT_TRUE(run_until([&] { return test->line->GetInsertionPoint() == 0; }));
  };
  const insertion insertions[] = {
      {"the program's paste into a line ten short of the bound",
       line_of(bound - 10),
       {-1, -1},
       false,
       "0123456789ABCDEFGHIJ",
       programs_paste,
       line_of(bound, bound - 10, ten),
       "paste 10 of 20"},
      {"the program's paste into the middle of a line three short",
       line_of(bound - 3),
       {5, -1},
       false,
       "0123456789",
       programs_paste,
       line_of(bound, 5, "012"),
       "paste 3 of 10"},
      {"the program's paste into a full line",
       line_of(bound),
       {-1, -1},
       false,
       "0123456789",
       programs_paste,
       line_of(bound),
       "paste 0 of 10"},
      // Folded to ASCII, the paste's accented letters take one each.
      {"the program's paste of accented letters into a line ten short",
       line_of(bound - 10),
       {-1, -1},
       false,
       repeated("\xc3\xa9", 20),
       programs_paste,
       line_of(bound - 10) + wxString(10, 'e'),
       "paste 10 of 20"},
      // The room counts once the selection has gone: the line stays as it was.
      {"the program's paste of a full line's own selection",
       line_of(bound, 100, "bcdef"),
       {100, 105},
       false,
       "",
       programs_paste,
       line_of(bound, 100, "bcdef"),
       ""},
      {"the toolkit's paste into a line ten short",
       line_of(bound - 10),
       {-1, -1},
       false,
       repeated("\xc3\xa9", 20),
       toolkits_paste,
       line_of(bound - 10) + repeated_text(accented, 10),
       ""},
      {"a drop into a line ten short",
       line_of(bound - 10),
       {-1, -1},
       false,
       repeated("\xc3\xa9", 20),
       dropped,
       line_of(bound - 10) + repeated_text(accented, 10),
       ""},
      {"a drop into a full line", line_of(bound), {-1, -1}, false, "dropped", dropped, line_of(bound), ""},
      {"a drop of ellipses into a line two short",
       line_of(bound - 2),
       {-1, -1},
       false,
       repeated("\xe2\x80\xa6", 5),
       dropped,
       line_of(bound - 2),
       ""},
      {"a drop of ellipses into a line seven short",
       line_of(bound - 7),
       {-1, -1},
       false,
       repeated("\xe2\x80\xa6", 5),
       dropped,
       line_of(bound - 7) + repeated_text(ellipsis, 2),
       ""},
      {"the program's text in place of a selection in a full line",
       line_of(bound),
       {100, 110},
       false,
       "0123456789ABCDEFGHIJ",
       written,
       line_of(bound, 100, ten),
       ""},
      {"typing at the bound", line_of(bound), {-1, -1}, false, "z", typed, line_of(bound), ""},
      {"typing one short of the bound",
       line_of(bound - 1),
       {-1, -1},
       false,
       "yz",
       typed,
       line_of(bound, bound - 1, "y"),
       ""},
      {"typing hidden at the bound", line_of(bound), {-1, -1}, true, "z", typed, line_of(bound), ""},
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
    line->take_told();
    row.insert(this, row.text);
    pump_a_while();
    const wxString shown = line->GetValue();
    EXPECT_EQ(shown.length(), row.after.length());
    EXPECT_TRUE(shown == row.after) << first_difference(shown, row.after);
    EXPECT_EQ(line->take_told(), row.told);
    line->end_password_mode();
  }
}

// The player selects a word of the line with a double click and drags it along the line
// with the left button. The view puts it in at the drop point, then takes it from its
// place: the word counts as gone from its place when it goes in, so it moves whole
// however full the line is, and nothing is told.
TEST_F(command_line_paste, a_word_dragged_along_a_full_line_moves_whole) {
  // 999 words "w0000 " to "w0998 " and "LAST": the bound, 5998 characters.
  wxString words;
  for (int i = 0; i < 999; ++i) words += wxString::Format("w%04d ", i);
  words += "LAST";
  ASSERT_EQ(static_cast<long>(words.length()), bound);
  struct row {
    const char *name;
    long room;
  };
  const row rows[] = {{"a full line", 0}, {"a line with 3 characters of room", 3}};
  // The word "w0001" at 6 to 11, dropped before "w0004" at 24.
  const long word_from = 6, word_to = 11, drop_at = 24;
  const wxString word = words.Mid(word_from, word_to - word_from);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const wxString before = words.Left(static_cast<size_t>(bound - r.room));
    line->ChangeValue(before);
    line->SetInsertionPoint(0);
    line->ShowPosition(0);
    focus();
    line->take_told();
    const wxPoint grab = screen_point_of(word_from + 2);
    const wxPoint drop = screen_point_of(drop_at);
    const std::string grab_x = std::to_string(grab.x), grab_y = std::to_string(grab.y);
    ASSERT_EQ(run_beside_loop({"xdotool", "mousemove", grab_x, grab_y, "click", "--repeat", "2", "--delay", "80", "1"}),
              "");
    pump_until([&] { return line->GetStringSelection() == word; }, 200);
    ASSERT_TRUE(line->GetStringSelection() == word) << line->GetStringSelection();
    // The drag as a hand makes it: press on the word (after the double click's time, or
    // the press would be a triple click, which selects the whole line), a few steps, let
    // go at the point.
    ASSERT_NE(run_beside_loop({"xdotool",
                               "sleep",
                               "0.7",
                               "mousedown",
                               "1",
                               "sleep",
                               "0.2",
                               "mousemove",
                               std::to_string(grab.x + 8),
                               grab_y,
                               "sleep",
                               "0.2",
                               "mousemove",
                               std::to_string(drop.x - 4),
                               std::to_string(drop.y),
                               "sleep",
                               "0.3",
                               "mousemove",
                               std::to_string(drop.x - 2),
                               std::to_string(drop.y),
                               "sleep",
                               "0.3",
                               "mouseup",
                               "1"}),
              "<timeout>");
    run_until([&] { return line->GetValue() != before; });
    pump_a_while();
    const wxString after = line->GetValue();
    // The line holds what it held, the word once, elsewhere.
    EXPECT_EQ(after.length(), before.length());
    EXPECT_FALSE(after == before) << "the word did not move";
    wxString after_without = after;
    wxString before_without = before;
    EXPECT_TRUE(after_without.Replace(word, "", false) == 1 && after_without.Find(word) == wxNOT_FOUND);
    before_without.Replace(word, "", false);
    EXPECT_TRUE(after_without == before_without) << first_difference(after_without, before_without);
    EXPECT_EQ(line->take_told(), "");
    printf("%s: %s\n", r.name, std::string(after.Left(40).utf8_str().data()).c_str());
  }
}

// A middle click pastes once, however quickly it follows the one before: the second
// click of a double click and the third of a triple click paste as the first does,
// and the double click that the toolkit reports besides does not paste again. Each copy
// is the program's own paste (folded), none the toolkit's.
TEST_F(command_line_paste, each_middle_click_pastes_once) {
  served_selection primary("primary", "caf\xc3\xa9");
  ASSERT_TRUE(primary.serving());
  for (int clicks = 1; clicks <= 3; ++clicks) {
    SCOPED_TRACE(std::to_string(clicks) + " clicks");
    line->Clear();
    focus();
    const std::string expected = repeated("cafe", static_cast<size_t>(clicks));
    const wxPoint at = line->ClientToScreen(wxPoint(line->GetSize().GetWidth() / 2, 10));
    ASSERT_EQ(run_program({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat",
                           std::to_string(clicks), "--delay", "120", "2"})
                  .status,
              0);
    run_until([&] { return value().size() >= expected.size(); });
    // Pastes that would come after.
    pump_until([] { return false; }, 50);
    EXPECT_EQ(value(), expected);
  }
}

// The program holding the primary selection hangs (stopped), as a browser or an editor
// may. A paste asks it once and the loop runs on meanwhile; after a few seconds without
// an answer the paste gives up and says so; a paste while it waits asks nothing more,
// and one after it gave up, while the owner still has not answered, is told so at once.
// The owner's late answer goes nowhere; the next paste takes the selection again.
TEST_F(command_line_paste, a_paste_from_an_owner_that_hangs_waits_beside_the_loop_and_gives_up) {
  served_selection primary("primary", "abc");
  ASSERT_TRUE(primary.serving());
  primary.pause();
  line->Clear();
  line->take_told();
  int fires = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { ++fires; });
  timer.Start(50);
  const auto asked = std::chrono::steady_clock::now();
  line->manual_clipboard_paste();
  const auto returned = std::chrono::steady_clock::now() - asked;
  // Before, the paste held the loop until the toolkit gave up on the owner: a minute.
  EXPECT_LT(returned, std::chrono::seconds(1));
  pump_a_while();
  line->manual_clipboard_paste();
  EXPECT_TRUE(run_until([&] { return line->told_count() > 0; }));
  const auto given_up = std::chrono::steady_clock::now() - asked;
  timer.Stop();
  EXPECT_GE(given_up, std::chrono::milliseconds(4500));
  EXPECT_LT(given_up, std::chrono::seconds(30));
  // The loop ran all the while: the timer fired about every 50 ms.
  EXPECT_GT(fires, 30);
  EXPECT_EQ(line->take_told(), "unanswered");
  line->manual_clipboard_paste();
  pump_a_while();
  EXPECT_EQ(line->take_told(), "unanswered");
  // Awake, the owner answers the question it was asked; that answer goes nowhere.
  primary.resume();
  pump_until([] { return false; }, 100);
  EXPECT_EQ(value(), "");
  pasted([&] { line->manual_clipboard_paste(); });
  EXPECT_EQ(value(), "abc");
  EXPECT_EQ(line->take_told(), "");
  printf("The paste returned after %lld ms and gave up after %lld ms; the loop ran %d times meanwhile\n",
         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(returned).count()),
         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(given_up).count()), fires);
}

// The program holding the primary selection hangs, and a paste asks it. Then another
// window takes the selection: another program, or this program itself, as its main
// display does when the player selects a text there. The next paste asks that window and
// puts its text in at once, although the silent owner has still not answered: only a
// paste while the silent owner still holds the selection is told at once that it did
// not answer. The silent owner's late answer is never pasted, even when it comes while
// the next paste's owner has yet to answer. The paste of the silent owner is told that
// nothing came when it gives up before the next paste, and is given up on without a
// word when the next paste came first: the text went in, and a word then would seem to
// say that it did not.
TEST_F(command_line_paste, a_paste_asks_the_window_that_holds_the_selection_now_whatever_an_earlier_owner_owes) {
  struct next_owner {
    const char *name;
    // Another program takes the selection (else this program does).
    bool another_program;
    // The other program answers only once the silent owner's late answer has come.
    bool answers_after_the_silent_one;
    // The paste of the silent owner is given up on before the next paste (else the next
    // paste comes while it is still out).
    bool given_up_first;
  };
  const next_owner owners[] = {
      {"another program", true, false, true},
      {"this program, as its main display copies a selection", false, false, true},
      {"another program, which answers after the silent owner's late answer", true, true, true},
      {"another program, while the silent owner's paste is still out", true, false, false},
      {"this program, while the silent owner's paste is still out", false, false, false},
  };
  const std::string fresh = "fresh text";
  for (const next_owner &row : owners) {
    SCOPED_TRACE(row.name);
    line->Clear();
    line->take_told();
    // Ready once it hands its own text over: this program, which may hold the selection
    // from the row before, offers text too.
    served_selection silent("primary", "abc", [] { return primary_selection() == "abc"; });
    ASSERT_TRUE(silent.serving());
    silent.pause();
    const auto silent_asked = std::chrono::steady_clock::now();
    line->manual_clipboard_paste();
    if (row.given_up_first) {
      ASSERT_TRUE(run_until([&] { return line->told_count() > 0; }));
      EXPECT_EQ(line->take_told(), "unanswered");
    } else {
      pump_a_while();
    }

    std::unique_ptr<served_selection> next;
    if (row.another_program) {
      // Ready once it holds the selection: a question to the selection before that would
      // reach the silent owner and wait for it.
      const unsigned long silent_window = primary_owner_window();
      next = std::make_unique<served_selection>("primary", fresh, [&] {
        const unsigned long owner = primary_owner_window();
        return owner != None && owner != silent_window;
      });
      ASSERT_TRUE(next->serving());
      if (row.answers_after_the_silent_one) next->pause();
    } else {
      set_clipboard_data(wxString(fresh));
    }
    const auto asked = std::chrono::steady_clock::now();
    if (!row.given_up_first) {
      ASSERT_LT(asked - silent_asked, std::chrono::microseconds(selection_answer_limit_us))
          << "the next owner was not ready before the silent owner's time ran out";
    }
    line->manual_clipboard_paste();
    if (row.answers_after_the_silent_one) {
      // The silent owner wakes and answers the question it was asked long ago; its
      // text goes nowhere.
      pump_a_while();
      EXPECT_EQ(line->take_told(), "");
      silent.resume();
      EXPECT_TRUE(silent.ends());
      pump_a_while();
      EXPECT_EQ(value(), "");
      next->resume();
    }
    run_until([&] { return value() != "" || line->told_count() > 0; });
    const auto taken = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(value(), fresh);
    EXPECT_EQ(line->take_told(), "");
    if (!row.given_up_first) {
      // Past the time the silent owner had, the paste given up on says nothing.
      run_until([&] {
        return std::chrono::steady_clock::now() - silent_asked >
               std::chrono::microseconds(selection_answer_limit_us) + std::chrono::seconds(2);
      });
      pump_a_while();
      EXPECT_EQ(value(), fresh);
      EXPECT_EQ(line->take_told(), "");
    }
    if (!row.answers_after_the_silent_one) {
      // Long before the toolkit would stop waiting for the silent owner.
      EXPECT_LT(taken, std::chrono::microseconds(selection_answer_limit_us));
      silent.resume();
      EXPECT_TRUE(silent.ends());
    }
    // Every answer has come, the late one too, and none went in twice.
    EXPECT_TRUE(pump_until([] { return !selection_text_request_out(); }));
    pump_a_while();
    EXPECT_EQ(value(), fresh);
    EXPECT_EQ(line->take_told(), "");
    printf("%s: the paste put the text in %lld ms after it asked\n", row.name,
           static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(taken).count()));
  }
}

// Two programs hang in turn while they hold the selection. Each is asked once and given
// up on after its own silence; a paste is told at once only while the one it gave up on
// holds the selection, and this program's own selection is pasted at once meanwhile.
TEST_F(command_line_paste, each_silent_owner_is_given_up_on_by_itself) {
  served_selection first("primary", "abc");
  ASSERT_TRUE(first.serving());
  first.pause();
  line->Clear();
  line->take_told();
  line->manual_clipboard_paste();
  ASSERT_TRUE(run_until([&] { return line->told_count() > 0; }));
  EXPECT_EQ(line->take_told(), "unanswered");
  served_selection second("primary", "def");
  ASSERT_TRUE(second.serving());
  second.pause();
  const auto asked = std::chrono::steady_clock::now();
  line->manual_clipboard_paste();
  // Asked, the second owner has its own time to answer.
  pump_a_while();
  EXPECT_EQ(line->take_told(), "");
  ASSERT_TRUE(run_until([&] { return line->told_count() > 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(4500));
  EXPECT_EQ(line->take_told(), "unanswered");
  line->manual_clipboard_paste();
  pump_a_while();
  EXPECT_EQ(line->take_told(), "unanswered");
  set_clipboard_data("ghi");
  line->manual_clipboard_paste();
  EXPECT_EQ(value(), "ghi");
  EXPECT_EQ(line->take_told(), "");
  // Awake, both answer what they were asked; neither answer goes in.
  first.resume();
  second.resume();
  EXPECT_TRUE(first.ends());
  EXPECT_TRUE(second.ends());
  EXPECT_TRUE(pump_until([] { return !selection_text_request_out(); }));
  pump_a_while();
  EXPECT_EQ(value(), "ghi");
  EXPECT_EQ(line->take_told(), "");
}

}  // namespace
