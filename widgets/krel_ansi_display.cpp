#include "widgets/krel_ansi_display.h"

#include <cstdio>

#include "runtime/logfile.h"
#include "runtime/random.h"
#include "runtime/string_buffer.h"
#include "widgets/ansi_colors.h"

krel_ansi_display::krel_ansi_display(wxWindow *parent, wxWindowID id, const wxString &name, const wxPoint &position,
                                     const wxSize &size)
    : krel_textctrl(parent, id, name, position, size, 0), host(*this), core(host) {
  // Going through yellow gives the view and the render list their first colour.
  core.reset_colors();
  framed = 1;
}

krel_ansi_display::~krel_ansi_display() = default;

void krel_ansi_display::line_hook(krel_string_buffer *) {}

void krel_ansi_display::set_display_font(krel_font *font) {
  core.force_color_state();
  set_font(font);
}

void krel_ansi_display::refresh_display() {
  // Text arrived: show it now rather than after a round of the toolkit's paint
  // machinery; where that cannot be done the view asks for a normal paint. A flood
  // brings dozens of batches in one pass of the loop, each followed by this call:
  // within a tick of a repaint at once the later ones wait for one ordinary paint,
  // so the pass does not paint and send the whole view once per batch.
  constexpr std::chrono::milliseconds tick{20};
  refreshes++;
  if (std::chrono::steady_clock::now() - last_paint_now < tick) {
    refresh();
  } else {
    paint_now();
    last_paint_now = std::chrono::steady_clock::now();
  }
  update_scroll_bar();
}

int krel_ansi_display::save_html_log(const char *path) {
  return core.save_html(path, get_html_log_palette()->entry);
}

void krel_ansi_display::debug_fill() {
  constexpr int fill_lines = 20000;
  long characters = 0;
  char word[16];
  for (int line = 0; line < fill_lines; ++line) {
    int words = krel_rnd(50);
    for (int w = 0; w < words; ++w) {
      int length = krel_rnd(10);
      int n = 0;
      for (int letter = length; letter >= 1; --letter) word[n++] = static_cast<char>('a' + letter);
      word[n++] = ' ';
      word[n] = 0;
      characters += n;
      krel_rgb foreground{krel_rnd(256) - 1, krel_rnd(256) - 1, krel_rnd(256) - 1};
      krel_rgb background{krel_rnd(256) - 1, krel_rnd(256) - 1, krel_rnd(256) - 1};
      set_text_colors(foreground, background);
      add_text(word);
    }
    add_text("\n");
  }
  char summary[96];
  snprintf(summary, sizeof summary, "%ld characters written (%ld kb).\n", characters, characters / 1000);
  add_text(summary);
  // The store keeps its text in runs; the run header stands where a chunk record was.
  krel_log_printf("size of krel_textctrl_chunk        %5d\n", static_cast<int>(sizeof(krel_text_run)));
  krel_log_printf("size of krel_textctrl_render_line  %5d\n", static_cast<int>(sizeof(krel_textctrl_render_line)));
  krel_log_printf("size of wxString                   %5d\n", static_cast<int>(sizeof(wxString)));
  krel_log_printf("size of krel_render_list           %5d\n", static_cast<int>(sizeof(krel_render_list)));
  krel_log_printf("entries in render list   %8d\n", static_cast<int>(core.render_list().count()));
}

void krel_ansi_display::view_host::set_text_colors(const krel_rgb &foreground, const krel_rgb &background) {
  display.set_text_colors(foreground, background);
}

void krel_ansi_display::view_host::add_text(const char *text) {
  display.add_text(text);
}

void krel_ansi_display::view_host::clear_text() {
  display.clear_text();
}

void krel_ansi_display::view_host::scroll_to_end() {
  // Resuming ends here; the owner refreshes the display after it, which sets the scroll
  // bar once however many resumes a tick brings.
  display.move_to_end();
}

int krel_ansi_display::view_host::visible_rows() {
  return display.rows();
}

const uint32_t *krel_ansi_display::view_host::color_table() {
  return current_ansi_color_table->entry;
}

void krel_ansi_display::view_host::line_hook(krel_string_buffer *line) {
  display.line_hook(line);
}

krel_text_journal *krel_ansi_display::view_host::shared_journal() {
  return &display.store.journal;
}
