/*
 * Turns constant entry tables into wxWidgets menus and later finds single items by id to tick,
 * grey or replace them. A recursive walk over one flat table yields nested submenus, with the read
 * index handed back from each level to the one above. Building has a fixed order: a menu is
 * filled, put on the bar, and then has its disabled entries greyed through the same id lookup that
 * later updates use. The bar itself holds the tick and enable state; the tables stay unchanged, so
 * a menu can be rebuilt from them at any time.
 */
#include "app/menu_bar.h"

#include <wx/menu.h>

namespace {

using kind = krel_menu_kind;

constexpr krel_menu_entry item(int32_t id, const char *label) {
  return {kind::normal, id, label};
}
constexpr krel_menu_entry check_item(int32_t id, const char *label) {
  return {kind::check, id, label};
}
// Keeps the address of the group rather than a copy, so its items are read when a menu is built
// and the group must still exist then.
constexpr krel_menu_entry radios(const krel_menu_radio_group &group) {
  return {kind::radio_group, 0, nullptr, &group};
}
constexpr krel_menu_entry submenu(const char *label) {
  return {kind::submenu, 0, label};
}
constexpr krel_menu_entry end_submenu() {
  return {kind::submenu_end, 0, nullptr};
}
constexpr krel_menu_entry separator() {
  return {kind::separator, 0, nullptr};
}

const krel_menu_entry file_menu[] = {
    item(menu_file_connect, "&Connect"),
    item(menu_file_disconnect, "&Disconnect"),
    separator(),
    item(menu_file_save_logfile, "&Save Logfile"),
    separator(),
    item(menu_file_clear_scrollback, "C&lear Scrollback"),
    separator(),
    item(menu_file_save_and_quit, "Save and &Quit"),
};

// Each submenu() needs its own end_submenu(), because nesting is expressed by order alone. Entries
// between the two land in the submenu, as "Bar Invert" does in "Group Display".
const krel_menu_entry preferences_menu[] = {
    submenu("Layout"),
    radios(menu_layout_group),
    end_submenu(),
    separator(),
    submenu("Group Display"),
    radios(menu_group_display_group),
    check_item(menu_group_bar_invert, "Bar Invert"),
    end_submenu(),
    check_item(menu_status_bar, "&Status Bar"),
    check_item(menu_sky_bar, "S&ky Bar"),
    check_item(menu_hp_bar, "HP Bar"),
    check_item(menu_enemy_hp_bar, "Enemy HP Bar"),
    check_item(menu_exp_bar, "E&xp Bar"),
    check_item(menu_color_flash, "Show &Color Flash Events"),
    separator(),
    check_item(menu_channel_window, "Tabbed &Channel Window"),
    check_item(menu_channel_dupe, "D&uplicate Channel Sends in Main Window"),
    separator(),
    check_item(menu_popup_buttons, "&Popup Buttons"),
    check_item(menu_function_key_buttons, "&Function Key Buttons"),
    check_item(menu_direction_buttons, "&Direction Buttons"),
    check_item(menu_hint_buttons, "&Hint Buttons"),
    check_item(menu_tooltips, "&Tooltips"),
    separator(),
    check_item(menu_select_last_command, "Select &Last Command"),
    check_item(menu_local_echo, "&Enable Local Echo"),
    check_item(menu_command_separator, "Command Separator"),
    check_item(menu_number_pad, "Move Using &Number Pad"),
    separator(),
    check_item(menu_main_scrollbar, "Main Scrollbar"),
    check_item(menu_locking_scrollback, "Locking Scrollback"),
    check_item(menu_url_linking, "Enable URL Linking"),
    separator(),
    check_item(menu_enable_sounds, "Enable Sounds"),
    check_item(menu_enable_music, "Enable Music"),
    separator(),
    item(menu_use_default_preferences, "Use Default Preferences"),
};

const krel_menu_entry themes_menu[] = {
    submenu("Button Colors"),
    radios(menu_button_colors_group),
    end_submenu(),
    submenu("Background Colors"),
    radios(menu_background_colors_group),
    end_submenu(),
    submenu("Background Styles"),
    radios(menu_background_style_group),
    end_submenu(),
    item(menu_default_color_background, "Default Color/Background"),
    separator(),
    submenu("Font Colors"),
    radios(menu_font_colors_group),
    end_submenu(),
    item(menu_bigger_font, "Bigger Font"),
    item(menu_smaller_font, "Smaller Font"),
    check_item(menu_compact_font, "Compact Font"),
    separator(),
    item(menu_change_font, "Change &Font"),
    item(menu_change_button_font, "Change &Button/UI Font"),
};

// Written out field by field because the helper functions leave disabled at false.
const krel_menu_entry popups_menu[] = {
    {kind::normal, menu_popups_not_connected, "Not Connected", nullptr, true},
};

// menu_maps_page also stands in the Online Info menu. Both items send the same id and so run the
// same handler, while a lookup by that id yields a single item.
const krel_menu_entry maps_menu[] = {
    item(menu_maps_page, "&Online Maps"),
    separator(),
    check_item(menu_automap, "&Automap"),
    check_item(menu_docked_map, "Docked Map"),
    separator(),
    item(menu_big_map, "Big Map"),
    item(menu_medium_map, "Medium Map"),
    item(menu_small_map, "Small Map"),
    separator(),
    item(menu_increase_map_size, "Increase Map Size"),
    item(menu_decrease_map_size, "Decrease Map Size"),
};

const krel_menu_entry online_info_menu[] = {
    item(menu_web_site, "Vellmora &Web Site"),
    item(menu_player_forums, "Player &Forums"),
    item(menu_help_search, "&Help Search"),
    separator(),
    item(menu_maps_page, "&Maps"),
    item(menu_quests, "&Quests"),
    item(menu_spells_and_skills, "S&pells and Skills"),
    item(menu_shops_and_stores, "&Shops and Stores"),
    separator(),
    item(menu_game_rules, "Game &Rules"),
    item(menu_all_commands, "All &Commands"),
    item(menu_socials, "S&ocials"),
    item(menu_faq, "F.A.&Q."),
    separator(),
    item(menu_recent_changes, "Recent &Changes"),
};

const krel_menu_entry help_menu[] = {
    item(menu_help_keyboard_shortcuts, "&Keyboard Shortcuts"),
    item(menu_help_basic_commands, "&Basic Commands"),
    item(menu_help_more_commands, "&More Commands"),
    separator(),
    item(menu_help_about, "&About"),
};

// The count comes from sizeof, so entries must be a real array; a pointer would compile and give a
// wrong count. file_menu, for example, gives 8, separators included.
#define MENU(title, entries) \
  { title, entries, (int32_t)(sizeof entries / sizeof entries[0]) }

wxString label_text(const char *label) {
  return wxString::FromAscii(label);
}

// Appends entries from at onwards to menu, up to the end of the table or of the
// submenu being filled; answers the index after the last one used. Each submenu is
// filled completely before its entry joins the parent.
int32_t append_entries(wxMenu *menu, const krel_menu_table &table, int32_t at) {
  while (at < table.count) {
    // The index moves on before the switch, so a submenu's recursive call starts at the entry
    // after its title.
    const krel_menu_entry &entry = table.entries[at++];
    switch (entry.kind) {
      case kind::normal:
        menu->Append(entry.id, label_text(entry.label));
        break;
      case kind::check:
        menu->AppendCheckItem(entry.id, label_text(entry.label));
        break;
      case kind::radio_group:
        // The toolkit joins adjacent radio items into one group, so two radio_group entries in a
        // row would merge. Another kind of entry has to stand between them.
        for (int32_t i = 0; i < entry.group->count; i++) {
          menu->AppendRadioItem(entry.group->items[i].id, label_text(entry.group->items[i].label));
        }
        break;
      case kind::separator:
        menu->AppendSeparator();
        break;
      case kind::submenu: {
        wxMenu *inner = new wxMenu;
        // Takes over the index the inner call stopped at, so the submenu's entries are not added
        // again to the parent. In preferences_menu "Layout" is entry 0: the inner call starts at
        // 1, meets the end entry at 2 and returns 3, the separator.
        at = append_entries(inner, table, at);
        menu->AppendSubMenu(inner, label_text(entry.label));
        break;
      }
      case kind::submenu_end:
        // At the top level this would end the whole menu early, so a stray end entry drops
        // everything after it.
        return at;
    }
  }
  return at;
}

// The caller owns the menu until it hands it to a bar.
wxMenu *build_menu(const krel_menu_table &table) {
  wxMenu *menu = new wxMenu;
  append_entries(menu, table, 0);
  return menu;
}

// Greys the table's disabled items; the toolkit wants them on the bar first.
void grey_disabled_items(wxMenuBar *bar, const krel_menu_table &table) {
  // A flat pass reaches entries inside submenus too, since the lookup by id also searches nested
  // menus.
  for (int32_t i = 0; i < table.count; i++) {
    if (table.entries[i].disabled) krel_menu_bar_enable(bar, table.entries[i].id, false);
  }
}

}  // namespace

