#pragma once
// Set while the browser launcher has a child process of its own in flight, so that the
// SIGCHLD handler knows that a child it finds no process slot for belongs to it. Lock
// free, so a signal handler on any thread may read it.

#include <atomic>

extern std::atomic<int> krel_system_call_active;
