// The scroll-back store without a display: adding text, the three wrap rules, re-wrap,
// clearing and the line table, with glyph widths given as plain tables.

#include "widgets/text_store.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr krel_rgb white{255, 255, 255};
constexpr krel_rgb red{255, 0, 0};
constexpr krel_rgb green{0, 255, 0};

// Every printable byte 7 pixels wide, nothing else drawn: a teletype font.
std::vector<int32_t> teletype_widths() {
  std::vector<int32_t> widths(256, 0);
  for (int b = 32; b < 127; ++b) widths[b] = 7;
  return widths;
}

// Widths from 2 to 12 pixels by byte value: a proportional font.
std::vector<int32_t> proportional_widths() {
  std::vector<int32_t> widths(256, 0);
  for (int b = 32; b < 256; ++b) widths[b] = 2 + (b * 7) % 11;
  return widths;
}

struct store_fixture {
  krel_text_store store;
  explicit store_fixture(int wrap_width, const std::vector<int32_t> &widths = teletype_widths()) {
    store.set_metrics(widths.data(), 12);
    store.set_wrap_width(wrap_width);
  }
};

// A line's pieces (one per run it touches) as text and colour.
std::vector<std::pair<std::string, krel_rgb>> line_pieces(const krel_text_store &store, int32_t index) {
  std::vector<std::pair<std::string, krel_rgb>> out;
  krel_text_store::for_each_piece(store.line(index), [&](const krel_text_piece &piece) {
    out.emplace_back(std::string(piece.text, static_cast<size_t>(piece.length)), piece.colour);
  });
  return out;
}

std::string line_text(const krel_text_store &store, int32_t index) {
  if (!store.line(index)) return "<none>";
  std::string text;
  for (const auto &piece : line_pieces(store, index)) text += piece.first;
  return text;
}

// Each display line's text, with "|" marking a line that a newline ended.
std::vector<std::string> display_lines(const krel_text_store &store) {
  std::vector<std::string> out;
  for (int32_t i = 0; i <= store.last_line; ++i) {
    const krel_textctrl_render_line *line = store.line(i);
    out.push_back(line_text(store, i) + (line && line->ends_with_newline ? "|" : ""));
  }
  return out;
}

std::vector<std::string> source_runs(const krel_text_store &store) {
  std::vector<std::string> out;
  store.for_each_source_run(
      [&](const krel_text_piece &run, int32_t) { out.emplace_back(run.text, static_cast<size_t>(run.length)); });
  return out;
}

// Checks the line records against their text: lengths, cached widths, no empty piece.
void expect_consistent(const krel_text_store &store) {
  for (int32_t i = 0; i <= store.last_line; ++i) {
    const krel_textctrl_render_line *line = store.line(i);
    ASSERT_NE(line, nullptr) << "line " << i;
    std::string text;
    for (const auto &piece : line_pieces(store, i)) {
      EXPECT_FALSE(piece.first.empty()) << "empty piece on line " << i;
      text += piece.first;
    }
    EXPECT_EQ(line->length, static_cast<int32_t>(text.size())) << "line " << i;
    EXPECT_EQ(line->width, store.text_width(text.c_str())) << "line " << i;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "line " << i;
  }
}

TEST(TextStoreAdding, LineEndsTabsAndFirstText) {
  struct step_case {
    const char *name;
    std::vector<const char *> calls;
    std::vector<std::string> lines;
  };
  const std::vector<step_case> cases = {
      {"leading newlines of the first text are dropped", {"\n\nhello\n"}, {"hello|", ""}},
      {"a newline closes the line being filled", {"\n\nhello\n", "\n"}, {"hello|", "|", ""}},
      {"an empty first text ends the stripping", {"", "\nx"}, {"|", "x"}},
      {"only the first text is stripped", {"a", "\n\nb"}, {"a|", "|", "b"}},
      {"tab after two characters", {"ab\tc"}, {"ab      c"}},
      {"tab at column 8", {"12345678\tx"}, {"12345678        x"}},
      {"column restarts after a newline", {"abc\nd\te"}, {"abc|", "d       e"}},
      {"column restarts after a carriage return", {"abc\rd\te"}, {"abc\rd       e"}},
      {"column carries over between calls", {"abc", "\tz"}, {"abc     z"}},
      {"carriage return and newline", {"a\r\nb"}, {"a\r|", "b"}},
      {"carriage return and newline split across calls", {"a\r", "\nb"}, {"a\r|", "b"}},
      {"newline only", {"x", "\n"}, {"x|", ""}},
  };
  for (const step_case &c : cases) {
    SCOPED_TRACE(c.name);
    store_fixture f(0);
    for (const char *text : c.calls) f.store.add_text(text);
    EXPECT_EQ(display_lines(f.store), c.lines);
    expect_consistent(f.store);
  }
}

