/*
 * Shows a message dialog over the parent with Cancel and a destructive confirming answer. The
 * callback runs only when the "confirm" response is received.
 */
#include "programs/config/confirm.h"

#include "i18n/translate.h"

#include <adwaita.h>

#include <utility>

namespace orv::config {

void Confirm(Gtk::Window& parent, const Question& question, std::function<void()> onConfirm) {
    GtkWidget* dialog =
        adw_message_dialog_new(parent.gobj(), question.heading.c_str(), question.body.c_str());
    auto* message = ADW_MESSAGE_DIALOG(dialog);
    adw_message_dialog_add_responses(message, "cancel", _("_Cancel"), "confirm",
                                     question.confirm.c_str(), nullptr);
    adw_message_dialog_set_response_appearance(message, "confirm", ADW_RESPONSE_DESTRUCTIVE);
    // Enter and Escape both keep the profile: the safe answer is the default.
    adw_message_dialog_set_default_response(message, "cancel");
    adw_message_dialog_set_close_response(message, "cancel");
    // The callback is moved to the heap so it outlives this call. The destroy notify passed with
    // the handler deletes it when the handler is disconnected.
    auto* kept = new std::function<void()>(std::move(onConfirm));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
            // Any other response does nothing, including "cancel", which Escape also gives.
            if (g_strcmp0(response, "confirm") == 0)
                (*static_cast<std::function<void()>*>(data))();
        }),
        kept, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace orv::config
