#include "widgets/text_insertion_bound.h"

#include <gtk/gtk.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/utf8_ascii.h"

namespace {

long units_of_character(gunichar character) {
  return std::max(1, ascii_length_of(character));
}

}  // namespace

// The C callbacks of the buffer's and the view's signals, which reach the bound's
// private parts.
struct text_insertion_signals {
  // Runs before the buffer's own insertion: an insertion larger than the room left is
  // stopped, and its first characters that fit are inserted in its place (which leaves
  // location after them, as the stopped insertion would have).
  static void insert_text(GtkTextBuffer *, GtkTextIter *location, gchar *text, gint length, gpointer bound) {
    static_cast<text_insertion_bound *>(bound)->insert_text(location, text, length);
  }
  // A drop puts its text in while the view's drop signal runs: its handlers before and
  // after the view's own bracket that insertion.
  static void drop_begins(GtkWidget *, GdkDragContext *context, gint, gint, GtkSelectionData *, guint, guint,
                          gpointer bound) {
    static_cast<text_insertion_bound *>(bound)->drop_begins(context);
  }
  static void drop_ends(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *, guint, guint, gpointer bound) {
    static_cast<text_insertion_bound *>(bound)->drop_ends();
  }
};

text_insertion_bound::text_insertion_bound(wxTextCtrl *control, long max_units, cut_notice dropped_cut)
    : limit(max_units), told(std::move(dropped_cut)) {
  GtkWidget *widget = control->GetConnectWidget();
  if (widget == nullptr || !GTK_IS_TEXT_VIEW(widget)) return;
  view = widget;
  buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
  g_signal_connect(buffer, "insert-text", G_CALLBACK(text_insertion_signals::insert_text), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(text_insertion_signals::drop_begins), this);
  g_signal_connect_after(view, "drag-data-received", G_CALLBACK(text_insertion_signals::drop_ends), this);
}

text_insertion_bound::~text_insertion_bound() {
  if (buffer != nullptr) g_signal_handlers_disconnect_by_data(buffer, this);
  if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
}

long text_insertion_bound::units_of(const char *text, long length) {
  long units = 0;
  for (const char *at = text, *end = text + length; at < end; at = g_utf8_next_char(at))
    units += units_of_character(g_utf8_get_char(at));
  return units;
}

long text_insertion_bound::units_held(long from, long to) const {
  if (buffer == nullptr) return 0;
  const long count = gtk_text_buffer_get_char_count(buffer);
  from = std::clamp(from, 0L, count);
  to = std::clamp(to, from, count);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // The bound keeps the buffer small, so reading it whole costs little.
  gchar *held = gtk_text_buffer_get_slice(buffer, &start, &end, TRUE);
  const gchar *cut_from = g_utf8_offset_to_pointer(held, from);
  const gchar *cut_to = g_utf8_offset_to_pointer(cut_from, to - from);
  const long units = units_of(held, cut_from - held) + units_of(cut_to, static_cast<long>(strlen(cut_to)));
  g_free(held);
  return units;
}

long text_insertion_bound::room_without(long from, long to) const {
  return std::max(0L, limit - units_held(from, to));
}

void text_insertion_bound::insert_text(GtkTextIter *location, gchar *text, gint length) {
  if (inserting_cut) return;
  // A selection being replaced was deleted before this insertion; one being moved goes
  // once this is in.
  const long room = room_without(0, 0) + (dropping ? drop_moving : 0);
  const gchar *end = text + length;
  const gchar *cut = text;
  long kept = 0;
  for (long used = 0; cut < end; cut = g_utf8_next_char(cut), ++kept) {
    used += units_of_character(g_utf8_get_char(cut));
    if (used > room) break;
  }
  if (dropping) {
    drop_offered += kept + (cut < end ? g_utf8_strlen(cut, end - cut) : 0);
  }
  if (cut >= end) {
    if (dropping) drop_kept += kept;
    return;
  }
  // A character's combining marks stay with it: the cut goes before the character
  // that carries the first mark left out.
  while (cut > text && g_unichar_ismark(g_utf8_get_char(cut))) {
    cut = g_utf8_prev_char(cut);
    --kept;
  }
  if (dropping) {
    drop_kept += kept;
    drop_cut = true;
  }
  if (cut > text) {
    inserting_cut = true;
    gtk_text_buffer_insert(buffer, location, text, static_cast<gint>(cut - text));
    inserting_cut = false;
  }
  g_signal_stop_emission_by_name(buffer, "insert-text");
}

void text_insertion_bound::drop_begins(GdkDragContext *context) {
  dropping = true;
  drop_cut = false;
  drop_kept = 0;
  drop_offered = 0;
  drop_moving = 0;
  // The view moves its own selection (a drag with Control copies it instead).
  GtkTextIter start, end;
  if (gtk_drag_get_source_widget(context) == view && gdk_drag_context_get_selected_action(context) == GDK_ACTION_MOVE &&
      gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
    gchar *moving = gtk_text_iter_get_slice(&start, &end);
    drop_moving = units_of(moving, static_cast<long>(strlen(moving)));
    g_free(moving);
  }
}

void text_insertion_bound::drop_ends() {
  if (!dropping) return;
  dropping = false;
  if (drop_cut && told) told(drop_kept, drop_offered);
}
