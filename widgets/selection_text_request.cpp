#include "widgets/selection_text_request.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/clipboard.h"

namespace {

// How often the watch looks at the owners' silence.
constexpr guint watch_interval_ms = 100;

struct selection_request {
  // Tells this request's answer from any other's.
  unsigned number = 0;
  wxWeakRef<wxWindow> window;
  selection_text_receiver receiver;
  int pastes = 1;
  // The X window that held the selection when it was asked (None: nobody).
  Window owner = None;
  // The request's own window, which the owner hands the answer over to.
  GtkWidget *asker = nullptr;
  Window asker_id = None;
  // The owner's last sign of life (the request counts as one), monotonic.
  int64_t last_sign_us = 0;
  bool given_up = false;
  // The last paste that asked or joined it (pastes_made below).
  unsigned last_paste = 0;
};

// Every request still unanswered: those within their time and those given up on, whose
// answers are dropped when they come (or when the toolkit stops waiting for them).
std::vector<std::unique_ptr<selection_request>> requests;
unsigned numbers = 0;
// Every paste counts, whatever became of it: a request that a later paste followed no
// longer stands for what the player waits for.
unsigned pastes_made = 0;
guint watch = 0;
bool filtering = false;

bool any_waiting() {
  return std::any_of(requests.begin(), requests.end(), [](const auto &request) { return !request->given_up; });
}

std::vector<std::unique_ptr<selection_request>>::iterator find_request(unsigned number) {
  return std::find_if(requests.begin(), requests.end(),
                      [number](const auto &request) { return request->number == number; });
}

// The X window that holds the primary selection now; the X server answers this itself,
// whatever the owner does.
Window primary_owner() {
  GdkDisplay *display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return None;
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), XA_PRIMARY);
}

// An answer begins with a notice of the selection's conversion to the window that asked;
// a large text then comes in pieces, each a new value of the property of that window it
// is handed over in.
GdkFilterReturn watch_owners(GdkXEvent *native, GdkEvent *, gpointer) {
  const XEvent *event = static_cast<const XEvent *>(native);
  static const Atom handed_over = gdk_x11_get_xatom_by_name("GDK_SELECTION");
  Window asker = None;
  if (event->type == SelectionNotify && event->xselection.selection == XA_PRIMARY) {
    asker = event->xselection.requestor;
  } else if (event->type == PropertyNotify && event->xproperty.state == PropertyNewValue &&
             event->xproperty.atom == handed_over) {
    asker = event->xproperty.window;
  }
  if (asker == None) return GDK_FILTER_CONTINUE;
  for (const auto &request : requests) {
    if (!request->given_up && request->asker_id == asker) request->last_sign_us = krel_monotonic_useconds();
  }
  return GDK_FILTER_CONTINUE;
}

gboolean look_at_silence(gpointer);

void start_watching() {
  if (!filtering) gdk_window_add_filter(nullptr, watch_owners, nullptr);
  filtering = true;
  if (watch == 0) watch = g_timeout_add(watch_interval_ms, look_at_silence, nullptr);
}

void stop_watching() {
  if (watch != 0) g_source_remove(watch);
  watch = 0;
  if (filtering) gdk_window_remove_filter(nullptr, watch_owners, nullptr);
  filtering = false;
}

// Where an answer goes: the window that asked, while it lives.
struct answer_place {
  wxWeakRef<wxWindow> window;
  selection_text_receiver receiver;
  int pastes = 1;
};

answer_place place_of(const selection_request &request) {
  return {request.window, request.receiver, request.pastes};
}

void tell(const answer_place &place, const selection_text_answer &answer) {
  // A window that ended meanwhile is not reached.
  if (place.window.get() != nullptr && place.receiver) place.receiver(answer, place.pastes);
}