TEST(TextStoreAdding, SourceRunsEndAtEachLineEnd) {
  store_fixture f(0);
  f.store.add_text("a\r\nbc\nd");
  f.store.add_text("e\n");
  EXPECT_EQ(source_runs(f.store), (std::vector<std::string>{"a\r", "\n", "bc\n", "d", "e\n"}));
  EXPECT_EQ(f.store.source_line_count(), 4);
  EXPECT_EQ(f.store.source_line_number, 4);
  f.store.add_text(nullptr);
  EXPECT_EQ(f.store.source_line_number, 4);
}

TEST(TextStoreAdding, RunsTakeTheTextColourOfTheirCall) {
  store_fixture f(0);
  f.store.text_colour = red;
  f.store.add_text("ab");
  f.store.text_colour = green;
  f.store.add_text("cd\nef");
  using pieces = std::vector<std::pair<std::string, krel_rgb>>;
  EXPECT_EQ(line_pieces(f.store, 0), (pieces{{"ab", red}, {"cd", green}}));
  EXPECT_EQ(line_pieces(f.store, 1), (pieces{{"ef", green}}));
}

// A line longer than the staging buffer used to keep only its first 5999 bytes.
TEST(TextStoreAdding, LongRunsWithoutLineEndKeepEveryByte) {
  for (int length : {5998, 5999, 6000, 12000, 20001}) {
    SCOPED_TRACE(length);
    store_fixture f(0);
    f.store.set_word_wrap(0);
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    f.store.add_text((text + "\nnext").c_str());
    EXPECT_EQ(line_text(f.store, 0), text);
    EXPECT_EQ(line_text(f.store, 1), "next");
    std::string joined;
    for (const std::string &run : source_runs(f.store)) joined += run;
    EXPECT_EQ(joined, text + "\nnext");
    for (const std::string &run : source_runs(f.store)) EXPECT_LE(run.size(), 5999u);
    expect_consistent(f.store);
  }
  // A tab that straddles the buffer's end keeps all of its spaces.
  store_fixture f(0);
  f.store.set_word_wrap(0);
  std::string text(5995, 'x');
  f.store.add_text((text + "\ty").c_str());
  EXPECT_EQ(line_text(f.store, 0), text + std::string(5, ' ') + "y");
}

