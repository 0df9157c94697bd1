#include "widgets/ansi_display_core.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/loop_clock.h"
#include "runtime/report.h"
#include "widgets/ansi_escape_parser.h"
#include "widgets/game_log_writer.h"
#include "widgets/tilde_code_parser.h"

namespace {

// Set while text is fed to a line hook, so that text a hook displays itself is not fed
// to the hooks again. One for the process: a hook may write into another display.
int32_t line_hook_busy = 0;

krel_rgb unpack_rgb(uint32_t rgb) {
  return {(int32_t)((rgb >> 16) & 0xff), (int32_t)((rgb >> 8) & 0xff), (int32_t)(rgb & 0xff)};
}

}  // namespace

krel_ansi_display_core::krel_ansi_display_core(ansi_display_host &host) : host(host), runs(host.shared_journal()) {}

void krel_ansi_display_core::display_ansi_text(const char *text, int len) {
  if (len == 0 || text == nullptr) return;
  new_text = 1;
  block_resets_written = 0;
  krel_parse_ansi_text(parse, *this, text, len);
  // A block that ends in a reset shows it, whatever the resets before it were allowed,
  // while the loop pass allows it.
  if (reset_owed && may_write_reset(true)) write_reset_lines();
  reset_owed = 0;
}

void krel_ansi_display_core::display_ansi_text(const char *text) {
  if (text != nullptr) display_ansi_text(text, (int)strlen(text));
}

void krel_ansi_display_core::display_tilde_text(const char *text, int len) {
  if (len == 0 || text == nullptr) return;
  new_text = 1;
  krel_parse_tilde_text(parse, *this, text, len);
}

void krel_ansi_display_core::display_tilde_text(const char *text) {
  if (text != nullptr) display_tilde_text(text, (int)strlen(text));
}

void krel_ansi_display_core::display_text(const char *text) {
  if (text == nullptr) return;
  if (text[0] != 0) reset_owed = 0;
  count_trailing_line_feeds(text);
  if (text[0] != 0) runs.append(text);
  // An empty text reaches the view too: it consumes the view's first-text flag. The
  // view shares the text with the render list where it can; the list keeps the rest.
  if (!suspended) host.add_text(text);
  runs.settle();
  if (!line_hook_busy) feed_line_hook(text);
}

void krel_ansi_display_core::count_trailing_line_feeds(const char *text) {
  size_t length = strlen(text);
  size_t end = length;
  while (end > 0 && text[end - 1] == '\n') --end;
  int32_t feeds = (int32_t)std::min(length - end, (size_t)INT32_MAX);
  if (end > 0)
    trailing_line_feeds = feeds;
  else
    trailing_line_feeds = feeds > INT32_MAX - trailing_line_feeds ? INT32_MAX : trailing_line_feeds + feeds;
}

void krel_ansi_display_core::feed_line_hook(const char *text) {
  line_hook_busy = 1;
  while (*text != 0) {
    const char *newline = strchr(text, '\n');
    size_t n = newline ? (size_t)(newline - text) : strlen(text);
    // Bytes past the buffer's capacity are dropped; filling it makes the overflow
    // report when it is emptied.
    size_t room = (size_t)(line_buffer.capacity - line_buffer.length);
    size_t kept = n < room ? n : room;
    memcpy(line_buffer.data + line_buffer.length, text, kept);
    line_buffer.length += (int32_t)kept;
    line_buffer.data[line_buffer.length] = 0;
    if (newline == nullptr) break;
    host.line_hook(&line_buffer);
    line_buffer.clear();
    text = newline + 1;
  }
  line_hook_busy = 0;
}

void krel_ansi_display_core::flush_line_hook() {
  if (line_buffer.length == 0) return;
  line_hook_busy = 1;
  host.line_hook(&line_buffer);
  line_buffer.clear();
  line_hook_busy = 0;
}

void krel_ansi_display_core::send_colors_to_view(uint32_t rgb, int32_t attrs) {
  krel_rgb background = attrs == attr_reverse ? reverse_background : krel_rgb{0, 0, 0};
  host.set_text_colors(unpack_rgb(rgb), background);
}

void krel_ansi_display_core::apply_color_state() {
  ansi_color_change change;
  if (!colors.take_change(host.color_table(), &change)) return;
  runs.set_colour(change.rgb, change.code, change.attrs);
  if (!suspended) send_colors_to_view(change.rgb, change.attrs);
}

