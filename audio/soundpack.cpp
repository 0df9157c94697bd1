/*
 * Finds sounds by name in up to three places, caches decoded effects and drives named music
 * channels. An effect request runs from try_play_sound through get_sound_data, which reads the
 * cache or decodes a file, to a new playout on the shared buffer. Music requests enter at
 * control_music_playout, which creates a channel or finds one and hands it to execute_on_channel.
 * File names are checked before a path is built from the roots, so set_soundpack_paths comes
 * before any sound can be found. cache_lock guards the effect table, and music_suspended is handed
 * to each channel start and unsuspend.
 */
#include "audio/soundpack.h"

#include <cstring>

#include "audio/audio_mixer.h"
#include "audio/buffer_playout.h"
#include "audio/file_playout.h"
#include "audio/music_channel.h"
#include "audio/music_request.h"
#include "audio/pcm_sample_buffer.h"
#include "audio/sound_effect.h"
#include "audio/sound_name_check.h"
#include "audio/soundpack_directory.h"
#include "runtime/files.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/pointer_array.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

// The places of a sound file, in the order they are searched.
enum place_root { main_root, second_root };
// The label goes into the log lines of effect loading, the format into those of the music search;
// the format takes the quoted path as its one string.
struct place {
  place_root root;
  const char *directory;  // between the root and the name
  const char *effect_label;
  const char *music_found_format;
};
// The first match wins, so an override hides a file of the same name in either soundpack
// directory, and the second root hides the main one.
const place places[] = {
    {main_root, "/soundpack_overrides/", "custom",
     "krel_soundpack::try_construct_valid_path() - found custom file '%s'.\n"},
    {second_root, "/soundpack/", "SVN", "krel_soundpack::try_construct_valid_path() - found SVN file '%s'.\n"},
    {main_root, "/soundpack/", "default", "krel_soundpack::try_construct_valid_path() - found file '%s'.\n"},
};

// Holds the mutex for a scope, so that early returns let go of it too. The mutex is made with
// default attributes: a thread that holds it must not call cached_bytes or
// running_effect_playouts, which lock it again.
class cache_guard {
 public:
  explicit cache_guard(pthread_mutex_t *mutex) : mutex(mutex) { pthread_mutex_lock(mutex); }
  ~cache_guard() { pthread_mutex_unlock(mutex); }
  cache_guard(const cache_guard &) = delete;
  cache_guard &operator=(const cache_guard &) = delete;

 private:
  pthread_mutex_t *mutex;
};

// The place's path for name into buffer -> 1, or 0 when the place has no root.
int place_path(const place &where, const krel_soundpack &pack, const char *name, krel_string_buffer *buffer) {
  const char *base = where.root == main_root ? pack.root : pack.alternate_root;
  if (!base) return 0;
  buffer->clear();
  buffer->append(base);
  buffer->append(where.directory);
  buffer->append(name);
  buffer->append(".ogg");
  // A path that did not fit is treated like a place without a root, as a shortened one could name
  // another file.
  return !buffer->has_overflowed();
}

}  // namespace

krel_soundpack::krel_soundpack() {
  pthread_mutex_init(&cache_lock, nullptr);
}

// Both tables are emptied before their objects are deleted, so neither ever holds a pointer to a
// deleted one. Deleting an effect gives back the cache's reference only; a playout that still runs
// has its own.
krel_soundpack::~krel_soundpack() {
  krel_pointer_array all;
  music_channels.copy_to_array(&all);
  music_channels.clear();
  for (int32_t i = 0; i < all.count; i++) delete static_cast<soundpack_music_channel *>(all.data[i]);
  {
    cache_guard guard(&cache_lock);
    krel_pointer_array effects;
    effect_cache.copy_to_array(&effects);
    effect_cache.clear();
    for (int32_t i = 0; i < effects.count; i++) delete static_cast<krel_sound_effect *>(effects.data[i]);
  }
  krel_free_and_clear(&root);
  krel_free_and_clear(&alternate_root);
  // The guard above has its own block so that the mutex is unlocked by the time it is destroyed.
  pthread_mutex_destroy(&cache_lock);
}

