#pragma once
// The render list of an ANSI display: every run of text it received, with the colour
// and attribute the run had, in arrival order. It is what a game log is written from
// (game_log_writer.h) and what a suspended view is filled from when it resumes. Text is
// gathered into the current run until it arrives in another colour or attribute (runs
// are compared by RGB value and attribute, not by colour code); a run holds at most
// render_run_capacity bytes, and longer text of one colour goes on in further runs of
// the same colour, so nothing is lost. The list grows until it is cleared. GUI thread
// only.
//
// The runs live in a text journal (text_journal.h): the view's own, when the display
// shares it, so that text both the view and the log hold is kept once; otherwise one
// of the list's own. Sharing works by offer: append hands the text to the journal, the
// display then adds the same text to its view, which writes it once for both when it
// can, and settle writes whatever the view did not take for the log alone.

#include <cstddef>
#include <cstdint>

#include "widgets/text_journal.h"

// One run as the readers of the list see it; text is NUL-terminated and valid during
// the visit only.
struct krel_render_list {
  const char *text;
  int32_t length;
  int32_t r, g, b;
  uint8_t attrs;
  uint8_t code;
};

constexpr int render_run_capacity = krel_text_journal::log_run_capacity;

class krel_render_runs {
 public:
  // shared: the view's journal to write into, or null for a journal of the list's own.
  explicit krel_render_runs(krel_text_journal *shared = nullptr);
  ~krel_render_runs() = default;
  krel_render_runs(const krel_render_runs &) = delete;
  krel_render_runs &operator=(const krel_render_runs &) = delete;

  // The state for text that comes next; while nothing is gathered the current run
  // takes it too.
  void set_colour(uint32_t rgb, int32_t code, int32_t attrs);
  // Adds text (null as "(null)") to the current run, closing the run first when the
  // state changed, and whenever the run is full. With a shared journal the text is
  // offered to the view until settle().
  void append(const char *text);
  // Writes offered text that the view did not take, for the log alone.
  void settle();
  // Closes the current run; an empty run is logged and not recorded.
  void flush();
  void flush_if_not_empty() {
    settle();
    if (journal->log.open) flush();
  }
  // Forgets every run and the gathered text; the colour state stays.
  void clear();

  // Where a replay of the runs recorded from now on starts.
  krel_text_journal::position mark() const { return journal->end(); }
  // Calls visit(const krel_render_list &) for each run, the current one included, in
  // order: from the start of the list, or from a mark.
  template <typename Visit>
  void for_each_run(Visit visit) const {
    visit_from(journal->first(krel_text_run::in_log), visit);
  }
  template <typename Visit>
  void for_each_run_from(krel_text_journal::position from, Visit visit) const {
    visit_from(journal->first_from(from, krel_text_run::in_log), visit);
  }

  // Runs begun since the last clear, the current one included.
  size_t count() const { return journal->log.runs; }
  bool gathering() const { return journal->log.open; }
  // Bytes the list's journal has mapped (shared with the view when the journal is).
  size_t mapped_bytes() const { return journal->mapped_bytes(); }
  size_t written_bytes() const { return journal->written_bytes(); }

 private:
  template <typename Visit>
  void visit_from(const krel_text_run *run, Visit visit) const {
    char text[render_run_capacity + 1];
    krel_render_list out{text, 0, 0, 0, 0, 0, 0};
    for (; run; run = journal->next(run, krel_text_run::in_log)) {
      if ((run->flags & krel_text_run::log_start) && out.length > 0) {
        text[out.length] = 0;
        visit(static_cast<const krel_render_list &>(out));
        out.length = 0;
      }
      if (out.length == 0) out = {text, 0, run->r, run->g, run->b, run->attrs, run->code};
      int32_t n = run->length < render_run_capacity - out.length ? run->length : render_run_capacity - out.length;
      for (int32_t i = 0; i < n; i++) text[out.length + i] = run->text()[i];
      out.length += n;
    }
    if (out.length > 0) {
      text[out.length] = 0;
      visit(static_cast<const krel_render_list &>(out));
    }
  }

  krel_text_journal own;
  krel_text_journal *journal;
  int32_t run_attrs = 0, run_code = 0, next_attrs = 0, next_code = 0;
  uint32_t run_rgb = 0, next_rgb = 0;
};
