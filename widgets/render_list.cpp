#include "widgets/render_list.h"

#include <cstdlib>
#include <cstring>

#include "runtime/logfile.h"
#include "runtime/report.h"

void krel_render_runs::set_colour(uint32_t rgb, int32_t code, int32_t attrs) {
  next_rgb = rgb;
  next_attrs = attrs;
  next_code = code;
  if (run_length == 0) {
    run_rgb = rgb;
    run_attrs = attrs;
    run_code = code;
  }
}

void krel_render_runs::append(const char *text) {
  if (text == nullptr) text = "(null)";
  if (run_attrs != next_attrs || run_rgb != next_rgb) flush_if_not_empty();
  size_t left = strlen(text);
  while (left > 0) {
    if (run_length == render_run_capacity) flush();
    size_t room = (size_t)(render_run_capacity - run_length);
    size_t n = left < room ? left : room;
    memcpy(run_text + run_length, text, n);
    run_length += (int)n;
    text += n;
    left -= n;
  }
}

void krel_render_runs::flush() {
  if (run_length == 0) {
    if (krel_debug_level > 1) krel_log_printf("krel_ansi_display - render_flush() - temp space was empty, WTF?\n");
    return;
  }
  auto *run = (krel_render_list *)malloc(sizeof(krel_render_list));
  char *copy = (char *)malloc((size_t)run_length + 1);
  if (run == nullptr || copy == nullptr) {
    // Out of memory: the run is lost, the list stays whole.
    free(run);
    free(copy);
    if (krel_debug_level > 0) krel_log_printf("Error in krel_ansi_display::render_flush(), out of memory.\n");
  } else {
    memcpy(copy, run_text, (size_t)run_length);
    copy[run_length] = 0;
    *run = {nullptr,
            copy,
            (int32_t)((run_rgb >> 16) & 0xff),
            (int32_t)((run_rgb >> 8) & 0xff),
            (int32_t)(run_rgb & 0xff),
            (uint8_t)run_attrs,
            (uint8_t)run_code};
    *render_tail = run;
    render_tail = &run->next;
    run_count++;
  }
  run_length = 0;
  run_rgb = next_rgb;
  run_attrs = next_attrs;
  run_code = next_code;
}

void krel_render_runs::clear() {
  krel_render_list *run = render_head;
  while (run != nullptr) {
    krel_render_list *next = run->next;
    free(run->text);
    free(run);
    run = next;
  }
  render_head = nullptr;
  render_tail = &render_head;
  run_count = 0;
  run_length = 0;
  run_rgb = next_rgb;
  run_attrs = next_attrs;
  run_code = next_code;
}