TEST(TextStoreWrapping, ThreeRules) {
  struct wrap_case {
    const char *name;
    int wrap_width;
    std::vector<std::pair<krel_rgb, const char *>> calls;
    std::vector<std::string> lines;
  };
  // 7 pixels a character: with 70 the tenth character reaches the width.
  const std::vector<wrap_case> cases = {
      {"break after the last blank", 70, {{white, "one two three"}}, {"one two ", "three"}},
      {"the character reaching the width is no break candidate", 70, {{white, "abcdefghi jk"}}, {"abcdefghi", " jk"}},
      {"long word breaks before the character reaching the width",
       70,
       {{white, "abcdefghijklmno"}},
       {"abcdefghi", "jklmno"}},
      {"long word over several lines",
       70,
       {{white, "abcdefghijklmnopqrstuvwxyz0123"}},
       {"abcdefghi", "jklmnopqr", "stuvwxyz0", "123"}},
      {"a character at least as wide as the line stands alone", 5, {{white, "ab cd"}}, {"a", "b", " ", "c", "d"}},
      {"a blank after a lone wide character", 7, {{white, "a b"}}, {"a", " ", "b"}},
      {"break at the end of the chunk before", 70, {{white, "abcdefghi"}, {red, "jklm"}}, {"abcdefghi", "jklm"}},
      {"blank in an earlier chunk", 70, {{white, "one "}, {red, "twothreefour"}}, {"one ", "twothreef", "our"}},
      {"newline before the width is reached", 70, {{white, "abc\nabcdefghijk"}}, {"abc|", "abcdefghi", "jk"}},
      {"text exactly below the width", 70, {{white, "abcdefghi"}}, {"abcdefghi"}},
  };
  for (const wrap_case &c : cases) {
    SCOPED_TRACE(c.name);
    store_fixture f(c.wrap_width);
    for (const auto &[colour, text] : c.calls) {
      f.store.text_colour = colour;
      f.store.add_text(text);
    }
    EXPECT_EQ(display_lines(f.store), c.lines);
    expect_consistent(f.store);
  }
}

TEST(TextStoreWrapping, SplitRunsKeepTheirColours) {
  store_fixture f(70);
  f.store.text_colour = red;
  f.store.add_text("abcd ef");
  f.store.text_colour = green;
  f.store.add_text("ghijkl");
  ASSERT_EQ(display_lines(f.store), (std::vector<std::string>{"abcd ", "efghijkl"}));
  using pieces = std::vector<std::pair<std::string, krel_rgb>>;
  EXPECT_EQ(line_pieces(f.store, 1), (pieces{{"ef", red}, {"ghijkl", green}}));
  EXPECT_EQ(f.store.line(0)->ends_with_newline, 0);
}

TEST(TextStoreWrapping, WrappingOffAndOnAgainGivesTheFirstLayout) {
  store_fixture f(70);
  f.store.add_text("the quick brown fox\njumps over the lazy dog and on");
  std::vector<std::string> first = display_lines(f.store);
  f.store.set_word_wrap(0);
  f.store.rewrap();
  EXPECT_EQ(display_lines(f.store),
            (std::vector<std::string>{"the quick brown fox|", "jumps over the lazy dog and on"}));
  f.store.set_word_wrap(1);
  f.store.rewrap();
  EXPECT_EQ(display_lines(f.store), first);
  // Text added after a re-wrap continues the same source line.
  f.store.add_text(" more");
  EXPECT_EQ(f.store.source_line_count(), 2);
  EXPECT_EQ(line_text(f.store, f.store.last_line - 1), "and on ");
  EXPECT_EQ(line_text(f.store, f.store.last_line), "more");
}

TEST(TextStoreLines, BottomLineFollowsUnlessLockedOrAnchored) {
  struct follow_case {
    int locked;
    int anchored;
    int32_t bottom;
  };
  for (const follow_case &c : std::vector<follow_case>{{0, 0, 3}, {1, 0, 0}, {0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.locked << c.anchored);
    store_fixture f(70);
    f.store.scroll_locked = c.locked;
    f.store.top_anchored = c.anchored;
    f.store.add_text("a\nb\nabcdefghijkl");
    EXPECT_EQ(f.store.last_line, 3);
    EXPECT_EQ(f.store.bottom_line, c.bottom);
  }
}

// Pages of the range [at, at + bytes) the process holds now.
size_t resident_pages(const void *at, size_t bytes) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const uintptr_t start = (uintptr_t)at & ~(uintptr_t)(page - 1);
  const size_t pages = ((uintptr_t)at + bytes - start + page - 1) / page;
  std::vector<unsigned char> held(pages);
  if (mincore((void *)start, pages * page, held.data()) != 0) return SIZE_MAX;
  size_t count = 0;
  for (unsigned char h : held) count += h & 1;
  return count;
}

