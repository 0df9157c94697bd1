#pragma once
// Plain TCP on 127.0.0.1 for tests that start their own peers.

// A port on 127.0.0.1 that was free a moment ago (nothing listens on it).
int free_loopback_port();
// A TCP connection to 127.0.0.1:port, or -1.
int connect_loopback(int port);