// A null argument leaves the places of that root out of the search. The old strings are freed
// before the new ones are copied, so the arguments must not point into them. Effects already
// cached stay and are still found by name.
void krel_soundpack::set_soundpack_paths(const char *new_root, const char *new_alternate_root) {
  krel_free_and_clear(&root);
  krel_free_and_clear(&alternate_root);
  if (new_root) root = krel_strdup(new_root);
  if (new_alternate_root) alternate_root = krel_strdup(new_alternate_root);
}

// Adds up the table slot by slot under the lock. An entry that is still being loaded is in the
// table as well and counts 0 until it has its buffer.
int64_t krel_soundpack::cached_bytes() const {
  cache_guard guard(&cache_lock);
  int64_t total = 0;
  for (uint32_t i = 0; i < effect_cache.slot_count; i++) {
    if (!effect_cache.slots[i].is_empty())
      total += static_cast<krel_sound_effect *>(effect_cache.slots[i].value)->size_bytes();
  }
  return total;
}

int32_t krel_soundpack::running_effect_playouts() const {
  cache_guard guard(&cache_lock);
  int32_t total = 0;
  for (uint32_t i = 0; i < effect_cache.slot_count; i++) {
    if (effect_cache.slots[i].is_empty()) continue;
    const krel_sound_effect *entry = static_cast<krel_sound_effect *>(effect_cache.slots[i].value);
    // The cache's own reference is taken off: a buffer with 4 references has 3 playouts. Finished
    // playouts that were not yet released are counted too.
    if (entry->buffer) total += entry->buffer->references() - 1;
  }
  return total;
}

// Plays the effect named by the first word of text: "bang 50" asks for "bang". Answers 1 only when
// a playout was made. A null or empty text gives an empty name, which get_sound_data refuses.
int krel_soundpack::try_play_sound(const char *text) {
  if (!root) {
    if (krel_debug_level > 0)
      krel_log_printf("Error in krel_soundpack::try_play_sound() - no soundpack path set yet.\n");
    return 0;
  }
  char name[max_request_length + 1];
  int32_t length = 0;
  while (text && text[length] && text[length] != '\t' && text[length] != '\n' && text[length] != ' ' &&
         length < max_request_length) {
    name[length] = text[length];
    length++;
  }
  name[length] = 0;
  krel_sound_effect *entry = get_sound_data(name);
  // The switch is looked at after the lookup, so a sound asked for while effects are off is still
  // decoded and cached, ready for when they are on again.
  if (!entry || effects_disabled) return 0;
  krel_pcm_sample_buffer *buffer = entry->buffer;
  // The cache holds one reference, each running playout another.
  auto room = [&] {
    // The comparison is "at most" because of the cache's reference: with a limit of 3, a buffer
    // with 3 references has 2 playouts and takes a third, and at 4 references it is refused. The
    // second test bounds the playouts of all effects together.
    return buffer->references() <= max_playouts_per_effect && running_effect_playouts() < max_effect_playouts;
  };
  // Playouts that have finished wait for the release step (the next registration, or the
  // per-second tick) with their references: after a burst (effects that came while the
  // main thread was held, by an output's start for one) they would refuse the effects
  // that follow it until the next tick. They are let go of first.
  if (!room()) krel_audio_mixer_reap_objects();
  if (room()) {
    if (krel_debug_level > 2) {
      // Samples are counted over all channels: 88200 of them in stereo are 44100 frames.
      int32_t frames = buffer->channels > 0 ? buffer->total_samples / buffer->channels : 0;
      krel_log_printf("krel_soundpack::try_play_sound() - queueing %d channel, %d samples audio buffer for '%s'\n",
                      (int)buffer->channels, (int)frames, krel_log_quote(name).text);
    }
    new krel_audio_playout_from_buffer(buffer);
    return 1;
  }
  if (krel_debug_level > 2)
    krel_log_printf("krel_soundpack::try_play_sound() - too many simultaneous playouts of '%s'\n",
                    krel_log_quote(name).text);
  return 0;
}

