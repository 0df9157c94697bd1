/*
 * Ties the wake pipe of the orderly exit to a GLib source that calls the owner back.
 */
#include "app/exit_signal_watch.h"

#include <glib-unix.h>
#include <glib.h>

#include "runtime/orderly_exit.h"

bool krel_exit_signal_watch::watch() {
  clear();
  const int fd = krel_orderly_exit_wake_fd();
  if (fd < 0) return false;
  source = g_unix_fd_add(fd, (GIOCondition)(G_IO_IN | G_IO_ERR | G_IO_HUP),
                         (GUnixFDSourceFunc)&krel_exit_signal_watch::on_ready, this);
  return true;
}

void krel_exit_signal_watch::clear() {
  if (source) g_source_remove(source);
  source = 0;
}

int krel_exit_signal_watch::on_ready(int, unsigned int, void *watch) {
  // The watch is level-triggered: bytes left in the pipe would fire it again at once.
  krel_orderly_exit_drain();
  krel_exit_signal_watch *self = static_cast<krel_exit_signal_watch *>(watch);
  self->requested(self->user_data);
  return G_SOURCE_CONTINUE;
}
