#pragma once
// The client's seven built-in images (five status icons, the scroll-lock mark of the
// status bar and the game's logo), compiled into the program as PNG data and decoded
// once at start-up into a table that lives until the process ends. Main thread only.

class krel_bitmap;

// Slots 0 to 4 hold the status icons 1 to 5.
enum krel_embedded_image_slot : int {
  embedded_scroll_lock = 5,
  embedded_logo = 6,
};
constexpr int krel_embedded_image_count = 7;

// One slot: the image's file in app/images and the size it must have.
struct krel_embedded_image_entry {
  int slot;
  const char *file;
  int width;
  int height;
};
// In decoding order: the logo, the scroll-lock mark, then the status icons 1 to 5.
extern const krel_embedded_image_entry krel_embedded_image_table[krel_embedded_image_count];

// Null until load_embedded_images ran; a slot whose image could not be decoded holds an
// empty bitmap.
extern krel_bitmap *embedded_images[krel_embedded_image_count];

// Decodes every image (the PNG handler must be registered). A second call does nothing.
// A decoding failure is logged (debug level above 0) and leaves that slot empty.
void load_embedded_images();
// The decoded image of slot, or null when the slot is out of range, not loaded or empty.
const krel_bitmap *krel_embedded_image(int slot);
