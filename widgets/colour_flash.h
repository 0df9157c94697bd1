#pragma once
// Colour flashes of a text view's background: each flash starts at one colour and
// steps through a list of (target colour, duration) pairs, one step per timer fire;
// when several run at once the background shows, per channel, the brightest of them.
// The flash text comes from the game server and from the player, so durations and the
// number of steps and flashes are bounded before they size anything. Plain data; the
// view owns one list and drives it from its flash timer. Main (GUI) thread only.

#include <cstdint>

#include "krel_rgb.h"

struct krel_colour_flash_step {
  krel_rgb target;
  // Fires from the start colour to the target; progress counts them from 0.
  int32_t steps;
  int32_t progress;
  krel_colour_flash_step *next;
};

struct krel_colour_flash {
  krel_rgb start;
  krel_colour_flash_step *first;
  krel_colour_flash *next;
};

class krel_colour_flash_list {
 public:
  // A duration longer than this many fires (ten minutes at 60 ms) is cut to it.
  static constexpr int32_t max_duration = 10000;
  // Steps read from one flash text, and flashes running at once.
  static constexpr int32_t max_steps = 64;
  static constexpr int32_t max_flashes = 32;

  krel_colour_flash_list() = default;
  ~krel_colour_flash_list() { clear(); }
  krel_colour_flash_list(const krel_colour_flash_list &) = delete;
  krel_colour_flash_list &operator=(const krel_colour_flash_list &) = delete;

  // Reads "start end duration [colour duration]..." and puts the flash at the front.
  // Returns how many timer fires, after one evaluation made at once, finish the flash
  // and remove it again (the sum of steps + 1 over its steps), or 0 when nothing was
  // started: a bad first duration, or max_flashes already running. Problems are logged.
  int32_t parse(const char *text);
  // One evaluation: the colour to show now, advancing every flash it reaches by one
  // fire; base when no flash was evaluated.
  krel_rgb evaluate(const krel_rgb &base);
  bool empty() const { return flashes == nullptr; }
  int32_t count() const;
  void clear();

 private:
  krel_colour_flash *flashes = nullptr;
};

// "RRGGBB" (more characters are ignored) as a colour; black, with a warning, for a word
// shorter than six characters or with a character that is not a hexadecimal digit.
// The word ends at a blank, tab, newline or the end of the text.
krel_rgb GetColorFromHexString(const char *word);
