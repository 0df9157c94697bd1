/*
 * Stands between the pop-up window manager and the frame: it keeps the pop-up menu, moves window
 * geometry to and from the settings, and passes commands and focus requests on. The slot k in
 * names belongs to the menu id krel_popup_menu_first_id + k, and count is the number of slots in
 * use. Adding, ticking and choosing an entry all rest on that pairing, and reset_menu starts the
 * numbering again from 0.
 */
#include "app/krel_mw_popups.h"

#include <wx/menu.h>

#include <cstring>

#include "app/character_config.h"
#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "panels/popup_manager.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

// With different sizes a long name could be stored under one cut and looked up under another, and
// its geometry would not be found.
static_assert(popup_window_geometry::name_size == krel_popup_name_size,
              "the settings record and the pop-up windows cut names alike");

namespace {

// A pop-up name as a menu text: 8-bit text, with "&" doubled so it is shown, not
// taken as a mnemonic.
wxString menu_text(const char *name) {
  wxString text(name, wxConvISO8859_1);
  text.Replace("&", "&&");
  return text;
}

int32_t stored_places() {
  int32_t n = 0;
  for (const popup_window_geometry *w = DConfig::instance()->current_config->popup_window_list; w; w = w->next) n++;
  return n;
}

}  // namespace

krel_mw_popups::krel_mw_popups(krel_mw *owner) : frame(owner), popups(new krel_popup_manager(owner, this)) {
  // Both ends of a bound id range are included, hence the -1: 10 entries starting at id 500 would
  // take 500 to 509.
  frame->Bind(wxEVT_MENU, &krel_mw_popups::on_window_entry, this, krel_popup_menu_first_id,
              krel_popup_menu_first_id + krel_popup_menu_entries - 1);
  frame->Bind(wxEVT_MENU, &krel_mw_popups::on_reset_positions, this, krel_popup_menu_reset_positions_id);
}

krel_mw_popups::~krel_mw_popups() {
  // Unbind must repeat the event, method, object and ids given to Bind, or it removes nothing and
  // the frame goes on calling a destroyed object. The frame must therefore still exist when this
  // destructor runs.
  frame->Unbind(wxEVT_MENU, &krel_mw_popups::on_window_entry, this, krel_popup_menu_first_id,
                krel_popup_menu_first_id + krel_popup_menu_entries - 1);
  frame->Unbind(wxEVT_MENU, &krel_mw_popups::on_reset_positions, this, krel_popup_menu_reset_positions_id);
  delete popups;
}

void krel_mw_popups::read_geometry(const char *name, krel_popup_geometry *geometry) {
  popup_window_geometry record;
  DConfig::GetPopupWindowGeometry(&record, name);
  geometry->x = record.x;
  geometry->y = record.y;
  geometry->columns = record.columns;
  geometry->rows = record.rows;
  geometry->width = record.width;
  geometry->height = record.height;
  geometry->client_width = record.client_width;
  geometry->client_height = record.client_height;
}

void krel_mw_popups::store_geometry(const char *name, const krel_popup_geometry &geometry) {
  // The limit stops new names only. A window that already has a record can still update it when
  // the list is full.
  if (!DConfig::instance()->current_config->find_popup(name) && stored_places() >= krel_popup_max_stored_places) {
    if (krel_debug_level > 1) {
      krel_log_printf("Warning in krel_mw_popups::store_geometry(), too many stored windows, '%s' not kept.\n",
                      krel_log_quote(name).text);
    }
    return;
  }
  popup_window_geometry record;
  snprintf(record.name, sizeof record.name, "%s", name ? name : "");
  record.x = geometry.x;
  record.y = geometry.y;
  record.columns = geometry.columns;
  record.rows = geometry.rows;
  record.width = geometry.width;
  record.height = geometry.height;
  record.client_width = geometry.client_width;
  record.client_height = geometry.client_height;
  DConfig::StorePopupWindowGeometry(record);
}

// position is optional and is written only when the menu is found; otherwise it keeps the caller's
// value.
wxMenu *krel_mw_popups::find_menu(int *position) const {
  wxMenuBar *bar = frame->GetMenuBar();
  if (!bar) return nullptr;
  const int at = bar->FindMenu(krel_popup_menu_title);
  if (at == wxNOT_FOUND) return nullptr;
  if (position) *position = at;
  return bar->GetMenu(at);
}

void krel_mw_popups::add_menu_item(const char *name) {
  wxMenu *menu = find_menu(nullptr);
  if (!menu) return;
  if (menu->FindItem(krel_popup_menu_not_connected_id)) menu->Destroy(krel_popup_menu_not_connected_id);
  // The reset entry is missing only until the first window is added after a fresh menu, so the
  // separator and the entry are appended once.
  if (!menu->FindItem(krel_popup_menu_reset_positions_id)) {
    menu->AppendSeparator();
    menu->Append(krel_popup_menu_reset_positions_id, "&Reset Window Positions");
  }
  // Checked before anything is inserted: one more entry would write past the end of names and use
  // an id outside the bound range.
  if (count >= krel_popup_menu_entries) {
    if (krel_debug_level > 1) krel_log_printf("krel_mw::add_popup_menu_item : too many popup windows!\n");
    return;
  }
  // New entries go in at the top while ids count upwards. After A and then B the menu shows B
  // above A, yet A keeps slot 0, so an item's position must not be used as its index.
  menu->InsertCheckItem(0, krel_popup_menu_first_id + count, menu_text(name), wxEmptyString);
  snprintf(names[count], sizeof names[count], "%s", name ? name : "");
  count++;
}

void krel_mw_popups::reset_menu() {
  // Comes before the menu lookup, so the old names are dropped even when the frame has no such
  // menu.
  count = 0;
  int position = 0;
  wxMenu *old_menu = find_menu(&position);
  if (!old_menu) return;
  wxMenu *menu = new wxMenu;
  menu->Append(krel_popup_menu_not_connected_id, "Not Connected");
  wxMenuBar *bar = frame->GetMenuBar();
  const wxString title = bar->GetMenuLabel(position);
  // Replace gives the new menu to the bar and hands the old one back to the caller, who has to
  // delete it.
  delete bar->Replace(position, menu, title);
  menu->Enable(krel_popup_menu_not_connected_id, false);
}

void krel_mw_popups::tick_menu_item(const char *name, int checked) {
  wxMenu *menu = find_menu(nullptr);
  if (!menu || !name) return;
  for (int32_t k = 0; k < count; k++) {
    // The search ends at the first match, so if a name was added twice only the earlier slot is
    // ticked.
    if (strcmp(names[k], name) != 0) continue;
    if (menu->FindItem(krel_popup_menu_first_id + k)) menu->Check(krel_popup_menu_first_id + k, checked != 0);
    return;
  }
}

void krel_mw_popups::run_command(const char *line) {
  frame->process_user_command(line, 0);
}

void krel_mw_popups::transfer_focus(wxWindow *window) {
  transfer_focus_main(window);
}

void krel_mw_popups::on_window_entry(wxCommandEvent &event) {
  const int32_t k = event.GetId() - krel_popup_menu_first_id;
  // The bound range covers the full set of slots, but only those below count hold a current name.
  // With count 3, k from 0 to 2 passes and anything else is ignored, which keeps names left from
  // before a reset from being used.
  if (k < 0 || k >= count) return;
  popups->toggle_window_by_name(names[k]);
}

void krel_mw_popups::on_reset_positions(wxCommandEvent &) {
  popups->reset_window_positions();
}