// A long scroll-back's memory follows its lines: an array of lines holds the pages its
// lines fill, not a whole huge page from its first line on (which made a 64 MiB
// session's peak 2.06 bytes a byte of text where the lines need 1.92).
TEST(TextStoreLines, ALineArrayHoldsThePagesItsLinesFill) {
  store_fixture f(0);
  std::string text;
  for (int i = 0; i < 65537; ++i) text += "x\n";
  f.store.add_text(text.c_str());
  ASSERT_EQ(f.store.last_line, 65537);
  const krel_textctrl_render_line *second = f.store.line(65536);
  EXPECT_LE(resident_pages(second, krel_text_store::line_array_bytes), 2u);
}

TEST(TextStoreLines, TableGrowsPastItsFirstStep) {
  store_fixture f(0);
  std::string text;
  for (int i = 0; i < 65537; ++i) text += std::to_string(i) + "\n";
  f.store.add_text(text.c_str());
  EXPECT_EQ(f.store.last_line, 65537);
  EXPECT_EQ(f.store.line_capacity, 131072);
  for (int32_t i : {0, 1, 65534, 65535, 65536}) EXPECT_EQ(line_text(f.store, i), std::to_string(i)) << i;
  EXPECT_EQ(line_text(f.store, 65537), "");
  EXPECT_EQ(f.store.bottom_line, 65537);
  EXPECT_EQ(f.store.line_memory(), 2 * static_cast<int64_t>(krel_text_store::line_array_mapping));
  // Clearing gives every line array but the first back; the same text fills the same
  // lines again.
  f.store.clear();
  EXPECT_EQ(f.store.line_capacity, 65536);
  EXPECT_EQ(f.store.line_memory(), static_cast<int64_t>(krel_text_store::line_array_mapping));
  EXPECT_EQ(line_text(f.store, 1), "");
  f.store.add_text(text.c_str());
  EXPECT_EQ(line_text(f.store, 65536), "65536");
  EXPECT_EQ(f.store.line_capacity, 131072);
}

TEST(TextStoreLines, ClearingWhileLocked) {
  store_fixture f(70);
  f.store.scroll_locked = 1;
  f.store.add_text("one\ntwo\nthree");
  f.store.clear();
  EXPECT_EQ(f.store.scroll_locked, 1);
  EXPECT_EQ(f.store.last_line, 0);
  EXPECT_EQ(f.store.bottom_line, 0);
  EXPECT_EQ(f.store.source_line_count(), 0);
  EXPECT_EQ(display_lines(f.store), std::vector<std::string>{""});
  f.store.add_text("\n\nagain\n");
  EXPECT_EQ(display_lines(f.store), (std::vector<std::string>{"again|", ""}));
  EXPECT_EQ(f.store.bottom_line, 0);
  f.store.rewrap();
  EXPECT_EQ(display_lines(f.store), (std::vector<std::string>{"again|", ""}));
}

// A pop-up cleared at every diversion: a store of a few lines empties them in place, a
// store of many gives the pages back; either way every line after clearing is empty.
TEST(TextStoreLines, ClearingAFewLinesKeepsTheirPage) {
  struct clear_case {
    int lines;
    int64_t pages_returned;
  } cases[] = {{1, 0}, {3, 0}, {169, 0}, {170, 1}, {5000, 1}};
  for (const clear_case &c : cases) {
    SCOPED_TRACE(c.lines);
    store_fixture f(700);
    for (int round = 0; round < 1000; round++) {
      for (int i = 0; i < c.lines; i++) f.store.add_text("a line\n");
      f.store.clear();
    }
    EXPECT_EQ(f.store.line_pages_returned, 1000 * c.pages_returned);
    EXPECT_EQ(display_lines(f.store), std::vector<std::string>{""});
    for (int32_t i = 0; i <= c.lines; i++) ASSERT_EQ(f.store.line(i)->run, nullptr) << i;
    f.store.add_text("one\ntwo");
    EXPECT_EQ(display_lines(f.store), (std::vector<std::string>{"one|", "two"}));
  }
}

