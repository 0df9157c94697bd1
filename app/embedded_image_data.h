#pragma once
// The bytes of the client's built-in PNG images, as the build compiles them into the
// program from the files of app/images (app/images/embed_images.cmake writes the
// table). Each entry is named by its file name.

#include <cstddef>

struct krel_embedded_png {
  const char *name;
  const unsigned char *bytes;
  size_t size;
};

extern const krel_embedded_png krel_embedded_pngs[];
extern const int krel_embedded_png_count;
