#include "panels/automap_grid.h"

#include <cstdio>
#include <cstring>

void krel_automap_grid::clear() {
  memset(cells, 0, sizeof cells);
}

const krel_automap_cell *krel_automap_grid::find(int x, int y) const {
  if (x < 0 || y < 0 || x >= krel_automap_cells || y >= krel_automap_cells) return nullptr;
  return &cells[x][y];
}

namespace {

enum class store_kind { offset, low_bits, high_bits, room };

// One section of the text: how many lines, how many characters (or groups) a line may
// hold, and where line k, item j lands (x = x_scale j + x_base, y = 2k + y_base).
struct section_rule {
  const char *name;
  int lines;
  int items;
  int x_base;
  int y_base;
  store_kind kind;
};

const section_rule sections[] = {
    {"1", 12, 11, 1, 0, store_kind::offset},    {"2", 11, 12, 0, 1, store_kind::offset},
    {"2a", 12, 12, 0, 0, store_kind::low_bits}, {"2b", 12, 12, 0, 0, store_kind::high_bits},
    {"3", 11, 11, 1, 1, store_kind::room},
};

// Reads the text as the server sends it; the end of the given length reads as a NUL.
struct text_reader {
  const unsigned char *text;
  int64_t length;
  int64_t pos;

  int peek() const { return pos < length ? text[pos] : 0; }
  int peek_at(int64_t ahead) const { return pos + ahead < length ? text[pos + ahead] : 0; }
};

int32_t signed_code(int byte) {
  return (int32_t)(int8_t)(uint8_t)byte;
}

void add_report(krel_automap_parse_result *result, const char *section, int32_t value) {
  if (result->report_count >= krel_automap_max_reports) return;
  snprintf(result->reports[result->report_count++], krel_automap_report_size,
           "Error in krel_automap_renderer::display_socket_data() - bogus char '%d' found in section %s.", (int)value,
           section);
}

void store(krel_automap_grid &grid, const section_rule &rule, int k, int j, const unsigned char *bytes) {
  krel_automap_cell &cell = grid.at(2 * j + rule.x_base, 2 * k + rule.y_base);
  switch (rule.kind) {
    case store_kind::offset:
      cell.word[4] = signed_code(bytes[0]) - 64;
      break;
    case store_kind::low_bits:
      cell.word[4] = bytes[0] & 0x3F;
      break;
    case store_kind::high_bits:
      cell.word[4] |= (int32_t)(bytes[0] & 0x3F) << 16;
      break;
    case store_kind::room:
      for (int w = 0; w < 4; w++) cell.word[w] = signed_code(bytes[w]) - 64;
      break;
  }
}

enum class line_end { newline, text_end };

// Reads one line of a section from its first character; leaves the reader on the
// newline or the end that closed it.
line_end read_line(text_reader &in, const section_rule &rule, int k, krel_automap_parse_result *result) {
  int width = rule.kind == store_kind::room ? 4 : 1;
  int stored = 0;
  for (;;) {
    int c = in.peek();
    if (c == '\n') return line_end::newline;
    if (c == 0) {
      // A line cut off after what it stored has lost its newline: say so.
      if (stored > 0) add_report(result, rule.name, 0);
      return line_end::text_end;
    }
    if (stored >= rule.items) {
      add_report(result, rule.name, signed_code(c));
      while (in.peek() != '\n' && in.peek() != 0) in.pos++;
      return in.peek() == '\n' ? line_end::newline : line_end::text_end;
    }
    // A group of section 3 is taken only whole; one cut by a newline or the end is
    // dropped and its line ends there.
    unsigned char group[4];
    for (int w = 0; w < width; w++) {
      int g = in.peek_at(w);
      if (g == '\n' || g == 0) {
        in.pos += w;
        if (g == 0) add_report(result, rule.name, 0);
        return g == '\n' ? line_end::newline : line_end::text_end;
      }
      group[w] = (unsigned char)g;
    }
    store(result->grid, rule, k, stored, group);
    stored++;
    in.pos += width;
  }
}

}  // namespace

void krel_automap_parse(const char *text, int64_t length, krel_automap_parse_result *result) {
  result->grid.clear();
  result->scroll_letter = 0;
  result->zoom_direction = 0;
  result->zoom_counter = 0;
  result->report_count = 0;
  if (!text || length <= 0) return;

  text_reader in{(const unsigned char *)text, length, 0};
  result->scroll_letter = in.peek();
  if (result->scroll_letter == 0) return;
  in.pos = 1;

  bool ended = false;
  for (const section_rule &rule : sections) {
    for (int k = 0; k < rule.lines && !ended; k++) {
      // Only the first line of section 1 can start on a newline: everywhere else the
      // newlines after a line were skipped already. Such a line is empty.
      if (in.peek() == 0) {
        ended = true;
        break;
      }
      if (read_line(in, rule, k, result) == line_end::text_end) {
        ended = true;
        break;
      }
      while (in.peek() == '\n') in.pos++;
    }
    if (ended) break;
  }

  int zoom = in.peek();
  if (ended || zoom == 0) return;
  result->zoom_direction = signed_code(zoom) - 64;
  if (zoom == 'A') result->zoom_counter = 1;
  if (zoom == 'B') result->zoom_counter = 9;
}

void krel_automap_scroll_offsets(int32_t scroll_letter, int32_t c, int32_t *dx, int32_t *dy) {
  // Letters "A" to "H": north, east, south, west, north-east, south-east, south-west,
  // north-west, in units of two cells.
  static const int8_t steps[8][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  *dx = 0;
  *dy = 0;
  if (scroll_letter < 'A' || scroll_letter > 'H') return;
  *dx = steps[scroll_letter - 'A'][0] * 2 * c;
  *dy = steps[scroll_letter - 'A'][1] * 2 * c;
}
