#pragma once
// What the widget layer asks of the application: the tool-tip switch, which belongs to
// the player's settings, and the icon bundle that every frame is given. The widget
// layer sits below the application, so it names only these operations; the
// application installs its own answer at start-up. Until then a stand-in answers:
// tool tips on, no icon bundle. Main thread only.

class wxIconBundle;

class krel_application_services {
 public:
  virtual ~krel_application_services() = default;

  // Non-zero when owner-drawn windows show their tool tips.
  virtual int tooltips_enabled() = 0;
  // Stores the switch; the windows learn of it from set_tooltips_global.
  virtual void store_tooltips_enabled(int on) = 0;
  // The icons of the program's frames, or null when none were loaded.
  virtual const wxIconBundle *get_app_icon_bundle() = 0;
};

// The installed services, or the stand-in; never null.
krel_application_services *krel_get_application_services();
// Installs services (null: the stand-in again) and answers the ones replaced (null for
// the stand-in).
krel_application_services *krel_install_application_services(krel_application_services *services);

// Shorthands for the installed services.
int tooltips_enabled();
const wxIconBundle *get_app_icon_bundle();
