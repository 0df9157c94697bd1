// A pop-up window's definition as the server sends it: the payload is parsed as the
// receive channel parses it, then bounded as the pop-up manager bounds it. Whatever the
// message, the kept name is the first bytes of the sent one, at most 99, and cutting it
// again changes nothing (so storing and looking up agree); columns, rows and sizes stay
// in their limits; the options match a plain model of whole words in any case; a window
// placed from the numbers ends on a monitor, and a size stored from them fits one.

#include <cctype>
#include <cstring>
#include <string>

#include "client/wendle_rpc_messages.pb.h"
#include "fuzz/fuzz_support.h"
#include "panels/popup_limits.h"

namespace {

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

std::string lower(std::string word) {
  for (char &c : word) c = (char)tolower((unsigned char)c);
  return word;
}

krel_popup_options model_options(const std::string &text) {
  krel_popup_options options;
  std::string word;
  for (size_t i = 0; i <= text.size(); i++) {
    if (i < text.size() && !is_separator(text[i])) {
      word += text[i];
      continue;
    }
    const std::string w = lower(word);
    if (w == "noscroll") options.hide_scrollbar = 1;
    if (w == "nowrap") options.no_wrap = 1;
    if (w == "menuonly") options.menu_only = 1;
    word.clear();
  }
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  wendle_rpc::popup_window message;
  if (!message.ParseFromArray(data, (int)size)) return 0;

  char name[krel_popup_name_size];
  krel_popup_cut_name(message.name().c_str(), name);
  const size_t kept = strlen(name);
  fuzz_check(kept < (size_t)krel_popup_name_size);
  fuzz_check(message.name().compare(0, kept, name) == 0);
  char again[krel_popup_name_size];
  fuzz_check(krel_popup_cut_name(name, again) == 0 && strcmp(again, name) == 0);

  const int32_t columns = krel_popup_columns(message.columns());
  const int32_t rows = krel_popup_rows(message.rows());
  fuzz_check(columns >= 1 && columns <= krel_popup_max_columns);
  fuzz_check(rows >= 1 && rows <= krel_popup_max_rows);
  const int32_t stored = krel_popup_stored_pixels(message.columns());
  fuzz_check(stored >= 1 && stored <= krel_popup_max_pixels);

  // The largest cells of any font size the settings allow stay far from overflow.
  int width = 0;
  int height = 0;
  krel_popup_client_size(columns, rows, 200, 300, &width, &height);
  fuzz_check(width >= 1 && height >= 1);

  const krel_popup_options options = krel_popup_read_options(message.options().data(), message.options().size());
  const krel_popup_options model = model_options(message.options());
  fuzz_check(options.hide_scrollbar == model.hide_scrollbar);
  fuzz_check(options.no_wrap == model.no_wrap);
  fuzz_check(options.menu_only == model.menu_only);

  int x = message.columns();
  int y = message.rows();
  // Windows up to almost twice the primary monitor's width, on a desktop of two
  // monitors side by side, the second one larger and lower.
  const int w = 1 + (int)(((uint32_t)message.columns() ^ (uint32_t)message.rows()) % 2400u);
  const std::vector<krel_display_area> monitors = {{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
                                                   {{1280, 200, 1920, 1080}, {1280, 200, 1920, 1080}}};
  const int kept_x = x;
  const int kept_y = y;
  const int moved = krel_popup_keep_on_display(&x, &y, w, monitors);
  fuzz_check(krel_popup_on_monitor(x, y, w, monitors[0].whole) || krel_popup_on_monitor(x, y, w, monitors[1].whole));
  fuzz_check(moved != 0 || (x == kept_x && y == kept_y));

  // A stored size fits the monitor it is placed on, and never falls below the least.
  const wxSize least(100, 60);
  const wxSize fitted =
      krel_popup_fit_stored_size(wxSize(message.columns(), message.rows()), wxPoint(kept_x, kept_y), least, monitors);
  fuzz_check(fitted.x >= least.x && fitted.x <= 1920 && fitted.y >= least.y && fitted.y <= 1080);
  return 0;
}
