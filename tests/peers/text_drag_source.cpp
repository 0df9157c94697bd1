// Another program's window that a text is dragged from, as a player drags a text from a
// browser or an editor onto the client: a small window at a given place on the screen
// whose whole area starts a drag of the text of a file (offered as text, in every text
// form GTK knows). It prints "ready" once the window is shown, and runs until it is
// ended.
//
//   text_drag_source FILE X Y

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string text;

void give_text(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer) {
  gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
}

gboolean shown(GtkWidget *, GdkEvent *, gpointer) {
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) {
    fprintf(stderr, "usage: text_drag_source FILE X Y\n");
    return 2;
  }
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(argv[1], &contents, &length, nullptr)) {
    fprintf(stderr, "text_drag_source: cannot read %s\n", argv[1]);
    return 1;
  }
  text.assign(contents, length);
  g_free(contents);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "text drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 100);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  GtkWidget *area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_text_targets(area);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(give_text), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(shown), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
