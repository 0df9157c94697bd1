#include "widgets/file_name_text.h"

#include <wx/strconv.h>

// The toolkit's file-name conversion follows G_FILENAME_ENCODING as GLib does, and keeps
// a name that is no valid text there as characters of its own, so that the name comes
// back byte for byte.
wxScopedCharBuffer wxstring_to_file_name(const wxString &path) {
  return path.mb_str(wxConvFile);
}
