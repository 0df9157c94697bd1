#pragma once
// A font whose printable ASCII characters (32..126) are rendered once, white on black,
// into glyph bitmaps, so that text is drawn and measured by copying and adding up
// glyph cells, never through the toolkit's text drawing. Every byte of a text is folded
// to its glyph by one look-up (krel_glyph_set::lookup): bytes 128..255 use the glyph
// of their low 7 bits, control codes and 127 have none. Main thread only; rendering
// needs the toolkit to be running.
//
// Point sizes are kept within 1..max_point_size, so that no font can ask for glyph
// bitmaps of unbounded size.

#include <wx/font.h>

#include <cstdint>
#include <vector>

#include "krel_bitmap.h"
#include "pixel_surface.h"

class krel_font : public wxFont {
 public:
  static constexpr int min_point_size = 1;
  static constexpr int max_point_size = 200;
  // Largest side of a glyph cell in pixels.
  static constexpr int max_glyph_side = 1024;

  // points within min_point_size..max_point_size.
  static int bounded_point_size(int points);
  // The description a font takes over from font: an invalid font gives the default
  // description (8 points, teletype), and the size is kept within the bounds.
  static wxFont described_by(const wxFont &font);

  krel_font(int point_size, wxFontFamily family, wxFontStyle style, wxFontWeight weight, bool underlined,
            const wxString &face_name, wxFontEncoding encoding);
  // Takes over the font's description (described_by).
  explicit krel_font(const wxFont &font);
  // The description and the compact flag of the other font, with glyphs of its own.
  krel_font(const krel_font &font);
  // Both take over the description (not when assigning a font to itself) and render
  // the glyphs again; the first keeps `compact`, the second copies it.
  krel_font &operator=(const wxFont &font);
  krel_font &operator=(const krel_font &font);
  ~krel_font() override;

  int GetPointSize() const override;
  // Sets the size (kept within the bounds above), then renders the glyphs again.
  void SetPointSize(int point_size) override;

  void render_glyphs();
  // Width and height of the glyph of a character code or text byte (0..255, folded as
  // text bytes are); 0 and 0 when it has none. Either pointer may be null.
  void get_glyph_size(int code, int *width, int *height) const;
  // Sum of the glyph widths of the bytes of text and the height of the last one with a
  // glyph (0 when none); a null text leaves both outputs untouched.
  void GetTextExtent(const char *text, int *width, int *height) const;
  // The number of leading characters of text whose extent stays within width - 2
  // pixels: at least 1, at most 254.
  static int chars_that_fit(const krel_font &font, const char *text, int width);

  // The glyph cells as plain pixel surfaces, for drawing and measuring.
  const krel_glyph_set &glyph_set() const { return cells; }

  // The rendered glyphs by character code; entries 0..31 and 127 stay null. Owned.
  krel_bitmap *glyphs[128] = {};
  // Set by the settings: text views place their lines one pixel closer.
  int32_t compact = 0;

 private:
  void copy_glyph_pixels(int code);

  // A copy of each glyph's pixels made when it was rendered, so that drawing a text
  // needs no toolkit call per character.
  std::vector<uint8_t> glyph_pixels[128];
  krel_pixel_surface glyph_cells[128];
  krel_glyph_set cells;
};
