#pragma once
// The main frame's menu bar as data: seven menus, each a run of entries in menu order.
// A submenu is its title entry, its own entries, and an end entry; a radio group
// entry stands for the items of one of the radio groups of menu_ids.h, in their order,
// so the items a setting ticks and the items the menu shows are the same list. Labels
// carry "&" before the mnemonic letter and no accelerator (the keyboard belongs to the
// command line); every help string is empty.
//
// The builder makes the toolkit's menus from the table; the check and enable
// operations look an id up first and skip one the bar does not hold, since the
// toolkit asserts on a missing id. Main thread only.

#include <cstdint>

#include "app/menu_ids.h"

class wxMenu;
class wxMenuBar;

enum class krel_menu_kind : uint8_t { normal, check, radio_group, separator, submenu, submenu_end };

struct krel_menu_entry {
  krel_menu_kind kind;
  int32_t id;         // normal and check items; 0 otherwise
  const char *label;  // items and submenus; null otherwise
  const krel_menu_radio_group *group = nullptr;
  // The item is greyed once its menu is on the bar.
  bool disabled = false;
};

struct krel_menu_table {
  const char *title;
  const krel_menu_entry *entries;
  int32_t count;
};

constexpr int32_t krel_menu_count = 7;
extern const krel_menu_table krel_menu_bar_table[krel_menu_count];
// The Popups menu's place on the bar; the pop-up manager replaces that menu.
constexpr int32_t krel_popups_menu_index = 3;
inline constexpr char krel_popups_menu_title[] = "&Popups";

// The menu items that size the automap: usable only while it is shown.
extern const int32_t krel_map_size_menu_ids[5];

// A new menu bar holding the seven menus of the table.
wxMenuBar *krel_build_menu_bar();
// Puts a new Popups menu holding only the greyed "Not Connected" item in the place of
// the bar's Popups menu, which is deleted (the pop-up manager's reset). bar may be null.
void krel_menu_bar_reset_popups(wxMenuBar *bar);

// Ticks (on) or clears the check or radio item id; a radio item is only ever ticked
// (ticking one clears the rest of its group). An id the bar lacks, or an item that is
// neither, is skipped. bar may be null.
void krel_menu_bar_check(wxMenuBar *bar, int32_t id, bool on);
// Enables or greys item id; a missing id is skipped. bar may be null.
void krel_menu_bar_enable(wxMenuBar *bar, int32_t id, bool on);
// The automap's size items follow whether the automap is shown.
void krel_update_map_menu(wxMenuBar *bar, bool automap_shown);
