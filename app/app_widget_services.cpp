/*
 * Gives the widget layer its application services and takes in the program's icons; because both
 * go through one lazily made object, icons added before or after the installation end up in the
 * same bundle.
 */
#include "app/app_widget_services.h"

void krel_app_widget_services::add_icons(const wxIconBundle &more) {
  for (size_t i = 0; i < more.GetIconCount(); i++) icons.AddIcon(more.GetIconByIndex(i));
  icons_loaded = 1;
}

krel_app_widget_services *krel_app_widget_services_instance() {
  // Never destroyed: frames may ask for the icons until the process ends.
  static krel_app_widget_services *services = new krel_app_widget_services;
  return services;
}

void krel_install_app_widget_services() {
  krel_install_application_services(krel_app_widget_services_instance());
}

void set_app_icon_bundle(const wxIconBundle &icons) {
  krel_app_widget_services_instance()->add_icons(icons);
}
