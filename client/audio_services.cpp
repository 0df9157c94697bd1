#include "client/audio_services.h"
#include "client/service_slot.h"

#include "runtime/string_buffer.h"

namespace {

class silent_soundpack final : public krel_soundpack_services {
 public:
  // The reason is appended, so text already in the buffer stays; with a null failure the result is
  // still 0.
  int control_music_playout(const krel_soundpack_rpc::music_playout_data &, krel_string_buffer *failure) override {
    if (failure) failure->append("sound system not running");
    return 0;
  }
};

class silent_audio final : public krel_audio_services {
 public:
  void reap_objects() override {}
  void disable_and_flush() override {}
  krel_soundpack_services *soundpack() override { return &pack; }

 private:
  silent_soundpack pack;
};

krel_service_slot<krel_audio_services, silent_audio> slot;

}  // namespace

krel_audio_services *krel_audio() {
  return slot.get();
}

krel_audio_services *krel_install_audio_services(krel_audio_services *audio) {
  return slot.install(audio);
}

void krel_audio_reap_objects() {
  krel_audio()->reap_objects();
}

void krel_audio_disable_and_flush() {
  krel_audio()->disable_and_flush();
}

// silent_audio does not override play_wall_bump, so on that object the call runs the inherited
// version.
void krel_audio_play_wall_bump() {
  krel_audio()->play_wall_bump();
}