gboolean look_at_silence(gpointer) {
  // The windows are told once the list is settled: a window told may paste again.
  std::vector<answer_place> silent;
  const int64_t now = krel_monotonic_useconds();
  for (const auto &request : requests) {
    if (request->given_up || now - request->last_sign_us < selection_answer_limit_us) continue;
    // The toolkit keeps waiting for the owner by itself; its answer is dropped when it
    // comes, and until then a paste while the same owner holds the selection asks
    // nothing.
    request->given_up = true;
    // A later paste replaced it: that one's text went in, or its own silence is told in
    // its time. Told now, the player would take the word for that paste.
    const bool replaced = request->last_paste != pastes_made;
    if (krel_debug_level > 1)
      krel_log_printf(replaced ? "The primary selection's owner did not answer a paste that a later one replaced.\n"
                               : "The primary selection's owner did not answer a paste.\n");
    if (!replaced) silent.push_back(place_of(*request));
  }
  const gboolean go_on = any_waiting() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  if (go_on == G_SOURCE_REMOVE) {
    watch = 0;
    stop_watching();
  }
  selection_text_answer answer;
  answer.kind = selection_text_answer::no_answer;
  for (const answer_place &place : silent) tell(place, answer);
  return go_on;
}

gboolean destroy_asker(gpointer asker) {
  gtk_widget_destroy(GTK_WIDGET(asker));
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

// The toolkit hands the answer (or its own end of waiting) over to the request's window.
void answer_arrives(GtkWidget *asker, GtkSelectionData *data, guint time, gpointer number) {
  auto found = find_request(GPOINTER_TO_UINT(number));
  if (found == requests.end()) return;
  // An owner that refused the text's usual form has answered: its older form is asked
  // for once more.
  if (!(*found)->given_up && gtk_selection_data_get_length(data) < 0 &&
      gtk_selection_data_get_target(data) == gdk_atom_intern_static_string("UTF8_STRING")) {
    (*found)->last_sign_us = krel_monotonic_useconds();
    if (gtk_selection_convert(asker, GDK_SELECTION_PRIMARY, GDK_TARGET_STRING, time)) return;
  }
  std::unique_ptr<selection_request> request = std::move(*found);
  requests.erase(found);
  if (!any_waiting()) stop_watching();
  // The toolkit still uses the window when this returns.
  g_idle_add(destroy_asker, request->asker);
  if (request->given_up) return;
  tell(place_of(*request), answer_of(data));
}

}  // namespace

selection_request_start request_selection_text(wxWindow *window, const selection_text_receiver &receiver) {
  const unsigned paste = ++pastes_made;
  const Window owner = primary_owner();
  if (owner != None) {
    for (const auto &request : requests) {
      if (request->owner != owner) continue;
      if (request->given_up) return selection_request_start::owner_silent;
      ++request->pastes;
      request->last_paste = paste;
      return selection_request_start::joined;
    }
  }
  auto made = std::make_unique<selection_request>();
  const unsigned number = ++numbers;
  made->number = number;
  made->window = window;
  made->receiver = receiver;
  made->owner = owner;
  made->last_paste = paste;
  made->asker = gtk_invisible_new();
  g_signal_connect(made->asker, "selection-received", G_CALLBACK(answer_arrives), GUINT_TO_POINTER(number));
  gtk_widget_realize(made->asker);
  made->asker_id = gdk_x11_window_get_xid(gtk_widget_get_window(made->asker));
  made->last_sign_us = krel_monotonic_useconds();
  GtkWidget *asker = made->asker;
  requests.push_back(std::move(made));
  // One question, for text in its usual form; the toolkit's own text request would ask
  // a silent owner twice more, in older forms, each with a wait of its own. This
  // program's own selection is answered before this returns. (The toolkit refuses a
  // question only to a window with one in progress, which a new window never has.)
  gtk_selection_convert(asker, GDK_SELECTION_PRIMARY, gdk_atom_intern_static_string("UTF8_STRING"),
                        gtk_get_current_event_time());
  if (find_request(number) != requests.end()) start_watching();
  return selection_request_start::asked;
}

bool selection_text_request_out() {
  return !requests.empty();
}
