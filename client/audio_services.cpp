#include "client/audio_services.h"

#include "runtime/string_buffer.h"

namespace {

class silent_soundpack final : public krel_soundpack_services {
 public:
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

krel_audio_services *installed = nullptr;

// Never destroyed: hooks may still call through it while the process exits.
krel_audio_services *silent() {
  static krel_audio_services *const stand_in = new silent_audio;
  return stand_in;
}

}  // namespace

krel_audio_services *krel_audio() {
  return installed ? installed : silent();
}

krel_audio_services *krel_install_audio_services(krel_audio_services *audio) {
  krel_audio_services *previous = installed;
  installed = audio;
  return previous;
}

void krel_audio_reap_objects() {
  krel_audio()->reap_objects();
}

void krel_audio_disable_and_flush() {
  krel_audio()->disable_and_flush();
}
