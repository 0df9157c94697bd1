#pragma once
// The system-wide settings as the connection code sees them. They are loaded and kept
// by the application, which installs them here at start-up; until then a stand-in
// answers. Main thread only.

class krel_client_system_config_services {
 public:
  virtual ~krel_client_system_config_services() = default;

  // The installation's identity; never null, never empty (a default one is made
  // when none is stored, see default_uuid.h).
  virtual const char *get_uuid() = 0;
};

// The program's one system configuration, or the stand-in, whose uuid is a default
// one made at its first request; never null.
krel_client_system_config_services *krel_client_get_system_config();
// Installs config (null: none) and answers the one it replaces (null: none).
krel_client_system_config_services *krel_install_client_system_config(krel_client_system_config_services *config);