// The order here is the order on the bar, and Popups must stay at krel_popups_menu_index: File 0,
// Preferences 1, Themes 2, Popups 3. Moving a menu across that place would make the reset replace
// the wrong one.
const krel_menu_table krel_menu_bar_table[krel_menu_count] = {
    MENU("&File", file_menu),     MENU("&Preferences", preferences_menu),
    MENU("&Themes", themes_menu), MENU(krel_popups_menu_title, popups_menu),
    MENU("&Maps", maps_menu),     MENU("Online &Info", online_info_menu),
    MENU("&Help", help_menu),
};

#undef MENU

const int32_t krel_map_size_menu_ids[5] = {menu_big_map, menu_medium_map, menu_small_map, menu_increase_map_size,
                                           menu_decrease_map_size};

wxMenuBar *krel_build_menu_bar() {
  wxMenuBar *bar = new wxMenuBar;
  for (const krel_menu_table &table : krel_menu_bar_table) {
    bar->Append(build_menu(table), label_text(table.title));
    grey_disabled_items(bar, table);
  }
  return bar;
}

void krel_menu_bar_reset_popups(wxMenuBar *bar) {
  if (!bar) return;
  const krel_menu_table &table = krel_menu_bar_table[krel_popups_menu_index];
  // Replace hands back the old menu, which the bar no longer owns, so it is deleted here. Pointers
  // to that menu or its items are invalid afterwards.
  delete bar->Replace(krel_popups_menu_index, build_menu(table), label_text(table.title));
  // The new items start out enabled, so greying has to be repeated after each replacement.
  grey_disabled_items(bar, table);
}

void krel_menu_bar_check(wxMenuBar *bar, int32_t id, bool on) {
  wxMenuItem *found = bar ? bar->FindItem(id) : nullptr;
  // Check and radio items both count as checkable; the toolkit does not allow Check on a plain
  // item.
  if (!found || !found->IsCheckable()) return;
  if (found->GetKind() == wxITEM_RADIO && !on) return;
  found->Check(on);
}

void krel_menu_bar_enable(wxMenuBar *bar, int32_t id, bool on) {
  wxMenuItem *found = bar ? bar->FindItem(id) : nullptr;
  if (found) found->Enable(on);
}

// The "Automap" and "Docked Map" items are not in the list and stay usable while the map is
// hidden, since either can bring it back.
void krel_update_map_menu(wxMenuBar *bar, bool automap_shown) {
  for (int32_t id : krel_map_size_menu_ids) krel_menu_bar_enable(bar, id, automap_shown);
}
