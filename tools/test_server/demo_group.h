#pragma once
// The player's group in the demonstration world: the player and two companions the
// world plays itself, and a dog that follows them. They start a little worn, so that the
// group display's bars show something missing; a rest makes everyone whole. The client's group display reads
// the group as the tagged block "group" of the game text: one line per member (hit
// points, mana and moves with their maxima, then the name) and follower rows whose
// text starts with "-".

#include <string>

struct demo_member {
  std::string name;
  int hp, hp_max, mana, mana_max, moves, moves_max;
};

struct demo_group {
  demo_group();
  // The companions take a blow of the fight, or rest back to full.
  void fight_round();
  void rest();
  // The group block's text, with the player's own values first.
  std::string block_text(const demo_member &player) const;
  // The group as a player reads it.
  std::string listing(const demo_member &player) const;

  demo_member companions[2];
  const char *follower = "a shaggy dog";
  int follower_hp = 14;  // of 20
};
