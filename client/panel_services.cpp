/*
 * Forwards terrain colours to whichever main frame is installed at the call.
 */
#include "client/panel_services.h"

#include "client/main_frame_services.h"

void krel_automap_set_terrain_metadata(const wendle_rpc::room_terrain_metadata &message) {
  krel_main_frame()->automap_display()->set_terrain_metadata(message);
}
