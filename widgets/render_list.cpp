/*
 * Gathers text into coloured runs in a journal: set_colour stores the coming state, append closes
 * the current run when that state differs in colour or attributes, and flush makes the coming
 * state current. Text for a shared journal waits there as a bare pointer, which append, flush and
 * clear settle before doing anything else with the log.
 */
#include "widgets/render_list.h"

#include <cstring>

#include "runtime/logfile.h"
#include "runtime/report.h"

krel_render_runs::krel_render_runs(krel_text_journal *shared) : journal(shared ? shared : &own) {
  own.set_readers(false, true);
  if (shared) shared->set_readers(true, true);
}

void krel_render_runs::set_colour(uint32_t rgb, int32_t code, int32_t attrs) {
  next_rgb = rgb;
  next_attrs = attrs;
  next_code = code;
  if (!journal->log.open) {
    run_rgb = rgb;
    run_attrs = attrs;
    run_code = code;
  }
}

void krel_render_runs::append(const char *text) {
  if (text == nullptr) text = "(null)";
  // Earlier offered text is written first, while log still holds its colour; the assignments below
  // overwrite it.
  settle();
  if (run_attrs != next_attrs || run_rgb != next_rgb) flush_if_not_empty();
  size_t length = strnlen(text, INT32_MAX);
  if (length == 0) return;
  krel_log_run_state &log = journal->log;
  log.colour = {(int32_t)((run_rgb >> 16) & 0xff), (int32_t)((run_rgb >> 8) & 0xff), (int32_t)(run_rgb & 0xff)};
  log.attrs = (uint8_t)run_attrs;
  log.code = (uint8_t)run_code;
  if (journal == &own) {
    journal->write_log(text, (int32_t)length, 0, [](const krel_text_run *) {});
    return;
  }
  // Only the pointer is stored, so the caller's text must stay alive until it is taken or settled.
  journal->offered = text;
  journal->offered_length = (int32_t)length;
}

void krel_render_runs::settle() {
  const char *text = journal->offered;
  if (text == nullptr) return;
  journal->offered = nullptr;
  journal->write_log(text, journal->offered_length, 0, [](const krel_text_run *) {});
}

void krel_render_runs::flush() {
  settle();
  if (!journal->log.open) {
    if (krel_debug_level > 1) krel_log_printf("krel_ansi_display - render_flush() - temp space was empty, WTF?\n");
    return;
  }
  journal->close_log_run();
  run_rgb = next_rgb;
  run_attrs = next_attrs;
  run_code = next_code;
}

void krel_render_runs::clear() {
  // Otherwise text offered before the clear would be written by the next settle, after it.
  settle();
  journal->clear_reader(krel_text_run::in_log);
  run_rgb = next_rgb;
  run_attrs = next_attrs;
  run_code = next_code;
}
