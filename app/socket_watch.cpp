/*
 * Arms one glib source per socket descriptor, all with the same handler: whichever fires first
 * removes the whole set, so the owner hears once per watch() and must call it again to hear more.
 */
#include "app/socket_watch.h"

#include <glib-unix.h>
#include <glib.h>

#include "net/server_socket.h"

bool krel_socket_watch::watch() {
  clear();
  int32_t fds[max_descriptors];
  int32_t listed = krel_socket_descriptors(fds, max_descriptors);
  if (listed > max_descriptors) return false;
  const GIOCondition wanted = (GIOCondition)(G_IO_IN | G_IO_PRI | G_IO_ERR | G_IO_HUP);
  for (int32_t i = 0; i < listed; i++) {
    sources[count++] = g_unix_fd_add(fds[i], wanted, (GUnixFDSourceFunc)&krel_socket_watch::on_ready, this);
  }
  return true;
}

void krel_socket_watch::clear() {
  for (int32_t i = 0; i < count; i++) g_source_remove(sources[i]);
  count = 0;
}

int krel_socket_watch::on_ready(int, unsigned int, void *watch) {
  krel_socket_watch *self = static_cast<krel_socket_watch *>(watch);
  // Every source goes, this one too (glib lets a source remove itself while it runs).
  self->clear();
  // Called last, with count already 0, so the callback may start a new watch.
  self->ready(self->user_data);
  return G_SOURCE_REMOVE;
}
