#pragma once
// The main frame's side of the server's pop-up windows: it makes the pop-up manager
// (panels/popup_manager.h) with the frame as parent and answers what the manager asks
// of the frame (panels/popup_host.h): the places and sizes in the character's settings,
// the Popups menu, the command processor and the focus.
//
// The Popups menu holds one check entry per pop-up window of the connection, newest
// first, with the ids 96 to 111 in the order the windows came (at most 16; later windows
// are reached through their buttons only), then a separator and "&Reset Window
// Positions" (113); before the first window and after every reset it holds only the
// disabled "Not Connected" (112). The entries are matched to windows by the name each
// was made for, kept here, not by the menu's text, which the toolkit reads for
// mnemonics. Nothing happens to a menu bar without a Popups menu. Main thread only.

#include <wx/event.h>

#include <cstdint>

#include "app/character_config.h"
#include "panels/popup_host.h"

class krel_mw;
class krel_popup_manager;
class wxMenu;

inline constexpr int32_t krel_popup_menu_first_id = 96;
inline constexpr int32_t krel_popup_menu_entries = 16;
inline constexpr int32_t krel_popup_menu_not_connected_id = 112;
inline constexpr int32_t krel_popup_menu_reset_positions_id = 113;
inline constexpr char krel_popup_menu_title[] = "&Popups";
// Stored places kept for windows the character has never seen this session: a server
// that names a new window on every connection cannot grow the settings file without end.
inline constexpr int32_t krel_popup_max_stored_places = character_config::max_popup_places;

class krel_mw_popups final : public krel_popup_host {
 public:
  explicit krel_mw_popups(krel_mw *frame);
  ~krel_mw_popups() override;
  krel_mw_popups(const krel_mw_popups &) = delete;
  krel_mw_popups &operator=(const krel_mw_popups &) = delete;

  krel_popup_manager *manager() const { return popups; }

  void read_geometry(const char *name, krel_popup_geometry *geometry) override;
  void store_geometry(const char *name, const krel_popup_geometry &geometry) override;
  // The frame's add_popup_menu_item, reset_popup_menu and the tick of one entry.
  void add_menu_item(const char *name) override;
  void reset_menu() override;
  void tick_menu_item(const char *name, int checked) override;
  void run_command(const char *line) override;
  void transfer_focus(wxWindow *window) override;

  // Entries added since the last reset.
  int32_t menu_count() const { return count; }

 private:
  wxMenu *find_menu(int *position) const;
  void on_window_entry(wxCommandEvent &event);
  void on_reset_positions(wxCommandEvent &event);

  krel_mw *frame;
  krel_popup_manager *popups;
  int32_t count = 0;
  char names[krel_popup_menu_entries][krel_popup_name_size] = {};
};
