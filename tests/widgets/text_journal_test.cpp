// A display's text kept once: the render list and the scroll-back store share one
// journal. What they hold per byte of game text received, that clearing gives every
// block back (also when the log or the view is cleared alone), and that sharing changes
// nothing either reader sees: the logs and the store's lines are those of a display
// whose list keeps its own text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "tests/widgets/recording_ansi_host.h"
#include "widgets/ansi_display_core.h"
#include "widgets/game_log_writer.h"
#include "widgets/text_journal.h"
#include "widgets/text_store.h"

namespace {

// Game text as the server sends it: 80-column lines of five 16-column pieces, each
// after a colour code, CR LF line ends.
std::string game_text(size_t bytes) {
  const char *words = "the quick brown fox jumps over a lazy dog while gulls wheel over the masts ";
  std::string all;
  size_t at = 0;
  for (unsigned line = 0; all.size() < bytes; line++) {
    for (unsigned piece = 0; piece < 5; piece++) {
      unsigned n = line * 5 + piece;
      all += "\x1b[" + std::to_string(n % 7 == 0 ? (n % 2) * 22 : 31 + n % 7) + "m";
      for (int k = 0; k < 16; k++, at++) all += words[at % strlen(words)];
    }
    all += "\r\n";
  }
  return all;
}

void set_up(krel_text_store &store) {
  int32_t widths[256];
  for (int i = 0; i < 256; i++) widths[i] = i >= 32 && i < 127 ? 7 : 0;
  store.set_metrics(widths, 12);
  store.set_wrap_width(7 * 140);
}

// A display core on a recording view that feeds a store, the list sharing the store's
// journal or keeping its own.
struct display {
  explicit display(bool share) : share(share) {
    set_up(store);
    host.share_journal = share;
    core = std::make_unique<krel_ansi_display_core>(host);
    core->reset_colors();
  }
  // Bytes the text costs: the journal runs written (the list's too when it keeps its
  // own) and the display-line records in use.
  size_t held() const {
    size_t lines = (size_t)(store.last_line + 1) * sizeof(krel_textctrl_render_line);
    return store.journal.written_bytes() + lines + (share ? 0 : core->render_list().written_bytes());
  }
  std::string log(bool html) {
    std::string path = scratch.file(html ? "log.html" : "log.txt");
    EXPECT_EQ(html ? core->save_html(path.c_str(), default_palette()) : core->save_text(path.c_str()), 1);
    std::string text = scratch.read_file(html ? "log.html" : "log.txt");
    // The saved page's title holds the time it was saved, to the second: two displays
    // saved either side of a second's turn must still compare equal.
    const size_t title = text.find("<title>");
    const size_t title_end = text.find("</title>");
    if (title != std::string::npos && title_end != std::string::npos && title < title_end)
      text.erase(title, title_end - title);
    return text;
  }
  // The store's display lines with their colours (where runs are cut does not show).
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i <= store.last_line; i++) {
      std::string text;
      uint32_t colour = 0xffffffffu;
      krel_text_store::for_each_piece(store.line(i), [&](const krel_text_piece &piece) {
        if (packed(piece.colour) != colour) text += "{" + std::to_string(colour = packed(piece.colour)) + "}";
        text += std::string(piece.text, (size_t)piece.length);
      });
      out.push_back(text + (store.line(i)->ends_with_newline ? "|" : ""));
    }
    return out;
  }

  bool share;
  scratch_directory scratch;
  krel_text_store store;
  recording_ansi_host host{default_palette(), 30, &store};
  std::unique_ptr<krel_ansi_display_core> core;
};

