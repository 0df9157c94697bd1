/*
 * Tables that tie a setting's stored value to the menu item that stands for it. Each private array
 * lists its items in menu order, each exported group pairs one array with its length, and the two
 * lookups scan a group from the front, differing only in what they give when no item matches.
 */
#include "app/menu_ids.h"

// Takes the count from the array itself, so a new item needs no second edit. It needs a real
// array: a pointer would give a wrong count.
#define GROUP(items) \
  { items, (int32_t)(sizeof items / sizeof items[0]) }

namespace {

const krel_menu_radio_item layout_items[] = {
    {0, menu_layout_embedded, "Embedded"},
    {1, menu_layout_left_top, "Left Top"},
    {2, menu_layout_left_bottom, "Left Bottom"},
};

const krel_menu_radio_item group_display_items[] = {
    {0, menu_group_off, "Off"},
    {1, menu_group_vertical, "Vertical"},
    {2, menu_group_horizontal, "Horizontal"},
};

// Position, value and id don't run in step: value 5 finds Maze3 (id 60), listed before Bubbles
// with value 4, so look items up by value, not by index.
const krel_menu_radio_item background_style_items[] = {
    {0, menu_style_none, "None"},   {1, menu_style_solid, "Solid"}, {2, menu_style_maze1, "Maze1"},
    {3, menu_style_maze2, "Maze2"}, {5, menu_style_maze3, "Maze3"}, {4, menu_style_bubbles, "Bubbles"},
};

const krel_menu_radio_item font_colors_items[] = {
    {0, menu_font_colors_default, "Default"},
    {2, menu_font_colors_zmud, "ZMud Font Colors"},
    {3, menu_font_colors_gmud, "GMud Font Colors"},
    {1, menu_font_colors_bright, "Bright Font Colors"},
};

const krel_menu_radio_item button_color_items[] = {
    {2, 47, "Red"},   {40, 48, "Brown"}, {0, 49, "Yellow"},  {50, 50, "YGreen"}, {60, 51, "Green"},
    {70, 52, "Cyan"}, {1, 53, "Blue"},   {80, 54, "Purple"}, {90, 55, "Grey"},
};

// The values match the button colours but the ids are 9 lower: 60 finds id 42 here and 51 there.
const krel_menu_radio_item background_color_items[] = {
    {2, 38, "Red"},   {40, 39, "Brown"}, {0, 40, "Yellow"},  {50, 41, "YGreen"}, {60, 42, "Green"},
    {70, 43, "Cyan"}, {1, 44, "Blue"},   {80, 45, "Purple"}, {90, 46, "Grey"},
};

}  // namespace

const krel_menu_radio_group menu_layout_group = GROUP(layout_items);
const krel_menu_radio_group menu_group_display_group = GROUP(group_display_items);
const krel_menu_radio_group menu_background_style_group = GROUP(background_style_items);
const krel_menu_radio_group menu_font_colors_group = GROUP(font_colors_items);
const krel_menu_radio_group menu_button_colors_group = GROUP(button_color_items);
const krel_menu_radio_group menu_background_colors_group = GROUP(background_color_items);

#undef GROUP

const krel_menu_radio_item *krel_menu_radio_group::find(int32_t value) const {
  for (int32_t i = 0; i < count; i++) {
    if (items[i].value == value) return &items[i];
  }
  return nullptr;
}

// Needs a group with at least one item. A layout value of 7 matches nothing and gives Embedded.
const krel_menu_radio_item &krel_menu_radio_group::find_or_first(int32_t value) const {
  const krel_menu_radio_item *item = find(value);
  return item ? *item : items[0];
}
