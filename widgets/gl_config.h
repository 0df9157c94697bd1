#pragma once
// The OpenGL attribute set of the program's GL windows. At start the application asks
// the toolkit which of a fixed list of candidate sets the display supports, best first
// (multisampling, then depth precision), and keeps the first supported one for every
// krel_gl_window. Main thread only.

#include <cstdint>

struct gl_candidate {
  int32_t sample_buffers;
  int32_t samples;
  int32_t depth_bits;
};

constexpr int gl_candidate_count = 13;
// The candidate sets, in order of preference.
extern const gl_candidate gl_candidates[gl_candidate_count];

constexpr int gl_attribute_list_size = 64;
// The chosen set in the toolkit's attribute encoding, terminated by 0; a single 0 until
// a probe found a supported set.
extern int gl_attribute_list[gl_attribute_list_size];

// Writes the toolkit's attribute list of one candidate (RGBA, double buffering, then
// the non-zero of sample buffers, samples and depth bits, then 0) into out and returns
// the number of values including the terminator, or 0 when capacity is too small.
int build_gl_attributes(const gl_candidate &candidate, int *out, int capacity);

// Tries every candidate and keeps the first supported one in gl_attribute_list (which
// stays empty when none is). Each answer is logged at debug level 3. 1 when a set was kept.
int autodetect_gl_config();

// Whether the display supports an attribute list; the toolkit answers unless a test
// installed an answer of its own.
typedef bool (*krel_gl_display_test)(const int *attributes);
// Installs test (null: the toolkit again) and answers the one replaced.
krel_gl_display_test krel_set_gl_display_test(krel_gl_display_test test);
