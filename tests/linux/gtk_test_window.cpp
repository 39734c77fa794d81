// One GTK 4 window whose Wayland app id is the name this program was
// started by: copies of it under other names are distinct programs to a
// compositor and to the service. Ends on SIGTERM or when its window closes.
#include <gtk/gtk.h>

int main(int, char** argv) {
    gchar* name = g_path_get_basename(argv[0]);
    g_set_prgname(name);
    gtk_init();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), name);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_free(name);
    return 0;
}
