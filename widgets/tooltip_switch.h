#pragma once
// The global tool-tip switch as the settings change it: stored through the application
// services, then applied by every live embedded and GL window. The state the switch
// already has changes nothing. Main thread only.

void set_tooltips_global(int on);
