#include "widgets/selection_text_request.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <cstring>
#include <memory>

#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/clipboard.h"

namespace {

// How often the watch looks at the owner's silence.
constexpr guint watch_interval_ms = 100;

struct selection_request {
  // Tells the answer to an earlier request, given up on, from this one's.
  unsigned generation = 0;
  wxWeakRef<wxWindow> window;
  selection_text_receiver receiver;
  int pastes = 1;
  // The owner's last sign of life (the request counts as one), monotonic.
  int64_t last_sign_us = 0;
  bool given_up = false;
  guint watch = 0;
  bool filtering = false;
};

// The request that is out, if any.
std::unique_ptr<selection_request> out;
unsigned generations = 0;

// The owner's answer begins with a notice of the selection's conversion; a large text
// then comes in pieces, each a new value of the property it is handed over in.
GdkFilterReturn watch_owner(GdkXEvent *native, GdkEvent *, gpointer) {
  if (!out || out->given_up) return GDK_FILTER_CONTINUE;
  const XEvent *event = static_cast<const XEvent *>(native);
  static const Atom handed_over = gdk_x11_get_xatom_by_name("GDK_SELECTION");
  if ((event->type == SelectionNotify && event->xselection.selection == XA_PRIMARY) ||
      (event->type == PropertyNotify && event->xproperty.state == PropertyNewValue &&
       event->xproperty.atom == handed_over))
    out->last_sign_us = krel_monotonic_useconds();
  return GDK_FILTER_CONTINUE;
}

void stop_watching(selection_request &request) {
  if (request.watch != 0) g_source_remove(request.watch);
  request.watch = 0;
  if (request.filtering) gdk_window_remove_filter(nullptr, watch_owner, nullptr);
  request.filtering = false;
}

void tell(selection_request &request, const selection_text_answer &answer) {
  // A window that ended meanwhile is not reached.
  if (request.window.get() != nullptr && request.receiver) request.receiver(answer, request.pastes);
}

gboolean look_at_silence(gpointer) {
  if (!out || out->given_up) return G_SOURCE_REMOVE;
  if (krel_monotonic_useconds() - out->last_sign_us < selection_answer_limit_us) return G_SOURCE_CONTINUE;
  // The toolkit keeps waiting for the owner by itself; its answer is dropped when it
  // comes, and until then no other request goes out.
  out->watch = 0;
  stop_watching(*out);
  out->given_up = true;
  if (krel_debug_level > 1) krel_log_printf("The primary selection's owner did not answer a paste.\n");
  selection_text_answer answer;
  answer.kind = selection_text_answer::no_answer;
  tell(*out, answer);
  return G_SOURCE_REMOVE;
}

selection_text_answer answer_of(GtkSelectionData *data) {
  selection_text_answer answer;
  guchar *text = gtk_selection_data_get_text(data);
  if (text == nullptr) return answer;
  gchar *valid = reinterpret_cast<gchar *>(text);
  if (!g_utf8_validate(valid, -1, nullptr)) {
    valid = g_utf8_make_valid(reinterpret_cast<gchar *>(text), -1);
    g_free(text);
    text = reinterpret_cast<guchar *>(valid);
  }
  answer.kind = selection_text_answer::text;
  answer.selection_length = g_utf8_strlen(valid, -1);
  // Only the first characters can pass, so a selection of many megabytes is not
  // converted whole.
  const gchar *end = answer.selection_length > clipboard_ascii_limit
                         ? g_utf8_offset_to_pointer(valid, clipboard_ascii_limit)
                         : valid + strlen(valid);
  answer.ascii = clipboard_ascii(wxString::FromUTF8(valid, static_cast<size_t>(end - valid)));
  g_free(text);
  return answer;
}

void answer_arrives(GtkClipboard *clipboard, GtkSelectionData *data, gpointer generation) {
  if (!out || out->generation != GPOINTER_TO_UINT(generation)) return;
  // An owner that refused the text's usual form has answered: its older form is asked
  // for once more.
  if (!out->given_up && gtk_selection_data_get_length(data) < 0 &&
      gtk_selection_data_get_target(data) == gdk_atom_intern_static_string("UTF8_STRING")) {
    out->last_sign_us = krel_monotonic_useconds();
    gtk_clipboard_request_contents(clipboard, GDK_TARGET_STRING, answer_arrives, generation);
    return;
  }
  std::unique_ptr<selection_request> request = std::move(out);
  stop_watching(*request);
  if (request->given_up) return;
  tell(*request, answer_of(data));
}

}  // namespace

selection_request_start request_selection_text(wxWindow *window, const selection_text_receiver &receiver) {
  if (out) {
    if (out->given_up) return selection_request_start::owner_silent;
    ++out->pastes;
    return selection_request_start::joined;
  }
  out = std::make_unique<selection_request>();
  const unsigned generation = ++generations;
  out->generation = generation;
  out->window = window;
  out->receiver = receiver;
  out->last_sign_us = krel_monotonic_useconds();
  // One question, for text in its usual form; the toolkit's own text request would ask
  // a silent owner twice more, in older forms, each with a wait of its own.
  gtk_clipboard_request_contents(gtk_clipboard_get(GDK_SELECTION_PRIMARY), gdk_atom_intern_static_string("UTF8_STRING"),
                                 answer_arrives, GUINT_TO_POINTER(generation));
  // This program's own selection is answered at once.
  if (out && out->generation == generation) {
    gdk_window_add_filter(nullptr, watch_owner, nullptr);
    out->filtering = true;
    out->watch = g_timeout_add(watch_interval_ms, look_at_silence, nullptr);
  }
  return selection_request_start::asked;
}

bool selection_text_request_out() {
  return out != nullptr;
}
