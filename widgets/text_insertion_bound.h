#pragma once
// A bound on what a multi-line text control holds, counted as the text goes out: each
// character counts the characters of its fold to ASCII (one, or the several of a
// transliteration such as "..." for an ellipsis), and at least one where the fold drops
// it, so that the control never holds more characters than the bound either.
//
// The toolkit inserts text of its own accord (a dropped text, its own paste of the
// primary selection) however large it is, and a text view lays a paragraph without a
// break out whole: every caret step, deletion and selection in a paragraph of a hundred
// thousand characters costs tenths of a second, at half a million a key holds the main
// thread until the watchdog ends the program, and a drop of characters with combining
// accents costs more still in their shaping. With the bound, each insertion, whoever
// makes it (typing, a paste, a drop, the program), is cut to its first characters that
// fit the room left: the bound less what the control holds when the insertion comes,
// after any selection it replaces has gone. A character is never split: one whose fold
// does not fit whole stays out, and so does a base character whose combining marks do
// not all fit, with its marks. Insertions that fit pass unchanged; at the bound nothing
// more goes in.
//
// A drop that lost characters is told once, with the characters it kept and offered.
//
// A selection dragged along the control itself moves: the text view puts it in at the
// drop point first and takes it from its place afterwards, so its characters count as
// gone from their place already when they go in, and a move fits whole however full
// the control is.
//
// Main (GUI) thread only; the bound belongs to its control and ends before it.

#include <functional>

class wxTextCtrl;
struct _GtkTextBuffer;
struct _GtkTextIter;
struct _GtkWidget;
struct _GdkDragContext;

class text_insertion_bound {
 public:
  // kept and offered count a drop's characters.
  typedef std::function<void(long kept, long offered)> cut_notice;

  text_insertion_bound(wxTextCtrl *control, long max_units, cut_notice dropped_cut);
  ~text_insertion_bound();
  text_insertion_bound(const text_insertion_bound &) = delete;
  text_insertion_bound &operator=(const text_insertion_bound &) = delete;

  long max_units() const { return limit; }
  // What the control can still take once the characters from..to (positions) are gone.
  long room_without(long from, long to) const;

  // What a text costs (length bytes of UTF-8).
  static long units_of(const char *text, long length);

 private:
  // The text buffer's and the text view's signal handlers.
  friend struct text_insertion_signals;
  // What the buffer holds, outside the characters from..to.
  long units_held(long from, long to) const;
  void insert_text(_GtkTextIter *location, char *text, int length);
  void drop_begins(_GdkDragContext *context);
  void drop_ends();

  _GtkWidget *view = nullptr;
  _GtkTextBuffer *buffer = nullptr;
  long limit;
  cut_notice told;
  // The cut part of an insertion being put in (it fits and passes).
  bool inserting_cut = false;
  // While a drop is put in: whether it was cut, its characters kept and offered.
  bool dropping = false;
  bool drop_cut = false;
  long drop_kept = 0;
  long drop_offered = 0;
  // What a move of the control's own selection takes from its place once it is in.
  long drop_moving = 0;
};
