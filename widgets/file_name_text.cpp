#include "widgets/file_name_text.h"

#include <wx/strconv.h>

#include "runtime/string_buffer.h"
#include "widgets/display_utils.h"

// The toolkit's file-name conversion follows G_FILENAME_ENCODING as GLib does, and keeps
// a name that is no valid text there as characters of its own, so that the name comes
// back byte for byte.
wxScopedCharBuffer wxstring_to_file_name(const wxString &path) {
  return path.mb_str(wxConvFile);
}

wxString file_name_to_wxstring(const char *file_name) {
  return file_name != nullptr ? wxString(file_name, wxConvFile) : wxString();
}

void file_name_append_ascii(const char *file_name, krel_string_buffer *buffer) {
  if (file_name == nullptr || buffer == nullptr) return;
  wxstring_append_ascii(file_name_to_wxstring(file_name), buffer);
}
