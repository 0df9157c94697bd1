#pragma once
// Plain TCP on 127.0.0.1 for tests that start their own peers.

// A port on 127.0.0.1 that was free a moment ago (nothing listens on it).
int free_loopback_port();
// A TCP connection to 127.0.0.1:port, or -1.
int connect_loopback(int port);
// A TCP socket listening on 127.0.0.1 on a port the system chose, written to *port ->
// its descriptor, or -1. The connections it takes wait in its backlog until accepted.
int listen_loopback(int *port);
