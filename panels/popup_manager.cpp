/*
 * Turns the server's window definitions into hidden pop-up windows, each reached through a button
 * in one of two linked lists, and carries their places and sizes to and from the settings through
 * the host. A definition passes through name cutting, duplicate and limit checks, sizing from the
 * stored record or from cells, and then linking at the head of a list. Look-ups, toggling by
 * number and saving walk the row's list before the menu-only one. A reset must save while the
 * windows still exist, since deleting a button also deletes its window.
 */
#include "panels/popup_manager.h"

#include <cstring>
#include <string>

#include "client/wendle_rpc_messages.pb.h"
#include "panels/popup_button.h"
#include "panels/popup_host.h"
#include "panels/popup_window.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "widgets/display_utils.h"
#include "widgets/wendle_ansi_window.h"

namespace {

// A server text cut to size - 1 bytes, as every bounded panel text is.
std::string cut_text(const std::string &text, size_t size) {
  // With size 6000, a text of 5999 bytes is kept whole and one of 6000 loses its last byte.
  return text.size() < size ? text : text.substr(0, size - 1);
}

void delete_list(krel_popup_button **list) {
  while (*list) {
    // The link is read before the delete, because it lives inside the button being freed.
    krel_popup_button *next = (*list)->next;
    delete *list;
    *list = next;
  }
}

}  // namespace

krel_popup_manager::krel_popup_manager(wxWindow *parent_window, krel_popup_host *popup_host)
    : krel_transparent_window(parent_window), host(popup_host) {}

krel_popup_manager::~krel_popup_manager() {
  // Places and sizes are not saved here; a caller that wants them kept runs reset() or
  // save_window_geometry() first.
  delete_all();
}

void krel_popup_manager::delete_all() {
  delete_list(&buttons);
  delete_list(&menu_only);
  count = 0;
}

krel_popup_button *krel_popup_manager::find_button(const char *name) const {
  // Labels hold cut names, so a 150-byte name is compared by its first 99 bytes. The comparison is
  // case-sensitive, and a button that has lost its window is passed over.
  char cut[krel_popup_name_size];
  krel_popup_cut_name(name, cut);
  for (krel_popup_button *list : {buttons, menu_only}) {
    for (krel_popup_button *b = list; b; b = b->next) {
      if (b->get_window() && strcmp(b->get_label(), cut) == 0) return b;
    }
  }
  return nullptr;
}

krel_ansi_display *krel_popup_manager::find_display(const char *name) const {
  krel_popup_button *button = find_button(name);
  return button ? button->get_window()->get_display() : nullptr;
}

void krel_popup_manager::create_window(const wendle_rpc::popup_window &message) {
  char name[krel_popup_name_size];
  // The cut stands left of the && because it also fills name; behind the debug test it would be
  // skipped at low levels and name left unset.
  if (krel_popup_cut_name(message.name().c_str(), name) && krel_debug_level > 1) {
    krel_log_printf("Warning in krel_popup_manager::create_window(), name cut to '%s'.\n", krel_log_quote(name).text);
  }
  if (!name[0]) {
    if (krel_debug_level > 1) krel_log_printf("Error in krel_popup_manager::create_window(), no name.\n");
    return;
  }
  // A repeated definition changes nothing: the existing window keeps its title, size, command and
  // options. Testing this before the limit means a repeat is not logged as a refusal.
  if (find_display(name)) return;
  if (message.display_name().empty()) {
    if (krel_debug_level > 1) krel_log_printf("Error in krel_popup_manager::create_window(), no title.\n");
    return;
  }
  // Only delete_all() lowers count, so after 64 windows a 65th is refused until then.
  if (count >= krel_popup_max_windows) {
    if (krel_debug_level > 1) {
      krel_log_printf("Error in krel_popup_manager::create_window(), too many popup windows, '%s' refused.\n",
                      krel_log_quote(name).text);
    }
    return;
  }
  // For example, 0 columns become 80 and 1000 become 400.
  const int32_t columns = krel_popup_columns(message.columns());
  const int32_t rows = krel_popup_rows(message.rows());
  const std::string title = cut_text(message.display_name(), krel_popup_title_size);

  krel_popup_window *window = new krel_popup_window(get_parent(), wxID_ANY, title.c_str());
  window->columns = columns;
  window->rows = rows;
  wendle_ansi_window *display = window->get_display();
  display->set_noscroll(1);
  display->framed = 0;
  display->set_top_anchored(1);

  krel_popup_geometry geometry;
  host->read_geometry(name, &geometry);
  geometry.columns = columns;
  geometry.rows = rows;
  // A size from a damaged or hand-edited record still leaves a window that fits its
  // monitor and shows some of its text; so does a size from more cells than it shows.
  const wxPoint place(geometry.x, geometry.y);
  // Width 0 selects sizing from cells, whatever the other fields hold. A record with width 500 but
  // client width 0 falls to the outer size.
  if (geometry.width != 0 && geometry.client_width > 0 && geometry.client_height > 0) {
    window->restore_client_size(wxSize(geometry.client_width, geometry.client_height), place);
  } else if (geometry.width != 0) {
    window->restore_outer_size(wxSize(geometry.width, geometry.height), place);
  } else {
    window->size_from_cells(columns, rows, place);
  }
  if (!message.command().empty()) window->set_command(message.command().c_str());
  window->Move(geometry.x, geometry.y);
  // The record keeps its stored width and height, not the fitted ones, so a smaller monitor today
  // does not overwrite the player's size.
  host->store_geometry(name, geometry);

  const krel_popup_options options = krel_popup_read_options(message.options().data(), message.options().size());
  if (options.hide_scrollbar) display->set_scrollbar_enabled(0);
  if (options.no_wrap) display->set_word_wrap(0);

  krel_popup_button *button = new krel_popup_button(get_parent(), name, window, host);
  count++;
  host->add_menu_item(name);
  if (options.menu_only) {
    button->next = menu_only;
    menu_only = button;
    button->Hide();
    return;
  }
  // The newest button goes to the head and takes the leftmost place, so the whole row is laid out
  // again.
  button->next = buttons;
  buttons = button;
  button->Show(visible != 0);
  move_resize(x, y, w, h);
}