// Answers a loaded effect that the cache goes on owning, or null. A new entry joins the table
// before its file is read, and the decoding runs without the lock, so that other users of the
// table do not wait for it.
krel_sound_effect *krel_soundpack::get_sound_data(const char *name) {
  if (!krel_sound_name_is_safe(name)) {
    if (krel_debug_level > 0) krel_log_printf("Error in krel_soundpack::get_sound_data(), sound name refused.\n");
    return nullptr;
  }
  krel_sound_effect *entry;
  {
    cache_guard guard(&cache_lock);
    entry = static_cast<krel_sound_effect *>(effect_cache.find(name));
    if (!entry) {
      // Nothing is evicted to make room: at the limit new names are refused, while those already
      // cached are still found.
      if (effect_cache.count < max_cached_effects) {
        entry = new krel_sound_effect(name);
        if (!effect_cache.add(entry, name)) {
          delete entry;
          entry = nullptr;
        }
      }
      if (!entry) {
        if (krel_debug_level > 0)
          krel_log_printf(
              "Error in krel_soundpack::get_sound_data(), could not create sound effect for name '%s', wtf?\n",
              krel_log_quote(name).text);
        return nullptr;
      }
    }
  }
  if (entry->state == krel_sound_effect::loaded) {
    if (krel_debug_level > 2)
      krel_log_printf("krel_soundpack::get_sound_data() - found sound '%s'.\n", krel_log_quote(name).text);
    return entry;
  }
  krel_string_buffer path;
  for (const place &where : places) {
    if (!place_path(where, *this, name, &path)) continue;
    // A missing file and one that cannot be used both lead to the next place, so a broken override
    // falls back to the pack's own sound.
    if (!file_load_to_memory(entry, path.text(), where.effect_label)) continue;
    // The sum already includes the effect just loaded. If that puts it over the limit, the search
    // ends and the effect is dropped below, though its file was good.
    if (cached_bytes() <= max_cached_bytes) return entry;
    if (krel_debug_level > 0)
      krel_log_printf("Error in krel_soundpack::get_sound_data(), effect cache full, not keeping '%s'.\n",
                      krel_log_quote(name).text);
    break;
  }
  // Only loaded effects are kept: a name asked for again is looked for again, and
  // names that match no file cannot fill the cache.
  {
    cache_guard guard(&cache_lock);
    // The entry leaves the table before it is deleted, so that a walk over the slots cannot meet a
    // freed effect.
    effect_cache.remove(name);
  }
  delete entry;
  return nullptr;
}

// Narrows the two answers of load_from_ogg_file to one: 1 only for a usable effect. A file that
// was found but could not be decoded gives 0 like a missing one, and differs only in the log.
int krel_soundpack::file_load_to_memory(krel_sound_effect *entry, const char *path, const char *label) {
  if (!entry->load_from_ogg_file(path)) {
    if (krel_debug_level > 2)
      krel_log_printf("krel_soundpack::file_load_to_memory() - unable to open %s soundpack file '%s'.\n", label,
                      krel_log_quote(path).text);
    return 0;
  }
  if (entry->state == krel_sound_effect::loaded) {
    if (krel_debug_level > 2)
      krel_log_printf("krel_soundpack::file_load_to_memory() - got %s sound '%s'.\n", label, krel_log_quote(path).text);
    return 1;
  }
  if (krel_debug_level > 0)
    krel_log_printf("krel_soundpack::file_load_to_memory() - failed to decode %s soundpack file '%s'.\n", label,
                    krel_log_quote(path).text);
  return 0;
}

// Leaves the path of the first regular file in buffer, without looking at its content. When no
// place has one the buffer is emptied, so that the last path tried is not taken for a result.
int krel_soundpack::try_construct_valid_path(krel_string_buffer *buffer, const char *name) {
  if (!krel_sound_name_is_safe(name)) return 0;
  for (const place &where : places) {
    if (!place_path(where, *this, name, buffer)) continue;
    if (krel_is_regular_file(buffer->text())) {
      if (krel_debug_level > 2) krel_log_printf(where.music_found_format, krel_log_quote(buffer->text()).text);
      return 1;
    }
  }
  buffer->clear();
  return 0;
}

