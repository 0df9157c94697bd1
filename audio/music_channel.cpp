/*
 * Keeps the playouts of one music channel: at most one is current, and the others are on their way
 * out. start, stop and suspend walk the list, tell the playouts what to do and then prune it.
 * Pruning spares the current playout even when it is suspended or the mixer let go of it, because
 * unsuspend and play_again_after_output_restart need it to bring the piece back. current is null
 * or points into the list, so drop clears it before the playout goes.
 */
#include "audio/music_channel.h"

#include <cstring>

#include "audio/file_playout.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

constexpr char missing_name[] = "(no_channel_name)";

// Finished, or let go of by the mixer: it can only be replaced, never resumed.
bool is_spent(const krel_file_playout_object *p) {
  return p->is_finished() || !p->is_mixing();
}

// Let go of by the mixer before it played to its end or was stopped.
bool was_let_go(const krel_file_playout_object *p) {
  return !p->is_mixing() && !p->is_finished() && p->file();
}

}  // namespace

soundpack_music_channel::soundpack_music_channel(const char *channel_name, int32_t fadein, int32_t fadeout,
                                                 int32_t loop_flag)
    : fadein_time(fadein), fadeout_time(fadeout), loop(loop_flag) {
  if (!channel_name) {
    if (krel_debug_level > 0)
      krel_log_printf(
          "Error in soundpack_music_channel::soundpack_music_channel() - got NULL channel name, using '%s' "
          "instead.\n",
          missing_name);
    channel_name = missing_name;
  }
  name = krel_strdup(channel_name);
}

soundpack_music_channel::~soundpack_music_channel() {
  // Drops only the channel's references; the mixer or a decoder thread may keep a playout alive a
  // little longer.
  for (int32_t i = 0; i < playouts.count; i++) playout(i)->abandon();
  playouts.count = 0;
  current = nullptr;
  krel_free_and_clear(&name);
}

void soundpack_music_channel::drop(int32_t i) {
  krel_file_playout_object *p = playout(i);
  if (p == current) current = nullptr;
  // Out of the list before abandon, which may delete the playout.
  playouts.remove_at(i);
  p->abandon();
}

void soundpack_music_channel::prune() {
  for (int32_t i = 0; i < playouts.count;) {
    krel_file_playout_object *p = playout(i);
    // A playout still fading into a suspend is kept, and goes at a later prune once it is
    // suspended.
    if (p != current && (is_spent(p) || p->is_suspended())) {
      drop(i);
    } else {
      i++;
    }
  }
}

void soundpack_music_channel::make_room() {
  // Drops from the front and stops as soon as one place is free, so fades still running at the
  // back are not cut.
  for (int32_t i = 0; i < playouts.count && playouts.count >= max_playouts;) {
    if (playout(i) == current) {
      i++;
    } else {
      drop(i);
    }
  }
}

int soundpack_music_channel::start(const char *path, krel_string_buffer *error_text, int hard, int music_suspended) {
  if (!path) path = "";
  // An empty path finds no match below, so it suspends the playouts and leaves none current.
  current = nullptr;
  if (playouts.count == 0) {
    prune();
    if (!path[0]) return 1;
    return create_and_start_new_playout_object(path, error_text, hard, music_suspended);
  }
  bool matched = false;
  for (int32_t i = 0; i < playouts.count;) {
    krel_file_playout_object *p = playout(i);
    const char *file = p->file();
    if (path[0] && file && strcmp(file, path) == 0) {
      if (is_spent(p)) {
        // Resuming it would only give silence; a new playout takes its place.
        drop(i);
        continue;
      }
      current = p;
      if (hard) {
        p->unsuspend_hard();
      } else {
        p->unsuspend_soft();
      }
      // The match becomes current but stays silent at gain 0, ready for unsuspend.
      if (music_suspended) p->suspend_hard();
      matched = true;
    } else if (hard) {
      p->suspend_hard();
    } else {
      p->suspend_soft();
    }
    i++;
  }
  prune();
  if (matched || !path[0]) return 1;
  return create_and_start_new_playout_object(path, error_text, hard, music_suspended);
}

int soundpack_music_channel::create_and_start_new_playout_object(const char *path, krel_string_buffer *error_text,
                                                                 int hard, int music_suspended) {
  make_room();
  krel_file_playout_object *p = new krel_file_playout_object(playout_capacity_frames);
  if (!p->set_file(path, error_text)) {
    if (krel_debug_level > 0)
      krel_log_printf(
          "Error in soundpack_music_channel::create_and_start_new_playout_object(), unable to open file '%s', reason "
          "'%s'.\n",
          krel_log_quote(path).text, krel_log_quote(error_text ? error_text->text() : "").text);
    // Nothing was started yet, so this drops the sole reference and deletes the playout.
    p->abandon();
    return 0;
  }
  p->loop.store(loop);
  p->set_fadein_time(fadein_time);
  p->set_fadeout_time(fadeout_time);
  if (!p->start_playout(error_text, hard)) {
    p->abandon();
    return 0;
  }
  // After the start, because a soft start sets the fade-in flag that suspend_hard clears.
  if (music_suspended) p->suspend_hard();
  if (!playouts.append(p)) {
    if (error_text) error_text->append("no room for another playout");
    p->abandon();
    return 0;
  }
  current = p;
  return 1;
}

int soundpack_music_channel::stop(int hard) {
  // With no current playout to spare, prune drops them all; a soft stop leaves current in the list
  // while it fades out.
  if (hard) current = nullptr;
  for (int32_t i = 0; i < playouts.count; i++) {
    if (hard) {
      playout(i)->stop_playout_immediate();
    } else {
      playout(i)->stop_playout_fadeout();
    }
  }
  prune();
  return 1;
}

int soundpack_music_channel::suspend(int hard) {
  for (int32_t i = 0; i < playouts.count; i++) {
    if (hard) {
      playout(i)->suspend_hard();
    } else {
      playout(i)->suspend_soft();
    }
  }
  prune();
  return 1;
}

void soundpack_music_channel::replace_current(int hard) {
  // Starting the file again drops the let-go playout as spent and makes a new one.
  krel_string_buffer path;
  // Taken before start, which drops the playout that owns the name.
  path.append(current->file());
  krel_string_buffer error_text;
  if (!start(path.text(), &error_text, hard, 0) && krel_debug_level > 0) {
    krel_log_printf("Error in soundpack_music_channel::unsuspend(), unable to play '%s' again, reason '%s'.\n",
                    krel_log_quote(path.text()).text, krel_log_quote(error_text.text()).text);
  }
}

int soundpack_music_channel::play_again_after_output_restart(int music_suspended) {
  // A suspended piece is left for unsuspend to replace. The answer 1 means a new start was tried,
  // not that it succeeded.
  if (music_suspended || !current || !was_let_go(current) || current->is_suspended()) return 0;
  replace_current(0);
  return 1;
}

// With music_suspended set neither branch runs, and the current playout stays as it is.
int soundpack_music_channel::unsuspend(int hard, int music_suspended) {
  if (!music_suspended && current && was_let_go(current)) {
    // The output stopped (or was off) while the piece was suspended: the mixer let go of
    // it, and resuming it would play nothing. A new playout of the file takes its place.
    replace_current(hard);
  } else if (!music_suspended && current) {
    if (hard) {
      current->unsuspend_hard();
    } else {
      current->unsuspend_soft();
    }
  }
  prune();
  return 1;
}
