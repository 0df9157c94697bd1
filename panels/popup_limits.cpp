#include "panels/popup_limits.h"

#include <cstring>

int krel_popup_cut_name(const char *name, char *out) {
  if (!name) name = "";
  size_t length = strnlen(name, krel_popup_name_size);
  const int cut = length >= (size_t)krel_popup_name_size;
  if (cut) length = krel_popup_name_size - 1;
  memcpy(out, name, length);
  out[length] = 0;
  return cut;
}

int32_t krel_popup_columns(int32_t asked) {
  if (asked < 1) return krel_popup_default_columns;
  return asked > krel_popup_max_columns ? krel_popup_max_columns : asked;
}

int32_t krel_popup_rows(int32_t asked) {
  if (asked < 1) return krel_popup_default_rows;
  return asked > krel_popup_max_rows ? krel_popup_max_rows : asked;
}

int32_t krel_popup_stored_pixels(int32_t stored) {
  if (stored < 1) return 1;
  return stored > krel_popup_max_pixels ? krel_popup_max_pixels : stored;
}

void krel_popup_client_size(int32_t columns, int32_t rows, int cw, int ch, int *width, int *height) {
  *width = cw * (columns < 1 ? 1 : columns);
  *height = ch * (rows < 1 ? 1 : rows) + ch / 2;
}

int krel_popup_keep_on_display(int *x, int *y, int w, int display_w, int display_h) {
  int moved = 0;
  if (!(-(w / 2) < *x && *x < display_w - w / 2)) {
    *x = krel_popup_home;
    moved |= 1;
  }
  if (!(0 <= *y && *y < display_h - 20)) {
    *y = krel_popup_home;
    moved |= 2;
  }
  return moved;
}

int krel_popup_button_side(int h) {
  return h < 8 ? 1 : h - 7;
}