soundpack_music_channel *krel_soundpack::find_channel(const char *name) const {
  return static_cast<soundpack_music_channel *>(music_channels.find(name));
}

void krel_soundpack::remove_channel(soundpack_music_channel *channel) {
  // The table entry goes first, as its key is read from the channel that is deleted next. The
  // caller's pointer is dead afterwards.
  music_channels.remove(channel->name);
  delete channel;
}

// Creating is handled here because it needs the name to be free; every other operation needs the
// channel to exist. Refusals at this level answer 0 and append the reason to error_text.
int krel_soundpack::control_music_playout(const krel_music_request &request, krel_string_buffer *error_text) {
  const char *name = request.channel_name ? request.channel_name : "";
  if (!name[0]) {
    error_text->append("arg 'channel' is required for all operations");
    return 0;
  }
  if (krel_debug_level > 2)
    krel_log_printf(
        "krel_soundpack::control_music_playout() - op %d, channame '%s', fadein %d, fadeout %d, loop %d, fname "
        "'%s'\n",
        (int)request.op, krel_log_quote(name).text, (int)request.fadein, (int)request.fadeout, (int)request.loop,
        krel_log_quote(request.filename ? request.filename : "").text);
  soundpack_music_channel *channel = find_channel(name);
  if (request.op == krel_music_channel_create) {
    if (channel) {
      error_text->append("channel '");
      error_text->append(name);
      error_text->append("' already exists");
      return 0;
    }
    if (music_channels.count >= max_channels) {
      error_text->append("too many music channels");
      return 0;
    }
    channel = new soundpack_music_channel(name, request.fadein, request.fadeout, request.loop);
    // The table owns the channel from here on; if it does not take it, the channel is deleted at
    // once.
    if (!music_channels.add(channel, name)) {
      delete channel;
      error_text->append("unable to add channel '");
      error_text->append(name);
      error_text->append("'");
      return 0;
    }
    return 1;
  }
  if (!channel) {
    error_text->append("channel '");
    error_text->append(name);
    error_text->append("' does not exist");
    return 0;
  }
  return execute_on_channel(channel, request, error_text);
}

// Runs one operation on a channel that exists. The soft and hard forms share a method, told apart
// by 0 or 1. After a delete the channel must not be touched again, so that case returns straight
// away.
int krel_soundpack::execute_on_channel(soundpack_music_channel *channel, const krel_music_request &request,
                                       krel_string_buffer *error_text) {
  switch (request.op) {
    case krel_music_channel_delete:
      remove_channel(channel);
      return 1;
    case krel_music_configure:
      channel->fadein_time = request.fadein;
      channel->fadeout_time = request.fadeout;
      channel->loop = request.loop;
      return 1;
    case krel_music_set_fadein:
      channel->fadein_time = request.fadein;
      return 1;
    case krel_music_set_fadeout:
      channel->fadeout_time = request.fadeout;
      return 1;
    case krel_music_set_loop:
      channel->loop = request.loop;
      return 1;
    case krel_music_soft_start:
      return music_try_soft_start(channel, request, error_text);
    case krel_music_hard_start:
      return music_try_hard_start(channel, request, error_text);
    case krel_music_soft_suspend:
      return channel->suspend(0);
    case krel_music_hard_suspend:
      return channel->suspend(1);
    case krel_music_soft_unsuspend:
      // The pack's suspension is passed along, so the channel knows when all music is held and not
      // just its own.
      return channel->unsuspend(0, music_suspended);
    case krel_music_hard_unsuspend:
      return channel->unsuspend(1, music_suspended);
    case krel_music_soft_stop:
      return channel->stop(0);
    case krel_music_hard_stop:
      return channel->stop(1);
    default:
      error_text->append("operation ");
      error_text->append_int(request.op);
      error_text->append(" currently unimplemented");
      return 0;
  }
}

