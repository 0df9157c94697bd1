#pragma once
// What the application gives the widget layer (widgets/application_services.h): the
// tool-tip switch and the icon bundle of every frame. The switch is on until the
// settings say otherwise; the bundle stays empty unless icons are set, and then the
// frames built afterwards carry them. Main thread only.

#include <wx/iconbndl.h>

#include <cstdint>

#include "widgets/application_services.h"

class krel_app_widget_services final : public krel_application_services {
 public:
  int tooltips_enabled() override { return tooltips_on; }
  void store_tooltips_enabled(int on) override { tooltips_on = on; }
  const wxIconBundle *get_app_icon_bundle() override { return icons_loaded ? &icons : nullptr; }

  // Adds every icon of more to the bundle and marks it loaded.
  void add_icons(const wxIconBundle &more);

 private:
  int32_t tooltips_on = 1;
  wxIconBundle icons;
  int32_t icons_loaded = 0;
};

// The application's services, made on first use and kept for the process.
krel_app_widget_services *krel_app_widget_services_instance();
// Installs them for the widget layer (idempotent).
void krel_install_app_widget_services();
// Adds icons to the application's bundle; frames built afterwards take them.
void set_app_icon_bundle(const wxIconBundle &icons);
