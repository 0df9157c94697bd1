#include "widgets/text_insertion_bound.h"

#include <gtk/gtk.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// The text buffer's insert-text handler, run before the buffer's own: an insertion
// larger than the room left is stopped, and its first characters that fit are
// inserted in its place (which passes this handler again, now within the room, and
// leaves location after them as the stopped insertion would have).
extern "C" void cut_insertion_to_room(GtkTextBuffer *buffer, GtkTextIter *location, gchar *text, gint length,
                                      gpointer bound) {
  const glong max_characters = GPOINTER_TO_INT(bound);
  // The buffer keeps its character count, so the room costs nothing to learn; a
  // selection being replaced was deleted before this insertion.
  const glong room = std::max<glong>(0, max_characters - gtk_text_buffer_get_char_count(buffer));
  // A character takes at least one byte.
  if (length <= room) return;
  const gchar *end = text + length;
  const gchar *cut = text;
  for (glong taken = 0; taken < room && cut < end; ++taken) cut = g_utf8_next_char(cut);
  if (cut >= end) return;
  if (cut > text) gtk_text_buffer_insert(buffer, location, text, static_cast<gint>(cut - text));
  g_signal_stop_emission_by_name(buffer, "insert-text");
}

}  // namespace

void krel_bound_text_insertions(wxTextCtrl *control, long max_characters) {
  GtkWidget *view = control->GetConnectWidget();
  if (view == nullptr || !GTK_IS_TEXT_VIEW(view)) return;
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "insert-text", G_CALLBACK(cut_insertion_to_room),
                   GINT_TO_POINTER(static_cast<gint>(max_characters)));
}
