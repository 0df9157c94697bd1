// The ANSI display's parsers and render list on hostile game text. The input is a
// script: each step feeds a piece of text to the ANSI parser, the tilde parser or the
// plain door, or suspends, resumes or clears the display, or writes the logs. After
// every step, whenever the view is not suspended, it must show exactly what the render
// list holds (nothing lost, nothing doubled, however runs were cut, suspended and
// replayed); the colour state must name a colour; the HTML log must hold only
// well-formed UTF-8 without the control characters HTML refuses; and what the ANSI
// parser shows never holds an ESC, a carriage return or a byte above 0x7E other than
// what it turned into dots. The same script runs a second time on a display whose render
// list shares its text with a scroll-back store, beside a store fed the same text
// apart: the logs, the list and the store's runs and display lines must be the same.

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "widgets/ansi_display_core.h"
#include "widgets/game_log_writer.h"
#include "widgets/text_store.h"

namespace {

const uint32_t palette[24] = {
    0x606060, 0xa0a0a0, 0xffffff, 0x550000, 0xaa0000, 0xff5555, 0x774000, 0xaa8800,
    0xffff55, 0x005500, 0x00aa00, 0x55ff55, 0x008060, 0x0080aa, 0x40ffff, 0x000088,
    0x0000cc, 0x5050ff, 0x550088, 0xaa00cc, 0xff40ff, 0x606060, 0xa0a0a0, 0xffffff,
};

class model_view : public ansi_display_host {
 public:
  model_view(krel_text_store *store = nullptr, bool share = false) : store(store), share(share) {}
  void set_text_colors(const krel_rgb &fg, const krel_rgb &) override {
    if (store) store->text_colour = fg;
  }
  void add_text(const char *text) override {
    if (store) store->add_text(text);
    shown += text;
    if (checking_ansi) {
      for (const char *p = text; *p; p++) {
        unsigned char c = (unsigned char)*p;
        fuzz_check(c == '\t' || c == '\n' || (c >= 0x1c && c <= 0x7e));
      }
    }
  }
  void clear_text() override {
    shown.clear();
    if (store) store->clear();
  }
  krel_text_journal *shared_journal() override { return share ? &store->journal : nullptr; }
  void scroll_to_end() override {}
  int visible_rows() override { return 3; }
  const uint32_t *color_table() override { return palette; }
  void line_hook(krel_string_buffer *line) override {
    fuzz_check(line->length <= line->capacity);
    fuzz_check(strchr(line->text(), '\n') == nullptr);
  }

  krel_text_store *store;
  bool share;
  std::string shown;
  bool checking_ansi = false;
};

std::string list_text(const krel_ansi_display_core &core) {
  std::string all;
  core.render_list().for_each_run([&](const krel_render_list &run) {
    size_t n = strlen(run.text);
    fuzz_check(n > 0 && n <= (size_t)render_run_capacity && n == (size_t)run.length);
    all += run.text;
  });
  return all;
}

// The list's runs with their colours, attributes and codes.
std::string list_runs(const krel_ansi_display_core &core) {
  std::string all;
  core.render_list().for_each_run([&](const krel_render_list &run) {
    char head[48];
    snprintf(head, sizeof head, "{%d %d %d %d %d}", run.r, run.g, run.b, run.attrs, run.code);
    all += head;
    all += run.text;
  });
  return all;
}

// A store's source text with its colours (where runs are cut does not show), and its
// display lines.
std::string store_text(const krel_text_store &store) {
  std::string all;
  krel_rgb colour = {-1, -1, -1};
  int32_t lines = 0;
  store.for_each_source_run([&](const krel_text_piece &piece, int32_t line) {
    if (piece.colour != colour) {
      colour = piece.colour;
      char head[48];
      snprintf(head, sizeof head, "{%d %d %d}", colour.r, colour.g, colour.b);
      all += head;
    }
    all.append(piece.text, (size_t)piece.length);
    lines = line;
  });
  all += "{source lines " + std::to_string(lines) + " " + std::to_string(store.source_line_count()) + "}";
  for (int32_t i = 0; i <= store.last_line; i++) {
    const krel_textctrl_render_line *line = store.line(i);
    char head[48];
    snprintf(head, sizeof head, "[%d %d]", line->width, line->ends_with_newline);
    all += head;
    krel_text_store::for_each_piece(
        line, [&](const krel_text_piece &piece) { all.append(piece.text, (size_t)piece.length); });
  }
  return all;
}

std::string written_log(const krel_ansi_display_core &core, bool html) {
  fuzz_output_file out;
  if (html)
    fuzz_check(krel_render_write_html(out.file, core.render_list(), palette, 0) == 1);
  else
    fuzz_check(krel_render_write_text(out.file, core.render_list()) == 1);
  return out.finish();
}

void set_up_store(krel_text_store &store) {
  int32_t widths[256];
  for (int i = 0; i < 256; i++) widths[i] = i >= 32 && i < 127 ? 7 : 0;
  store.set_metrics(widths, 12);
  store.set_wrap_width(140);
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
  krel_text_store apart_store, shared_store;
  set_up_store(apart_store);
  set_up_store(shared_store);
  model_view view(&apart_store, false);
  model_view shared_view(&shared_store, true);
  krel_ansi_display_core core(view);
  krel_ansi_display_core shared(shared_view);
  core.reset_colors();
  shared.reset_colors();
  for (int step = 0; step < 64 && !in.empty(); step++) {
    int action = in.take_int(0, 15);
    if (action < 11) {
      std::string piece = in.take_text(in.take_int(0, 255) * 40);
      view.checking_ansi = action < 6;
      if (action < 6) {
        core.display_ansi_text(piece.data(), (int)piece.size());
        shared.display_ansi_text(piece.data(), (int)piece.size());
      } else if (action < 9) {
        core.display_tilde_text(piece.data(), (int)piece.size());
        shared.display_tilde_text(piece.data(), (int)piece.size());
      } else {
        core.display_text(piece.c_str());
        shared.display_text(piece.c_str());
      }
      view.checking_ansi = false;
    } else if (action == 11) {
      core.suspend_updates();
      shared.suspend_updates();
    } else if (action == 12) {
      core.resume_updates();
      shared.resume_updates();
    } else if (action == 13) {
      core.clear();
      shared.clear();
    } else if (action == 14) {
      std::string html = written_log(core, true);
      check_html_bytes(html);
      fuzz_check(written_log(shared, true) == html);
    } else {
      fuzz_check(written_log(shared, false) == written_log(core, false));
    }
    const ansi_color_state &colors = core.color_state();
    fuzz_check(ansi_color_table_entry(colors.colour_code, colors.attrs) >= 0);
    if (!core.is_suspended()) fuzz_check(view.shown == list_text(core));
    fuzz_check(list_runs(shared) == list_runs(core));
    fuzz_check(shared_view.shown == view.shown);
    fuzz_check(store_text(shared_store) == store_text(apart_store));
  }
  if (!in.empty() || size % 7 == 0) {
    // Now and then a width change lays both stores out again.
    apart_store.set_wrap_width(63);
    shared_store.set_wrap_width(63);
    apart_store.rewrap();
    shared_store.rewrap();
    fuzz_check(store_text(shared_store) == store_text(apart_store));
  }
  return 0;
}
