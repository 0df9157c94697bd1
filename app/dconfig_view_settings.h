#pragma once
// The settings registry as the widget layer and the panels see it
// (widgets/view_settings.h): each setting the command line and the main display read or
// switch goes through the registry's own getter and setter, so a Control+Shift+digit
// toggle stores, ticks its menu item and applies the change like the menu does. Main
// thread only.

class krel_view_settings;

// The registry's answer, made on first use and kept for the process.
krel_view_settings *krel_dconfig_view_settings();
// Installs it for the widget layer (idempotent).
void krel_install_dconfig_view_settings();
