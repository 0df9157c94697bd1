/*
 * Keeps the single slot for the main frame: krel_main_frame() reads it and
 * krel_install_main_frame() swaps its content.
 */
#include "client/main_frame_services.h"

#include "client/idle_main_frame.h"
#include "client/service_slot.h"

namespace {

krel_service_slot<krel_main_frame_services, krel_idle_main_frame> slot;

}  // namespace

krel_main_frame_services *krel_main_frame() {
  return slot.get();
}

krel_main_frame_services *krel_install_main_frame(krel_main_frame_services *frame) {
  return slot.install(frame);
}