TEST(text_journal, a_display_holds_game_text_at_most_twice_over) {
  const std::string text = game_text(1 << 20);
  display shared(true), own(false);
  for (display *d : {&shared, &own})
    for (size_t at = 0; at < text.size(); at += 4096)
      d->core->display_ansi_text(text.data() + at, (int)std::min<size_t>(4096, text.size() - at));
  ASSERT_EQ(shared.store.last_line, own.store.last_line);
  const double shared_per_byte = (double)shared.held() / (double)text.size();
  const double own_per_byte = (double)own.held() / (double)text.size();
  // Each byte of text is in the journal once: 82 bytes of a line's 107 received, six
  // 8-byte run headers and a 24-byte line record.
  EXPECT_LE(shared_per_byte, 1.5);
  EXPECT_GT(own_per_byte, shared_per_byte + 0.6);
  // What is mapped for the text stays within a block of what is written.
  EXPECT_LE(shared.store.block_memory(),
            (int64_t)(shared.store.journal.written_bytes() + krel_text_journal::block_bytes));
}

TEST(text_journal, clearing_the_display_gives_every_block_back) {
  display d(true);
  const std::string text = game_text(3 << 20);
  d.core->display_ansi_text(text.data(), (int)text.size());
  d.core->display_text(std::string(70000, '\n').c_str());
  ASSERT_GT(d.store.block_memory(), (int64_t)(2 * krel_text_journal::block_bytes));
  ASSERT_GT(d.store.line_memory(), (int64_t)krel_text_store::line_array_mapping);
  d.core->clear();
  EXPECT_EQ(d.store.block_memory(), 0);
  EXPECT_EQ(d.store.journal.written_bytes(), 0u);
  EXPECT_EQ(d.store.line_memory(), (int64_t)krel_text_store::line_array_mapping);
  EXPECT_EQ(d.log(false), "");
  d.core->display_ansi_text("\x1b[31mafter\r\n");
  EXPECT_EQ(d.log(false), "after\n");
  EXPECT_EQ(d.store.block_memory(), (int64_t)krel_text_journal::first_block_bytes);
}

// A pop-up's diversion: the list is cleared while the view still shows the old text;
// the old blocks go only when the view is cleared too, on resume.
TEST(text_journal, a_reader_cleared_alone_keeps_what_the_other_still_reads) {
  display d(true);
  const std::string old_text = game_text(3 << 20);
  d.core->display_ansi_text(old_text.data(), (int)old_text.size());
  const int32_t old_lines = d.store.last_line;
  d.core->suspend_updates();
  d.core->clear();
  d.core->display_ansi_text("\x1b[33mdiverted\r\n");
  EXPECT_EQ(d.store.last_line, old_lines);
  EXPECT_GT(d.store.block_memory(), (int64_t)(2 * krel_text_journal::block_bytes));
  EXPECT_EQ(d.log(false), "diverted\n");
  d.core->resume_updates();
  EXPECT_EQ(d.lines(), (std::vector<std::string>{"{11175936}diverted|", ""}));
  // Only the block holding the diverted text and its replay is left.
  EXPECT_LE(d.store.block_memory(), (int64_t)krel_text_journal::block_bytes);
  EXPECT_EQ(d.log(false), "diverted\n");
  // The view cleared alone: the log still has everything.
  d.host.clear_text();
  EXPECT_EQ(d.log(false), "diverted\n");
  d.core->clear();
  EXPECT_EQ(d.store.block_memory(), 0);
}

// A suspended display keeps the journal's end as where its replay starts. Once both
// readers are cleared the blocks go back to the system, and a new block may be mapped
// where an old one was: the kept position must then read the journal from its new
// start, neither the freed block nor a stranger's offset in the new one.
TEST(text_journal, a_position_from_before_the_journal_was_emptied_reads_from_its_new_start) {
  const uint8_t both = krel_text_run::in_view | krel_text_run::in_log;
  for (const std::string &old_text : {std::string("old"), std::string(40000, 'o')}) {
    SCOPED_TRACE(old_text.size());
    krel_text_journal journal;
    journal.set_readers(true, true);
    journal.append(old_text.data(), (int32_t)old_text.size(), both, {1, 2, 3}, 0, 0);
    const krel_text_journal::position kept = journal.end();
    journal.clear_reader(krel_text_run::in_view);
    journal.clear_reader(krel_text_run::in_log);
    ASSERT_EQ(journal.mapped_bytes(), 0u);
    journal.append("new", 3, both, {4, 5, 6}, 0, 0);
    const krel_text_run *run = journal.first_from(kept, krel_text_run::in_log);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(std::string(run->text(), run->length), "new");
    EXPECT_EQ(journal.next(run, krel_text_run::in_log), nullptr);
  }
}