int krel_soundpack::music_try_soft_start(soundpack_music_channel *channel, const krel_music_request &request,
                                         krel_string_buffer *error_text) {
  const char *name = request.filename ? request.filename : "";
  // An empty name is let through here: the path search refuses it, the path stays empty and the
  // channel is started with "". Only a name that is present but unsafe is an error.
  if (name[0] && !krel_sound_name_is_safe(name)) {
    error_text->append("file name refused");
    return 0;
  }
  krel_string_buffer path;
  // Finding no file is no failure of the request; the channel still gets its soft start, with an
  // empty path.
  if (!try_construct_valid_path(&path, name)) {
    if (krel_debug_level > 2)
      krel_log_printf(
          "Warning in krel_soundpack::music_try_soft_start(), no valid path found for '%s'.  Using empty filename.\n",
          krel_log_quote(name).text);
  }
  return channel->soft_start(path.text(), error_text, music_suspended);
}

// Unlike the soft start, this searches no places and adds no ".ogg": with root "/home/x", the name
// "music/a.ogg" becomes "/home/x/music/a.ogg". An empty name needs no root and goes to the channel
// as it is.
int krel_soundpack::music_try_hard_start(soundpack_music_channel *channel, const krel_music_request &request,
                                         krel_string_buffer *error_text) {
  const char *name = request.filename ? request.filename : "";
  if (!name[0]) return channel->hard_start("", error_text, music_suspended);
  if (!krel_sound_name_is_safe(name)) {
    error_text->append("file name refused");
    return 0;
  }
  if (!root) {
    error_text->append("no soundpack path set yet");
    return 0;
  }
  // The name is taken as it stands, relative to the configuration directory (the root).
  krel_string_buffer path;
  path.append(root);
  path.append("/");
  path.append(name);
  return channel->hard_start(path.text(), error_text, music_suspended);
}

void krel_soundpack::music_try_suspend_all_channels() {
  // The flag outlasts the loop: channels started or unsuspended later are handed it, including
  // those created after this call.
  music_suspended = 1;
  krel_pointer_array all;
  music_channels.copy_to_array(&all);
  if (all.count == 0 && krel_debug_level > 0)
    krel_log_printf("krel_soundpack::music_try_suspend_all_channels() failed, no channels found.\n");
  for (int32_t i = 0; i < all.count; i++) {
    soundpack_music_channel *channel = static_cast<soundpack_music_channel *>(all.data[i]);
    channel->suspend(0);
    if (krel_debug_level > 0)
      krel_log_printf("krel_soundpack::music_try_suspend_all_channels() suspended channel '%s'.\n",
                      krel_log_quote(channel->name).text);
  }
}

void krel_soundpack::music_play_again_after_output_restart() {
  krel_pointer_array all;
  music_channels.copy_to_array(&all);
  for (int32_t i = 0; i < all.count; i++) {
    soundpack_music_channel *channel = static_cast<soundpack_music_channel *>(all.data[i]);
    // The log line is written just for channels that answer that they play again; the current
    // playout may still be null, and an empty name is logged then.
    if (channel->play_again_after_output_restart(music_suspended) && krel_debug_level > 0)
      krel_log_printf("krel_soundpack::music_play_again_after_output_restart() - channel '%s' plays '%s' again.\n",
                      krel_log_quote(channel->name).text,
                      krel_log_quote(channel->current ? channel->current->file() : "").text);
  }
}

void krel_soundpack::music_try_resume_all_channels() {
  // Cleared before the loop because each unsuspend is handed the flag; set later, the channels
  // would be told that all music is still suspended.
  music_suspended = 0;
  krel_pointer_array all;
  music_channels.copy_to_array(&all);
  if (all.count == 0 && krel_debug_level > 0)
    krel_log_printf("krel_soundpack::music_try_resume_all_channels() failed, no channels found.\n");
  for (int32_t i = 0; i < all.count; i++) {
    soundpack_music_channel *channel = static_cast<soundpack_music_channel *>(all.data[i]);
    channel->unsuspend(0, music_suspended);
    if (krel_debug_level > 0)
      krel_log_printf("krel_soundpack::music_try_resume_all_channels() resumed channel '%s'.\n",
                      krel_log_quote(channel->name).text);
  }
}