// The run text fills many blocks: lines that span a block end read on in the next
// block, whether they were laid out as the text came or re-wrapped later, and clearing
// starts the blocks afresh.
TEST(TextStoreLines, LinesSpanTheEndsOfRunBlocks) {
  struct span_case {
    const char *name;
    int run_length;
    int runs;
    const char *after_each;
  };
  const std::vector<span_case> cases = {
      {"one line of full staging runs over several blocks", 5999, 500, ""},
      {"odd-length runs, a newline every third", 1001, 3000, nullptr},
      {"short runs, each line one run", 37, 70000, "\n"},
  };
  const krel_rgb colours[] = {white, red, green};
  for (const span_case &c : cases) {
    SCOPED_TRACE(c.name);
    store_fixture f(0);
    f.store.set_word_wrap(0);
    std::string expected;
    for (int r = 0; r < c.runs; ++r) {
      std::string run;
      for (int i = 0; i < c.run_length; ++i) run += static_cast<char>('a' + (r + i) % 26);
      if (c.after_each)
        run += c.after_each;
      else if (r % 3 == 2)
        run += '\n';
      f.store.text_colour = colours[r % 3];
      f.store.add_text(run.c_str());
      expected += run;
    }
    ASSERT_GT(f.store.block_memory(),
              static_cast<int64_t>(krel_text_journal::first_block_bytes + krel_text_journal::block_bytes));
    auto shown = [&f] {
      std::string text;
      for (int32_t i = 0; i <= f.store.last_line; ++i)
        text += line_text(f.store, i) + (f.store.line(i)->ends_with_newline ? "\n" : "");
      return text;
    };
    EXPECT_EQ(shown(), expected);
    std::string sources;
    for (const std::string &run : source_runs(f.store)) sources += run;
    EXPECT_EQ(sources, expected);
    // Each piece keeps the colour of the call that added it.
    int32_t runs_seen = 0;
    f.store.for_each_source_run([&](const krel_text_piece &run, int32_t) {
      EXPECT_EQ(run.colour, colours[runs_seen % 3]);
      ++runs_seen;
    });
    f.store.set_word_wrap(1);
    f.store.set_wrap_width(7 * 61);
    f.store.rewrap();
    // Wrapped lines join back without newlines: the same text, on more lines.
    EXPECT_EQ(shown(), expected);
    EXPECT_GT(f.store.last_line, static_cast<int32_t>(expected.size() / 61 / 2));
    expect_consistent(f.store);
    f.store.clear();
    EXPECT_EQ(f.store.block_memory(), 0);
    f.store.add_text("fresh\n");
    EXPECT_EQ(display_lines(f.store), (std::vector<std::string>{"fresh|", ""}));
  }
}

// Carriage returns have no width, so a flood of them never wraps: each one is a run
// of the same line, and appending must not walk the line every time.
TEST(TextStoreLines, FloodOfCarriageReturnsStaysLinear) {
  store_fixture f(70);
  std::string text(300000, '\r');
  f.store.add_text(text.c_str());
  EXPECT_EQ(f.store.last_line, 0);
  EXPECT_EQ(f.store.line_width(0), 0);
  f.store.add_text("abcdefghijk");
  EXPECT_EQ(f.store.last_line, 1);
  EXPECT_EQ(line_text(f.store, 1), "jk");
}

// A line of many short runs, as colour codes make of chat text, costs work in
// proportion to its bytes however narrow the view: appending a run never walks the
// line again, whether the width holds one character or eighty.
TEST(TextStoreLines, ManyRunsOnOneLineStayLinear) {
  struct narrow_case {
    const char *name;
    int wrap_width;
    int32_t last_line;
    int32_t last_length;
  };
  constexpr int runs = 20000;
  const std::vector<narrow_case> cases = {
      {"one character wide", 7, 3 * runs - 1, 1},
      {"one character and a bit", 10, 3 * runs - 1, 1},
      {"eighty characters", 7 * 80, 3 * runs / 79, 3 * runs % 79},
  };
  const krel_rgb colours[] = {white, red, green};
  for (const narrow_case &c : cases) {
    SCOPED_TRACE(c.name);
    store_fixture f(c.wrap_width);
    for (int r = 0; r < runs; ++r) {
      f.store.text_colour = colours[r % 3];
      f.store.add_text("xyz");
    }
    EXPECT_LE(f.store.layout_work, 3 * runs);
    EXPECT_EQ(f.store.last_line, c.last_line);
    EXPECT_EQ(f.store.line(f.store.last_line)->length, c.last_length);
    f.store.rewrap();
    EXPECT_LE(f.store.layout_work, 2 * 3 * runs);
    EXPECT_EQ(f.store.last_line, c.last_line);
    expect_consistent(f.store);
  }
}