// A reader cleared when the newest block is full starts where the next run will go;
// that run opens a new block, and what stands at the start is the old block's end
// marker: the reader must follow it to the new block.
TEST(text_journal, a_reader_cleared_at_a_full_block_reads_on_in_the_next_block) {
  const uint8_t both = krel_text_run::in_view | krel_text_run::in_log;
  krel_text_journal journal;
  journal.set_readers(true, true);
  const std::string filler(krel_text_run::longest - 1, 'f');
  const size_t runs_per_block = krel_text_journal::first_block_bytes / (filler.size() + 16);
  for (size_t i = 0; i < runs_per_block; i++)
    journal.append(filler.data(), (int32_t)filler.size(), both, {1, 2, 3}, 0, 0);
  journal.clear_reader(krel_text_run::in_log);
  ASSERT_EQ(journal.mapped_bytes(), krel_text_journal::first_block_bytes);
  journal.append(filler.data(), (int32_t)filler.size(), both, {4, 5, 6}, 0, 0);
  ASSERT_GT(journal.mapped_bytes(), krel_text_journal::first_block_bytes);
  const krel_text_run *run = journal.first(krel_text_run::in_log);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run, journal.newest());
  EXPECT_EQ(run->b, 6);
}

// Where the view's text differs from the log's (leading newlines it drops, tabs it
// expands, text it does not show while suspended, colours set on the view alone), each
// keeps its own, and both read as without sharing.
TEST(text_journal, sharing_changes_nothing_either_reader_sees) {
  struct step {
    std::string ansi;
    int action;  // 0 text, 1 suspend, 2 resume, 3 clear, 4 colour on the view alone
  };
  const std::vector<std::vector<step>> scripts = {
      {{"\n\n\x1b[31mfirst\r\n", 0}, {"a\tb\t\tc\n", 0}, {"\x1b[1m\x1b[32mbright\x1b[0m plain\n", 0}},
      {{"before ", 0}, {"", 1}, {"\x1b[31mred\tx\n\x1b[7mreverse", 0}, {"", 2}, {" after\n", 0}},
      {{"old\n", 0}, {"", 1}, {"", 3}, {"\n\n\x1b[34mdiverted\n", 0}, {"", 2}, {"more\n", 0}},
      {{"\x1b[35mpurple ", 0}, {"", 4}, {"still purple in the log\r\n", 0}},
      {{std::string(7000, 'w'), 0}, {"\x1b[36m", 0}, {std::string(13000, 'c'), 0}},
  };
  for (size_t i = 0; i < scripts.size(); i++) {
    SCOPED_TRACE(i);
    display shared(true), own(false);
    for (display *d : {&shared, &own}) {
      for (const step &s : scripts[i]) {
        if (s.action == 0) d->core->display_ansi_text(s.ansi.c_str());
        if (s.action == 1) d->core->suspend_updates();
        if (s.action == 2) d->core->resume_updates();
        if (s.action == 3) d->core->clear();
        if (s.action == 4) d->store.text_colour = {1, 2, 3};
      }
    }
    EXPECT_EQ(shared.log(true), own.log(true));
    EXPECT_EQ(shared.log(false), own.log(false));
    EXPECT_EQ(shared.lines(), own.lines());
    shared.store.set_wrap_width(7 * 9);
    own.store.set_wrap_width(7 * 9);
    shared.store.rewrap();
    own.store.rewrap();
    EXPECT_EQ(shared.lines(), own.lines());
  }
}

}  // namespace