void krel_popup_manager::show(bool shown) {
  for (krel_popup_button *b = buttons; b; b = b->next) b->Show(shown);
}

void krel_popup_manager::move_resize(int row_x, int row_y, int, int row_h) {
  // For a row at (0, 0) of height 27 the side is 20, and the buttons start at x 4, 28 and 52, all
  // at y 4.
  const int side = krel_popup_button_side(row_h);
  int at = row_x + 4;
  for (krel_popup_button *b = buttons; b; b = b->next) {
    b->set_size(at, row_y + 4, side, side);
    at += side + 4;
  }
}

void krel_popup_manager::toggle_window_by_index(int32_t n) {
  if (n < 1) return;
  int32_t at = 0;
  for (krel_popup_button *list : {buttons, menu_only}) {
    for (krel_popup_button *b = list; b; b = b->next) {
      // With two row buttons and one menu-only window, 3 toggles the menu-only one. A number past
      // the end does nothing, and a new window shifts the numbers after it.
      if (++at == n) {
        b->toggle_state();
        return;
      }
    }
  }
}

int krel_popup_manager::toggle_window_by_name(const char *name) {
  krel_popup_button *button = find_button(name);
  if (!button) return 0;
  button->toggle_state();
  return 1;
}

void krel_popup_manager::flash_all_buttons() {
  for (krel_popup_button *b = buttons; b; b = b->next) b->start_flash();
}

void krel_popup_manager::save_window_geometry() {
  for (krel_popup_button *list : {buttons, menu_only}) {
    for (krel_popup_button *b = list; b; b = b->next) {
      krel_popup_window *window = b->get_window();
      if (!window) continue;
      krel_popup_geometry geometry;
      // Reading the record first preserves its columns and rows, which the window calls below do
      // not fill in.
      host->read_geometry(b->get_label(), &geometry);
      window->GetPosition(&geometry.x, &geometry.y);
      window->GetSize(&geometry.width, &geometry.height);
      window->GetClientSize(&geometry.client_width, &geometry.client_height);
      host->store_geometry(b->get_label(), geometry);
    }
  }
}

void krel_popup_manager::reset_window_positions() {
  for (krel_popup_button *list : {buttons, menu_only}) {
    for (krel_popup_button *b = list; b && b->get_window(); b = b->next) {
      krel_popup_window *window = b->get_window();
      krel_popup_geometry geometry;
      host->read_geometry(b->get_label(), &geometry);
      window->Move(krel_popup_home, krel_popup_home);
      window->size_from_cells(window->columns, window->rows, wxPoint(krel_popup_home, krel_popup_home));
      geometry.x = 0;
      geometry.y = 0;
      // Width 0 makes the next create_window() size the window from its cells again.
      geometry.width = 0;
      geometry.height = 0;
      geometry.client_width = 0;
      geometry.client_height = 0;
      host->store_geometry(b->get_label(), geometry);
    }
  }
}

void krel_popup_manager::reset() {
  save_window_geometry();
  delete_all();
  host->reset_menu();
}
