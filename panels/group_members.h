#pragma once
// The members of the player's group as the server lists them in its "group" text: one
// line per record, six numbers (hit points, mana and moves, each with its maximum) and
// then either a member's name or a follower row introduced by "." or "-". The text is
// the server's: every number may be anything an int32 holds (the drawing takes its
// products in 64 bits), a row's text is cut at the buffer's capacity, and no more than
// max_records rows are kept, since a screen shows far fewer and each row carries a
// text buffer of its own. Main thread only.

#include <cstdint>

#include "runtime/string_buffer.h"

enum krel_group_kind : int32_t {
  krel_group_kind_member = 0,
  // A follower row introduced by ".".
  krel_group_kind_follower_dot = 1,
  // A follower row introduced by "-"; the first one in a list gets a separator.
  krel_group_kind_follower_dash = 2,
};

struct krel_group_member {
  enum value_index { hp = 0, hp_max = 1, mana = 2, mana_max = 3, moves = 4, moves_max = 5, value_count = 6 };

  // Cutting a long text is expected here, not worth a report.
  krel_group_member() { text.set_quiet(1); }

  int32_t values[value_count] = {};
  int32_t kind = krel_group_kind_member;
  // The member's name or the follower row's text.
  krel_string_buffer text;
  krel_group_member *next = nullptr;
};

// One record from the line that starts at line (words may run on into the next line);
// null when one of the six numbers does not parse (logged with its index when the
// debug level is above 1) or memory is out. The caller owns the record.
krel_group_member *krel_group_parse_line(const char *line);
// Where the line after the one starting at line begins: after its first newline, or at
// the end of the text.
const char *krel_group_next_line(const char *line);

class krel_group_list {
 public:
  // More rows than any screen shows; lines beyond them are ignored.
  static constexpr int max_records = 64;

  krel_group_list() = default;
  ~krel_group_list() { clear(); }
  krel_group_list(const krel_group_list &) = delete;
  krel_group_list &operator=(const krel_group_list &) = delete;

  // Replaces the list by the records of text, in line order, up to the first line that
  // does not parse (the records before it stay). Answers the number of records; 0 for a
  // null or empty text or a first line that does not parse.
  int set_text(const char *text);
  void clear();

  const krel_group_member *first() const { return head; }
  int count() const { return records; }
  // Rows of kind member, and the follower rows of either kind.
  int member_rows() const;
  int follower_rows() const;

  // The height that shows every row: 1 for an empty list; else each member row
  // member_row_height and each follower row text_row_height, one pixel between and
  // around the rows, and 6 more when there are followers. At most INT32_MAX.
  int32_t needed_height(int32_t member_row_height, int32_t text_row_height) const;

 private:
  krel_group_member *head = nullptr;
  krel_group_member *tail = nullptr;
  int records = 0;
};
