/*
 * Turns a flash text into linked fading steps and computes the background colour from them, one
 * evaluation per timer fire. parse puts a new flash at the front and returns the fires it needs;
 * evaluate blends each step towards its target, frees the step once the target was shown, and
 * later frees the emptied flash. The nodes are held by raw pointers, so code that unlinks one must
 * also delete it.
 */
#include "colour_flash.h"

#include <algorithm>

#include "runtime/logfile.h"
#include "runtime/number_parse.h"
#include "runtime/report.h"
#include "runtime/words.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A negative duration becomes 0, which blend answers with the target at once.
int32_t clamp_duration(int32_t duration) {
  return std::clamp(duration, 0, krel_colour_flash_list::max_duration);
}

// The colour of a step after k of its n fires, computed in 64 bits: the duration
// multiplies the colour channel.
int32_t blend(int32_t from, int32_t to, int32_t n, int32_t k) {
  // Without this, a step of duration 0 would divide by zero. Otherwise 0 to 200 with n 4 and k 1
  // gives (0 * 3 + 200 * 1) / 4 = 50.
  if (n == 0) return to;
  int64_t m = static_cast<int64_t>(n) - k;
  return static_cast<int32_t>((static_cast<int64_t>(from) * m + static_cast<int64_t>(to) * k) / n);
}

}  // namespace

krel_rgb GetColorFromHexString(const char *word) {
  // Counting stops at a separator or the end of the text, so the digit loop below never reads past
  // a short word; null has length 0.
  int length = 0;
  while (word && word[length] && !krel_is_word_separator(word[length]) && length < 6) ++length;
  if (length < 6) {
    if (krel_debug_level > 1)
      krel_log_printf("Warning in krel_textctrl::GetColorFromHexString() - string too short.\n");
    return {0, 0, 0};
  }
  int32_t value = 0;
  for (int i = 0; i < 6; ++i) {
    int digit = hex_digit(word[i]);
    if (digit < 0) {
      if (krel_debug_level > 1)
        krel_log_printf("Warning in krel_textctrl::GetColorFromHexString() - string doesn't appear to be hex.\n");
      return {0, 0, 0};
    }
    value = value * 16 + digit;
  }
  // "ff8000" splits into 255, 128, 0.
  return {(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff};
}

int32_t krel_colour_flash_list::parse(const char *text) {
  const char *start_word = text;
  while (start_word && krel_is_word_separator(*start_word)) ++start_word;
  const char *end_word = start_word && *start_word ? next_arg(start_word) : nullptr;
  const char *duration_word = end_word ? next_arg(end_word) : nullptr;
  int32_t duration = 0;
  if (!duration_word || !parse_int_arg(duration_word, &duration)) {
    if (krel_debug_level > 1) krel_log_printf("Warning in krel_textctrl::parse_colorflash() - bad duration.\n");
    return 0;
  }
  // Tested before anything is allocated, so a refusal has nothing to free.
  if (count() >= max_flashes) {
    if (krel_debug_level > 1)
      krel_log_printf("Warning in krel_textctrl::parse_colorflash() - too many flashes running.\n");
    return 0;
  }
  auto *flash = new krel_colour_flash{GetColorFromHexString(start_word), nullptr, flashes};
  auto *step = new krel_colour_flash_step{GetColorFromHexString(end_word), clamp_duration(duration), 0, nullptr};
  flash->first = step;
  flashes = flash;
  int32_t steps = 1;
  // A step of n is shown for k from 0 to n, which takes n + 1 evaluations: durations 2 and 3 make
  // 3 + 4 = 7.
  int32_t fires = step->steps + 1;
  for (const char *word = next_arg(duration_word); word; word = next_arg(word)) {
    const char *pair_duration = next_arg(word);
    if (!pair_duration || !parse_int_arg(pair_duration, &duration)) {
      if (krel_debug_level > 1)
        krel_log_printf("Warning in krel_textctrl::parse_colorflash() - bad subsequent duration.\n");
      // The pairs linked so far stay and the flash runs with them.
      break;
    }
    if (steps == max_steps) {
      if (krel_debug_level > 1)
        krel_log_printf("Warning in krel_textctrl::parse_colorflash() - too many steps, the rest ignored.\n");
      break;
    }
    step->next = new krel_colour_flash_step{GetColorFromHexString(word), clamp_duration(duration), 0, nullptr};
    step = step->next;
    fires += step->steps + 1;
    ++steps;
    word = pair_duration;
  }
  return fires;
}

krel_rgb krel_colour_flash_list::evaluate(const krel_rgb &base) {
  bool evaluated = false;
  krel_rgb result{0, 0, 0};
  // link is the address of the pointer that leads to the flash, so the first flash is unlinked the
  // same way as a later one.
  for (krel_colour_flash **link = &flashes; *link;) {
    krel_colour_flash *flash = *link;
    krel_colour_flash_step *step = flash->first;
    if (!step) {
      *link = flash->next;
      delete flash;
      break;
    }
    int32_t n = step->steps;
    int32_t k = step->progress;
    krel_rgb colour{blend(flash->start.r, step->target.r, n, k), blend(flash->start.g, step->target.g, n, k),
                    blend(flash->start.b, step->target.b, n, k)};
    if (n - k > 0) {
      step->progress = k + 1;
    } else {
      // At k == n the blend gave exactly the target, so the next step fades on from there without
      // a jump.
      flash->start = step->target;
      flash->first = step->next;
      delete step;
    }
    if (!evaluated) {
      result = colour;
      evaluated = true;
    } else {
      result = {std::max(result.r, colour.r), std::max(result.g, colour.g), std::max(result.b, colour.b)};
    }
    link = &flash->next;
  }
  return evaluated ? result : base;
}

int32_t krel_colour_flash_list::count() const {
  int32_t n = 0;
  for (const krel_colour_flash *f = flashes; f; f = f->next) ++n;
  return n;
}

// Each node is unlinked before it is deleted; the list ends empty and can be filled again.
void krel_colour_flash_list::clear() {
  while (flashes) {
    krel_colour_flash *flash = flashes;
    flashes = flash->next;
    while (flash->first) {
      krel_colour_flash_step *step = flash->first;
      flash->first = step->next;
      delete step;
    }
    delete flash;
  }
}
