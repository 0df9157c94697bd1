// The frame's panels as the rest of the program reaches them: the status display, the
// status bar, the group display and the button groups behind their services, the group display's two
// places (in the frame, or embedded in the main display), and the channel window's
// current display for the scrolling and selection keys of the command line.

#include "app/dconfig.h"
#include "app/krel_mw.h"
#include "app/krel_mw_sides.h"
#include "panels/group_display.h"
#include "panels/krel_direction_buttons.h"
#include "panels/krel_fkey_manager.h"
#include "panels/krel_hint_buttons.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/status_bar.h"
#include "panels/status_display.h"
#include "widgets/krel_channel_window.h"

class krel_mw_group_embedding final : public krel_main_display_group {
 public:
  explicit krel_mw_group_embedding(krel_group_display *group) : group(group) {}

  krel_embedded_window *group_window() override { return group; }
  int32_t get_needed_height() override { return group->get_needed_height(); }
  int32_t group_is_empty() override { return group->members().count() == 0; }

 private:
  krel_group_display *group;
};

krel_mw_group_embedding *krel_mw_make_group_embedding(krel_group_display *group) {
  return new krel_mw_group_embedding(group);
}

void krel_mw_free_group_embedding(krel_mw_group_embedding *embedding) {
  delete embedding;
}

void krel_mw::place_group_display() {
  const int32_t layout = DConfig::GetCurrentLayout();
  if (layout == 1 || layout == 2) {
    if (group->GetParent() != this) group->Reparent(this);
    group->set_placement(1);
  } else {
    if (group->GetParent() != main_view) group->Reparent(main_view);
    main_view->set_embedded_group_display(group_embedding);
    group->set_placement(2);
  }
  group->set_settings(DConfig::GetGroupStatusDisplay(), DConfig::GetGroupStatusInvertedBars(), layout);
}

krel_fkey_manager_services *krel_mw::fkey_manager() {
  return fkey_block;
}

krel_direction_buttons_services *krel_mw::direction_buttons() {
  return direction_block;
}

krel_hint_buttons_services *krel_mw::hint_buttons() {
  return hint_block;
}

krel_group_display_services *krel_mw::group_display() {
  return group;
}

krel_status_bar_services *krel_mw::status_bar() {
  return status_strip;
}

krel_status_display_services *krel_mw::status_display() {
  return status_panel;
}

void krel_mw::clear_channel_selection() {
  channels->clear_current_selection();
}

void krel_mw::channel_scroll_to_bottom(int32_t follow) {
  channels->scroll_current(follow);
}

int krel_mw::channel_is_following() {
  return channels->current_is_following();
}

void krel_mw::clear_channel_tabs() {
  channels->clear_tabs();
}