// Re-wrapping at a width gives exactly the lines a fresh store laid out at that width,
// and every line obeys the wrap rule, for generated texts and many widths.
TEST(TextStoreProperty, RewrapEqualsFreshLayout) {
  std::mt19937 random(20240601);
  const char *words[] = {"a",        "to", "the", "sword", "dragon", "Vellmora", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                         "\t",       "\r", "\n",  "\n",    "  ",     "\r\n",     "~!@#$%^&*()",
                         "\xe9t\xe9"};
  const krel_rgb colours[] = {white, red, green};
  for (int round = 0; round < 40; ++round) {
    std::vector<int32_t> widths = round % 2 ? proportional_widths() : teletype_widths();
    // One text as a list of (colour, piece) calls.
    std::vector<std::pair<krel_rgb, std::string>> calls;
    int pieces = 1 + static_cast<int>(random() % 60);
    for (int p = 0; p < pieces; ++p) {
      std::string piece;
      int count = 1 + static_cast<int>(random() % 12);
      for (int w = 0; w < count; ++w) {
        piece += words[random() % std::size(words)];
        if (random() % 3) piece += ' ';
      }
      calls.emplace_back(colours[random() % 3], piece);
    }
    int first_width = 1 + static_cast<int>(random() % 300);
    krel_text_store rewrapped;
    rewrapped.set_metrics(widths.data(), 10);
    rewrapped.set_wrap_width(first_width);
    for (const auto &[colour, piece] : calls) {
      rewrapped.text_colour = colour;
      rewrapped.add_text(piece.c_str());
    }
    for (int width : {1, 5, 7, 13, 40, 71, 80, 150, 333, 1000, first_width}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " width " << width << " from " << first_width);
      rewrapped.set_wrap_width(width);
      rewrapped.rewrap();
      krel_text_store fresh;
      fresh.set_metrics(widths.data(), 10);
      fresh.set_wrap_width(width);
      for (const auto &[colour, piece] : calls) {
        fresh.text_colour = colour;
        fresh.add_text(piece.c_str());
      }
      ASSERT_EQ(rewrapped.last_line, fresh.last_line);
      ASSERT_EQ(rewrapped.bottom_line, fresh.bottom_line);
      for (int32_t i = 0; i <= fresh.last_line; ++i) {
        const krel_textctrl_render_line *a = rewrapped.line(i);
        const krel_textctrl_render_line *b = fresh.line(i);
        ASSERT_EQ(a->ends_with_newline, b->ends_with_newline) << "line " << i;
        ASSERT_EQ(line_pieces(rewrapped, i), line_pieces(fresh, i)) << "line " << i;
        ASSERT_EQ(a->width, b->width) << "line " << i;
        // The wrap rule: a line reaches the width only when it holds one character.
        if (b->width >= width) {
          EXPECT_EQ(b->length, 1) << "line " << i << " '" << line_text(fresh, i) << "'";
        }
      }
      expect_consistent(fresh);
      // No text is lost or changed: the lines joined (newlines where lines ended with
      // one) give the text added, tabs expanded and leading newlines dropped.
      std::string shown;
      for (int32_t i = 0; i <= fresh.last_line; ++i)
        shown += line_text(fresh, i) + (fresh.line(i)->ends_with_newline ? "\n" : "");
      std::string sources;
      for (const std::string &run : source_runs(fresh)) sources += run;
      ASSERT_EQ(shown, sources);
    }
  }
}

}  // namespace
