/*
 * Keeps the demonstration player's companions and formats the group as a data block or as a
 * readable listing. The player is passed in for each text; fight_round and rest change the stored
 * state that later texts show.
 */
#include "tools/test_server/demo_group.h"

#include <cstdio>

namespace {

std::string member_line(const demo_member &m) {
  char line[160];
  snprintf(line, sizeof line, "%d %d %d %d %d %d %s\n", m.hp, m.hp_max, m.mana, m.mana_max, m.moves, m.moves_max,
           m.name.c_str());
  return line;
}

std::string listed(const demo_member &m) {
  char line[200];
  snprintf(line, sizeof line, "  %-19s%4d/%-3d hp%4d/%-3d mana%4d/%-3d mv\r\n", m.name.c_str(), m.hp, m.hp_max, m.mana,
           m.mana_max, m.moves, m.moves_max);
  return line;
}

}  // namespace

demo_group::demo_group()
    : companions{{"Mira the healer", 31, 38, 44, 60, 70, 70}, {"Brannoc the squire", 51, 64, 0, 0, 77, 90}} {}

// Companions are addressed by position, so the constructor's order matters. The losses stop at a
// floor: the squire's 51 points fall by 4 a round to 7, and the healer's 44 mana by 5 to 4.
void demo_group::fight_round() {
  demo_member &squire = companions[1];
  squire.hp = squire.hp > 10 ? squire.hp - 4 : squire.hp;
  demo_member &healer = companions[0];
  healer.mana = healer.mana > 5 ? healer.mana - 5 : healer.mana;
}

void demo_group::rest() {
  for (demo_member &m : companions) {
    m.hp = m.hp_max;
    m.mana = m.mana_max;
    m.moves = m.moves_max;
  }
  follower_hp = 20;
}

std::string demo_group::block_text(const demo_member &player) const {
  std::string text = member_line(player);
  for (const demo_member &m : companions) text += member_line(m);
  // The follower's line keeps member_line's column order, with a "-" before the name.
  text += std::to_string(follower_hp) + " 20 0 0 40 40 -" + follower + "\n";
  return text;
}

std::string demo_group::listing(const demo_member &player) const {
  std::string text = "Your group:\r\n" + listed(player);
  for (const demo_member &m : companions) text += listed(m);
  text += std::string("  and ") + follower + ", who follows you.\r\n";
  return text;
}
