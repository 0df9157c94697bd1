#pragma once
// Game logs written from a render list (render_list.h): an HTML 4.01 Transitional file
// that keeps the game's colours (a style sheet of 21 colour classes and one span per
// run), or plain text. The HTML file declares UTF-8 and holds only what that allows
// in an HTML document: a byte that is not part of a well-formed UTF-8 character, and a
// control character other than tab, line feed and carriage return, is written as '.'.
//
// The writers answer whether every byte reached the stream; the savers write a whole
// file or nothing (the old file stays when a save fails).

#include <cstdint>
#include <cstdio>

#include "widgets/render_list.h"

// The first 21 of the 24 entries of palette give the class colours (the default table
// is the one meant, whatever table the view shows). now is the time in the title.
// 1 when everything was written and flushed, else 0.
int krel_render_write_html(FILE *f, const krel_render_runs &runs, const uint32_t *palette, int64_t now);
// Each run's text unchanged, in order, nothing between. 1 when written and flushed.
int krel_render_write_text(FILE *f, const krel_render_runs &runs);

// The class name of a run (code and attrs): "white", "bred", "dgreen" ...; "bogus" for
// a code that names no colour.
const char *krel_render_html_class(int32_t code, int32_t attrs);

// What a save came to. A file that cannot be opened for writing (a missing or
// unwritable directory, a directory or a read-only file in its place) is told apart
// from a write that failed on the way (a full disk): the player's remedy differs. A
// named pipe, a device or a socket at the path (or where a link there leads) is left as
// it is, never opened: the save is refused and says what stands there.
enum krel_log_save_result : int {
  krel_log_save_refused_socket = -4,
  krel_log_save_refused_device = -3,
  krel_log_save_refused_pipe = -2,
  krel_log_save_unwritten = -1,
  krel_log_save_unopened = 0,
  krel_log_saved = 1,
};

// Write the log to path, whole or not at all: a krel_log_save_result (krel_log_saved
// when the file now holds the whole log). A link is written through: the file it leads
// to gets the log and the link stays; but a link in a sticky directory open to all
// (/tmp) that neither the player nor the directory's owner made is not followed, be it
// the last name's or one that leads to a directory of the path, and the file counts as
// one that cannot be opened. So does a path whose look-up fails for any reason but "no
// such file" at its last name. A file replaced keeps its mode (whole_file_save.h).
int krel_render_save_html(const char *path, const krel_render_runs &runs, const uint32_t *palette, int64_t now);
int krel_render_save_text(const char *path, const krel_render_runs &runs);
