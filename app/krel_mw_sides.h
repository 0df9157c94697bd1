#pragma once
// The main frame as the command line and the settings registry see it. Each side is a
// small object of its own that forwards to the frame, because one of them must not be
// the frame's own method: every line the command line hands over is a line the player
// typed (or the editor composed from a key), so it reaches the frame as such
// (krel_mw::process_player_command), while the protocol services' process_user_command
// carries lines whose text the server chose. Main thread only.

class krel_command_line_frame;
class krel_group_display;
class krel_mw_group_embedding;
class krel_mw;
class krel_panel_host;
class settings_appliers;

// New sides for frame; the frame installs and deletes them.
krel_command_line_frame *krel_mw_make_command_line_side(krel_mw *frame);
settings_appliers *krel_mw_make_settings_appliers(krel_mw *frame);
krel_panel_host *krel_mw_make_panel_host(krel_mw *frame);
// The group display as the main display embeds it in layout 0 (app/krel_mw_panels.cpp).
krel_mw_group_embedding *krel_mw_make_group_embedding(krel_group_display *group);
// Deletes what krel_mw_make_group_embedding made (the type is complete only there); null
// is ignored.
void krel_mw_free_group_embedding(krel_mw_group_embedding *embedding);
