/* The floor for the configuration window's figures: a bare libadwaita
 * window (a header bar and a label) started as orvane-config is, printing
 * "first-frame MS" from main() to its first drawn frame. */
#include <adwaita.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static struct timespec start;

/* The nanosecond difference may be negative, and the sum still comes out right. For example, 1.9 s
   to 3.1 s gives 2000 − 800 = 1200 ms. */
static double MsSinceStart(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start.tv_sec) * 1000.0 + (double)(now.tv_nsec - start.tv_nsec) / 1e6;
}

static void AfterPaint(GdkFrameClock* clock, gpointer data) {
    (void)data;
    fprintf(stderr, "first-frame %.1f\n", MsSinceStart());
    fflush(stderr);
    /* Disconnecting after the first call makes only the first painted frame get reported. */
    g_signal_handlers_disconnect_by_func(clock, G_CALLBACK(AfterPaint), NULL);
}

static void OnRealize(GtkWidget* window, gpointer data) {
    (void)data;
    /* A widget only has a frame clock once it is realized, so the hook is attached here rather
       than in OnActivate. */
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(AfterPaint), NULL);
}

static void OnActivate(GtkApplication* app, gpointer data) {
    (void)data;
    GtkWidget* window = adw_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), box);
    gtk_box_append(GTK_BOX(box), adw_header_bar_new());
    GtkWidget* label = gtk_label_new("A bare window");
    gtk_widget_set_vexpand(label, TRUE);
    gtk_box_append(GTK_BOX(box), label);
    g_signal_connect(window, "realize", G_CALLBACK(OnRealize), NULL);
    gtk_window_present(GTK_WINDOW(window));
}

/* As orvane-config does: without a GPU's render node, draw with cairo. */
static void PreferCairoWithoutGpu(void) {
    const char* renderer = getenv("GSK_RENDERER");
    /* The cairo fallback is skipped when GDK_DEBUG is already set or a renderer other than cairo
       was asked for. */
    if (getenv("GDK_DEBUG") != NULL || (renderer != NULL && strcmp(renderer, "cairo") != 0))
        return;
    DIR* dri = opendir("/dev/dri");
    if (dri != NULL) {
        for (struct dirent* entry; (entry = readdir(dri)) != NULL;) {
            /* Finding any render node (7 is the length of "renderD") means a GPU is present, so GL
               stays enabled. */
            if (strncmp(entry->d_name, "renderD", 7) == 0) {
                closedir(dri);
                return;
            }
        }
        closedir(dri);
    }
    /* The last argument 0 means an existing GDK_DEBUG is not overwritten. */
    setenv("GDK_DEBUG", "gl-disable", 0);
}

int main(int argc, char** argv) {
    /* Taken before any GTK or Adwaita work, so the printed figure covers library start-up too. */
    clock_gettime(CLOCK_MONOTONIC, &start);
    PreferCairoWithoutGpu();
    /* NON_UNIQUE lets every run start its own instance instead of handing activation to one that
       is already running. */
    AdwApplication* app = adw_application_new("org.orvane.BareWindow", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(OnActivate), NULL);
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
