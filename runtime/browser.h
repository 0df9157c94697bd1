#pragma once
// Opening a web link in the user's web browser. Links come from text that other players
// write, so a link reaches the browser only as one argument of its own, never through a
// shell, and only when it is a web link by the rule the link finder follows
// (krel_web_link_prefix: a scheme of has_url_scheme, or "www." or a bare host name, which
// get "http://") without control characters. So every link a click finds opens, and the
// browser always gets an address that begins with its scheme, never an option.
//
// The opener is the program named by VELLMORA_BROWSER when that is set, else
// "chromium-browser" when it is on PATH, else xdg-open. It runs detached in a session of
// its own: the call returns as soon as the opener has been started, never waits for the
// browser, and leaves no child behind.

// 1 when the opener was started, 0 when the link was refused or no opener can be run.
int krel_http_fork(const char *link);
