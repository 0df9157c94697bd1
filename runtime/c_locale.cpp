/*
 * A function-local static builds the locale once, even under concurrent first calls.
 */
#include "runtime/c_locale.h"

locale_t krel_c_locale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c_locale;
}
