#pragma once
// A named music channel of the sound pack: its fade-in, fade-out and loop settings for
// the playouts it starts, and the streaming playouts it holds (file_playout.h), one of
// them current. Starting a file the channel still holds resumes that playout where it
// stood; the others are suspended (with their fade-outs on a soft start) and dropped
// at the channel's next operation once silent. Main thread only.
//
// A playout the mixer has let go of (it finished, or the output was flushed on a
// disconnect or stopped) is never resumed: it would stay silent while its decoder
// thread lived on. It is abandoned and a new one made, also when the player's music
// switch resumes it; unless the server stopped it, which a stop does whether the mixer
// still plays the piece or not. A channel holds at most max_playouts; the oldest that is not
// current is abandoned to make room.

#include <cstdint>

#include "runtime/pointer_array.h"

class krel_file_playout_object;
class krel_string_buffer;

class soundpack_music_channel {
 public:
  static constexpr int32_t max_playouts = 4;
  // Two seconds of decoded frames per playout.
  static constexpr int32_t playout_capacity_frames = 88200;

  soundpack_music_channel(const char *name, int32_t fadein, int32_t fadeout, int32_t loop);
  ~soundpack_music_channel();
  soundpack_music_channel(const soundpack_music_channel &) = delete;
  soundpack_music_channel &operator=(const soundpack_music_channel &) = delete;

  // path "" silences the channel. 1, or 0 with the reason appended to error_text when
  // a new playout could not be opened or started.
  int start(const char *path, krel_string_buffer *error_text, int hard, int music_suspended);
  int soft_start(const char *path, krel_string_buffer *error_text, int music_suspended) {
    return start(path, error_text, 0, music_suspended);
  }
  int hard_start(const char *path, krel_string_buffer *error_text, int music_suspended) {
    return start(path, error_text, 1, music_suspended);
  }
  int create_and_start_new_playout_object(const char *path, krel_string_buffer *error_text, int hard,
                                          int music_suspended);
  int stop(int hard);
  int suspend(int hard);
  int unsuspend(int hard, int music_suspended);
  // The output was started again after it had been lost: the current piece, let go of
  // by the mixer while it played, plays again from its start, faded in as a new piece
  // would be. One that the server or the player's switch had suspended stays so (the
  // switch's resume replaces it); one the server stopped, also while the output did not
  // play it, stays stopped. Whether it played again.
  int play_again_after_output_restart(int music_suspended);
  // Drops every playout that is not current and finished, suspended or let go of.
  void prune();

  char *name;
  int32_t fadein_time;
  int32_t fadeout_time;
  int32_t loop;
  krel_pointer_array playouts;
  krel_file_playout_object *current = nullptr;

  krel_file_playout_object *playout(int32_t i) const {
    return static_cast<krel_file_playout_object *>(playouts.data[i]);
  }

 private:
  // Abandons and removes the playout at index i.
  void drop(int32_t i);
  // Puts a new playout of the current one's file in its place, as a start of that file.
  void replace_current(int hard);
  void make_room();
};
