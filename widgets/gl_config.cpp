/*
 * Chooses the attribute list that GL windows are created with. The probe turns each candidate into
 * a toolkit list, puts it to the current display test and copies the first accepted one into the
 * shared gl_attribute_list. A window reads that list when it is constructed, so the probe has to
 * run earlier to have an effect.
 */
#include "gl_config.h"

#include <wx/glcanvas.h>

#include "runtime/logfile.h"
#include "runtime/report.h"

// A 0 leaves that attribute out of the request, so the last entry asks for RGBA and double
// buffering alone.
const gl_candidate gl_candidates[gl_candidate_count] = {
    {1, 9, 32}, {1, 9, 24}, {1, 9, 16}, {1, 4, 32}, {1, 4, 24}, {1, 4, 16}, {1, 0, 32},
    {1, 0, 24}, {1, 0, 16}, {0, 0, 32}, {0, 0, 24}, {0, 0, 16}, {0, 0, 0},
};

int gl_attribute_list[gl_attribute_list_size] = {0};

namespace {

bool toolkit_supports(const int *attributes) {
  return wxGLCanvas::IsDisplaySupported(attributes);
}

krel_gl_display_test display_test = toolkit_supports;

// The longest list a candidate can give: two flags, three pairs and the terminator.
constexpr int longest_candidate_list = 9;

}  // namespace

int build_gl_attributes(const gl_candidate &candidate, int *out, int capacity) {
  // Checked against the longest list even for a short candidate, so the writes below need no
  // bounds checks.
  if (out == nullptr || capacity < longest_candidate_list) return 0;
  int n = 0;
  out[n++] = WX_GL_RGBA;
  out[n++] = WX_GL_DOUBLEBUFFER;
  if (candidate.sample_buffers != 0) {
    out[n++] = WX_GL_SAMPLE_BUFFERS;
    out[n++] = 1;
  }
  if (candidate.samples != 0) {
    out[n++] = WX_GL_SAMPLES;
    out[n++] = candidate.samples;
  }
  if (candidate.depth_bits != 0) {
    out[n++] = WX_GL_DEPTH_SIZE;
    out[n++] = candidate.depth_bits;
  }
  // The terminator is counted: {1, 4, 24} gives 9 values, {0, 0, 0} gives 3.
  out[n++] = 0;
  return n;
}

int autodetect_gl_config() {
  // Emptied first so that a repeated probe that finds nothing does not leave the earlier set
  // standing.
  gl_attribute_list[0] = 0;
  bool found = false;
  for (const gl_candidate &candidate : gl_candidates) {
    int attributes[gl_attribute_list_size];
    int count = build_gl_attributes(candidate, attributes, gl_attribute_list_size);
    if (!display_test(attributes)) {
      if (krel_debug_level > 2)
        krel_log_printf(
            "autodetect_gl_config() - failure for sample buffers %d, supersample count %d, depth buffer %d.\n",
            candidate.sample_buffers, candidate.samples, candidate.depth_bits);
      continue;
    }
    if (krel_debug_level > 2)
      krel_log_printf(
          "autodetect_gl_config() - success for sample buffers %d, supersample count %d, depth buffer %d.%s\n",
          candidate.sample_buffers, candidate.samples, candidate.depth_bits, found ? "" : " (preferred)");
    // The loop runs on after the first match, so that the log covers every candidate; later
    // matches are not copied.
    if (!found) {
      for (int i = 0; i < count; ++i) gl_attribute_list[i] = attributes[i];
      found = true;
    }
  }
  if (!found && krel_debug_level > 0)
    krel_log_printf("Error in autodetect_gl_config() - no valid configurations found.\n");
  return found ? 1 : 0;
}

krel_gl_display_test krel_set_gl_display_test(krel_gl_display_test test) {
  krel_gl_display_test previous = display_test;
  // display_test is never null, so the probe calls it unchecked.
  display_test = test != nullptr ? test : toolkit_supports;
  return previous;
}
