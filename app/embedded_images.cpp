/*
 * Turns the PNG bytes compiled into the program into one table of bitmaps. load_embedded_images
 * walks the entry table, finds each file's bytes by name, decodes them and fills the entry's slot;
 * krel_embedded_image then hands out only bitmaps that hold a picture. Before the load has run,
 * its answer is null.
 */
#include "app/embedded_images.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cstring>

#include "app/embedded_image_data.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/krel_bitmap.h"

// Rows do not stand in slot order: the first one fills slot 6, so code must go by the slot field,
// not the row index.
const krel_embedded_image_entry krel_embedded_image_table[krel_embedded_image_count] = {
    {embedded_logo, "logo.png", 172, 43}, {embedded_scroll_lock, "scroll_lock.png", 21, 21},
    {0, "status_icon_1.png", 17, 17},     {1, "status_icon_2.png", 17, 17},
    {2, "status_icon_3.png", 17, 17},     {3, "status_icon_4.png", 17, 17},
    {4, "status_icon_5.png", 17, 17},
};

krel_bitmap *embedded_images[krel_embedded_image_count];

namespace {

const krel_embedded_png *find_png(const char *file) {
  for (int i = 0; i < krel_embedded_png_count; i++)
    if (strcmp(krel_embedded_pngs[i].name, file) == 0) return &krel_embedded_pngs[i];
  return nullptr;
}

// An image that is missing or does not decode to its own size gives an empty bitmap:
// its users then draw nothing rather than a stretched or clipped picture.
wxImage decode(const krel_embedded_image_entry &entry) {
  const krel_embedded_png *png = find_png(entry.file);
  if (png == nullptr) return wxImage();
  wxMemoryInputStream stream(png->bytes, png->size);
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxImage();
  if (image.GetWidth() != entry.width || image.GetHeight() != entry.height) return wxImage();
  return image;
}

}  // namespace

void load_embedded_images() {
  // The logo's slot stands for the whole table: it is filled even when decoding fails, so a repeat
  // call stops here instead of allocating the bitmaps again.
  if (embedded_images[embedded_logo] != nullptr) return;
  for (const krel_embedded_image_entry &entry : krel_embedded_image_table) {
    wxImage image = decode(entry);
    if (!image.IsOk() && krel_debug_level > 0)
      krel_log_printf("Error in load_embedded_images() - image '%s' did not decode.\n", entry.file);
    embedded_images[entry.slot] = new krel_bitmap(image);
  }
}

const krel_bitmap *krel_embedded_image(int slot) {
  if (slot < 0 || slot >= krel_embedded_image_count) return nullptr;
  const krel_bitmap *image = embedded_images[slot];
  return image != nullptr && image->IsOk() ? image : nullptr;
}