void krel_ansi_display_core::force_color_state() {
  colors.force_apply();
  apply_color_state();
}

void krel_ansi_display_core::process_ansi_m_code(int32_t value) {
  colors.process_ansi_m_code(value);
  apply_color_state();
}

void krel_ansi_display_core::set_colors(int32_t first, int32_t second) {
  process_ansi_m_code(first);
  process_ansi_m_code(second);
}

void krel_ansi_display_core::reset_colors() {
  // Going through yellow makes sure that the white state is applied.
  colors.attrs = 0;
  colors.colour_code = '3';
  apply_color_state();
  colors.colour_code = '7';
  apply_color_state();
}

void krel_ansi_display_core::process_nonbracket_ansi_code(int byte) {
  if (byte != 'c') {
    if (krel_debug_level > 1)
      krel_log_printf("process_nonbracket_ansi_code() - got unhandled code %d.\n", (int)(signed char)byte);
    return;
  }
  // A terminal reset: white again, and everything visible scrolled out of the view.
  // When the text already ends in as many blank lines as a reset writes, the view
  // shows what a reset would leave, so a run of resets costs one screenful.
  reset_colors();
  if (trailing_line_feeds >= reset_lines()) return;
  if (may_write_reset(false))
    write_reset_lines();
  else
    reset_owed = 1;
}

// Resets with text between them each write their blank lines, a few times a block
// (then only the block's last) and a few more times a loop pass (then none), so that
// neither one block nor a stream of small ones adds more than a few screenfuls a pass.
bool krel_ansi_display_core::may_write_reset(bool ends_block) {
  if (reset_pass != krel_loop_useconds) {
    reset_pass = krel_loop_useconds;
    pass_resets_written = 0;
  }
  if (pass_resets_written >= pass_reset_allowance) return false;
  return ends_block || block_resets_written < block_reset_allowance;
}

int32_t krel_ansi_display_core::reset_lines() {
  return 2 * host.visible_rows() + 1;
}

void krel_ansi_display_core::write_reset_lines() {
  ++block_resets_written;
  ++pass_resets_written;
  int32_t lines = reset_lines();
  for (int32_t i = 0; i < lines; i++) display_text("\n");
  reset_owed = 0;
}

int krel_ansi_display_core::process_tilde_code(int byte) {
  if (!colors.process_tilde_code(byte)) return 0;
  apply_color_state();
  return 1;
}

void krel_ansi_display_core::clear() {
  runs.clear();
  trailing_line_feeds = 0;
  if (suspended)
    replay_all = 1;
  else
    host.clear_text();
  reset_colors();
}

void krel_ansi_display_core::suspend_updates() {
  if (suspended) {
    if (krel_debug_level > 1)
      krel_log_printf("Error in krel_ansi_display::suspend_updates(), updates already suspended.\n");
    return;
  }
  runs.flush_if_not_empty();
  suspended = 1;
  replay_all = 0;
  suspend_position = runs.mark();
}

void krel_ansi_display_core::resume_updates() {
  if (!suspended) {
    if (krel_debug_level > 1) krel_log_printf("Error in krel_ansi_display::resume_updates(), updates not suspended.\n");
    return;
  }
  runs.flush_if_not_empty();
  suspended = 0;
  auto replay = [this](const krel_render_list &run) {
    host.set_text_colors({run.r, run.g, run.b}, run.attrs == attr_reverse ? reverse_background : krel_rgb{0, 0, 0});
    host.add_text(run.text);
  };
  if (replay_all) {
    host.clear_text();
    runs.for_each_run(replay);
  } else {
    runs.for_each_run_from(suspend_position, replay);
  }
  // The view now draws in the last replayed run's colour; a colour change that came
  // after that run's text must hold for the text that follows.
  force_color_state();
  host.scroll_to_end();
  replay_all = 0;
  suspend_position = {};
}

int krel_ansi_display_core::save_html(const char *path, const uint32_t *html_palette) {
  runs.flush_if_not_empty();
  return krel_render_save_html(path, runs, html_palette, krel_gettimeofday_seconds());
}

int krel_ansi_display_core::save_text(const char *path) {
  runs.flush_if_not_empty();
  return krel_render_save_text(path, runs);
}
