#pragma once
// One music operation of the game server, as the sound pack takes it: the fields of the
// music message, copied out by the client's audio services so that the sound engine
// needs no message classes. Texts are never null ("" when absent).

#include <cstdint>

enum krel_music_op : int32_t {
  krel_music_invalid = 0,
  krel_music_channel_create = 1,
  krel_music_channel_delete = 2,
  krel_music_configure = 3,
  krel_music_set_fadein = 4,
  krel_music_set_fadeout = 5,
  krel_music_set_loop = 6,
  krel_music_soft_start = 10,
  krel_music_hard_start = 11,
  krel_music_soft_suspend = 15,
  krel_music_hard_suspend = 16,
  krel_music_soft_unsuspend = 20,
  krel_music_hard_unsuspend = 21,
  krel_music_soft_stop = 25,
  krel_music_hard_stop = 26,
};

struct krel_music_request {
  const char *channel_name = "";
  int32_t op = krel_music_invalid;
  int32_t fadein = 0;   // milliseconds
  int32_t fadeout = 0;  // milliseconds
  int32_t loop = 0;
  const char *filename = "";
};
