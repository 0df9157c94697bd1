#include "clipboard.h"

#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/log.h>

#include <vector>

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/utf8_ascii.h"

wxString clipboard_ascii(const wxString &text) {
  std::vector<char> ascii(clipboard_ascii_limit + 1);
  // Only the first characters can pass, so a selection of many megabytes is not
  // converted whole first.
  const wxString head = text.length() > clipboard_ascii_limit ? text.Left(clipboard_ascii_limit) : text;
  utf8_to_ascii(head.utf8_str().data(), ascii.data(), static_cast<int>(ascii.size()));
  return wxString::FromAscii(ascii.data());
}

int get_clipboard_data(wxString &out, long *selection_length) {
  wxLogNull quiet;
  if (!wxTheClipboard->Open()) {
    if (krel_debug_level > 1) krel_log_printf("Error in get_clipboard_data(), unable to open clipboard.\n");
    return 0;
  }
  wxTheClipboard->UsePrimarySelection(true);
  if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && !wxTheClipboard->IsSupported(wxDF_TEXT)) {
    wxTheClipboard->Close();
    return 0;
  }
  wxTextDataObject data;
  bool got = wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  if (!got) return 0;
  const wxString text = data.GetText();
  if (selection_length != nullptr) *selection_length = static_cast<long>(text.length());
  out = clipboard_ascii(text);
  return 1;
}

void set_clipboard_data(const wxString &text) {
  const wxString ascii_text = clipboard_ascii(text);
  const wxScopedCharBuffer ascii = ascii_text.utf8_str();
  // The toolkit's clipboard object replaces the text while it keeps the selection.
  // wxClipboard gives the selection up before it takes it again with the new text, and
  // runs the event loop while it waits for that: a paste another program asked for
  // meanwhile (a middle click elsewhere while the player drags over the text) got
  // nothing at all.
  GtkClipboard *primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
  if (primary == nullptr) {
    if (krel_debug_level > 1) krel_log_printf("Error in set_clipboard_data(), no primary selection.\n");
    return;
  }
  gtk_clipboard_set_text(primary, ascii.data(), static_cast<gint>(ascii.length()));
}
