// The ANSI display's parsers and render list on hostile game text. The input is a
// script: each step feeds a piece of text to the ANSI parser, the tilde parser or the
// plain door, or suspends, resumes or clears the display, or writes the logs. After
// every step, whenever the view is not suspended, it must show exactly what the render
// list holds (nothing lost, nothing doubled, however runs were cut, suspended and
// replayed); the colour state must name a colour; the HTML log must hold only
// well-formed UTF-8 without the control characters HTML refuses; and what the ANSI
// parser shows never holds an ESC, a carriage return or a byte above 0x7E other than
// what it turned into dots.

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "widgets/ansi_display_core.h"
#include "widgets/game_log_writer.h"

namespace {

const uint32_t palette[24] = {
    0x606060, 0xa0a0a0, 0xffffff, 0x550000, 0xaa0000, 0xff5555, 0x774000, 0xaa8800,
    0xffff55, 0x005500, 0x00aa00, 0x55ff55, 0x008060, 0x0080aa, 0x40ffff, 0x000088,
    0x0000cc, 0x5050ff, 0x550088, 0xaa00cc, 0xff40ff, 0x606060, 0xa0a0a0, 0xffffff,
};

class model_view : public ansi_display_host {
 public:
  void set_text_colors(const krel_rgb &, const krel_rgb &) override {}
  void add_text(const char *text) override {
    shown += text;
    if (checking_ansi) {
      for (const char *p = text; *p; p++) {
        unsigned char c = (unsigned char)*p;
        fuzz_check(c == '\t' || c == '\n' || (c >= 0x1c && c <= 0x7e));
      }
    }
  }
  void clear_text() override { shown.clear(); }
  void scroll_to_end() override {}
  int visible_rows() override { return 3; }
  const uint32_t *color_table() override { return palette; }
  void line_hook(krel_string_buffer *line) override {
    fuzz_check(line->length <= line->capacity);
    fuzz_check(strchr(line->text(), '\n') == nullptr);
  }

  std::string shown;
  bool checking_ansi = false;
};

std::string list_text(const krel_ansi_display_core &core) {
  std::string all;
  for (const krel_render_list *run = core.render_list().head(); run; run = run->next) {
    size_t n = strlen(run->text);
    fuzz_check(n > 0 && n <= (size_t)render_run_capacity);
    all += run->text;
  }
  const krel_render_runs &runs = core.render_list();
  all.append(runs.gathered_text(), (size_t)runs.gathered_length());
  return all;
}

// Well-formed UTF-8, no C0 control but tab, line feed and carriage return, no DEL and
// no C1 control.
void check_html_bytes(const std::string &html) {
  size_t i = 0;
  while (i < html.size()) {
    unsigned char c = (unsigned char)html[i];
    if (c < 0x80) {
      fuzz_check(c >= 0x20 ? c != 0x7f : (c == '\t' || c == '\n' || c == '\r'));
      i++;
      continue;
    }
    int n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    fuzz_check(c >= 0xc2 && c <= 0xf4 && i + (size_t)n <= html.size());
    uint32_t value = c & (0x7f >> n);
    for (int k = 1; k < n; k++) {
      unsigned char follow = (unsigned char)html[i + (size_t)k];
      fuzz_check((follow & 0xc0) == 0x80);
      value = value << 6 | (follow & 0x3f);
    }
    fuzz_check(value >= (n == 2 ? 0xa0u : n == 3 ? 0x800u : 0x10000u));
    fuzz_check(value <= 0x10ffff && (value < 0xd800 || value > 0xdfff));
    i += (size_t)n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  // The display's own diagnostics print above debug level 1; printing them all would
  // slow the search to a crawl.
  krel_debug_level = 0;
  fuzz_input in(data, size);
  model_view view;
  krel_ansi_display_core core(view);
  core.reset_colors();
  for (int step = 0; step < 64 && !in.empty(); step++) {
    int action = in.take_int(0, 15);
    if (action < 11) {
      std::string piece = in.take_text(in.take_int(0, 255) * 40);
      view.checking_ansi = action < 6;
      if (action < 6)
        core.display_ansi_text(piece.data(), (int)piece.size());
      else if (action < 9)
        core.display_tilde_text(piece.data(), (int)piece.size());
      else
        core.display_text(piece.c_str());
      view.checking_ansi = false;
    } else if (action == 11) {
      core.suspend_updates();
    } else if (action == 12) {
      core.resume_updates();
    } else if (action == 13) {
      core.clear();
    } else if (action == 14) {
      fuzz_output_file out;
      fuzz_check(krel_render_write_html(out.file, core.render_list().head(), palette, 0) == 1);
      check_html_bytes(out.finish());
    } else {
      fuzz_output_file out;
      fuzz_check(krel_render_write_text(out.file, core.render_list().head()) == 1);
    }
    const ansi_color_state &colors = core.color_state();
    fuzz_check(ansi_color_table_entry(colors.colour_code, colors.attrs) >= 0);
    if (!core.is_suspended()) fuzz_check(view.shown == list_text(core));
  }
  return 0;
}
