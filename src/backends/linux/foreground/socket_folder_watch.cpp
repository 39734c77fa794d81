/*
 * Watches a folder with inotify for entries made or moved in. When a new entry passes `isSocket`,
 * or when no `isSocket` is set, it starts a chain of one-shot timers on the given context. The
 * chain waits the delays of `m_retryMs` in turn and keeps going while `onTry` returns true. If the
 * folder is missing and the caller waits for it, the parent is watched for the folder's name, and
 * its making moves the watch onto the folder and starts the tries. One inotify descriptor with one
 * GSource serves both watches, and `m_try` holds the single pending timer.
 */
#include "backends/linux/foreground/socket_folder_watch.h"

#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <utility>

namespace orv::linux_ {

// With an empty `retryMs`, no try is ever scheduled.
SocketFolderWatch::SocketFolderWatch(GMainContext* context, std::vector<guint> retryMs)
    : m_context(g_main_context_ref(context)), m_retryMs(std::move(retryMs)) {}

SocketFolderWatch::~SocketFolderWatch() {
    Stop();
    g_main_context_unref(m_context);
}

void SocketFolderWatch::Watch(const std::string& folder, bool untilMade) {
    if (folder.empty())
        return;
    // A folder waited for only through its parent falls through here, so the folder watch is tried
    // again on the same descriptor.
    if (folder == m_folder && m_folderWatch >= 0)
        return;
    if (folder != m_folder)
        Stop();
    if (m_inotify < 0) {
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0)
            return;
        m_source = g_unix_fd_source_new(m_inotify, G_IO_IN);
        // GLib's own way to pass a callback of another type.
        g_source_set_callback(m_source,
                              reinterpret_cast<GSourceFunc>(
                                  reinterpret_cast<void (*)()>(&SocketFolderWatch::OnEvent)),
                              this, nullptr);
        g_source_attach(m_source, m_context);
    }
    m_folder = folder;
    m_folderWatch = inotify_add_watch(m_inotify, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    if (m_folderWatch >= 0) {
        // Once the folder itself is watched, the parent's events are no longer wanted.
        if (m_parentWatch >= 0)
            inotify_rm_watch(m_inotify, m_parentWatch);
        m_parentWatch = -1;
        return;
    }
    if (untilMade) {
        gchar* parent = g_path_get_dirname(folder.c_str());
        m_parentWatch = inotify_add_watch(m_inotify, parent, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        g_free(parent);
    }
    // When neither the folder nor its parent can be watched, Stop clears `m_folder`, so Folder()
    // reports "".
    if (m_parentWatch < 0)
        Stop();
}

void SocketFolderWatch::Stop() {
    CancelTry();
    // The source is destroyed before the descriptor it polls is closed.
    if (m_source != nullptr) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
        m_source = nullptr;
    }
    if (m_inotify >= 0)
        close(m_inotify);
    m_inotify = -1;
    m_folderWatch = -1;
    m_parentWatch = -1;
    m_folder.clear();
}

void SocketFolderWatch::TryAgain() {
    CancelTry();
    m_tries = 0;
    Schedule();
}

void SocketFolderWatch::CancelTry() {
    if (m_try == nullptr)
        return;
    g_source_destroy(m_try);
    g_source_unref(m_try);
    m_try = nullptr;
}

void SocketFolderWatch::Schedule() {
    if (m_tries >= m_retryMs.size())
        return;
    // For example, with {100, 500}: a try runs after 100 ms, and if it returns true, another runs
    // after 500 ms; then the tries end.
    m_try = g_timeout_source_new(m_retryMs[m_tries++]);
    g_source_set_callback(m_try, &SocketFolderWatch::OnTry, this, nullptr);
    g_source_attach(m_try, m_context);
}

gboolean SocketFolderWatch::OnTry(gpointer data) {
    auto* self = static_cast<SocketFolderWatch*>(data);
    // `m_try` is cleared before `onTry` runs, so a Stop or TryAgain made inside `onTry` does not
    // destroy this running source.
    g_source_unref(self->m_try);
    self->m_try = nullptr;
    // A try that succeeds may stop the watch, and one that starts over
    // schedules its own.
    if (self->onTry && self->onTry() && self->m_try == nullptr)
        self->Schedule();
    return G_SOURCE_REMOVE;
}

gboolean SocketFolderWatch::OnEvent(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<SocketFolderWatch*>(data);
    alignas(inotify_event) char buffer[4096];
    bool socketMade = false;
    bool folderMade = false;
    std::string base;
    if (self->m_parentWatch >= 0) {
        gchar* name = g_path_get_basename(self->m_folder.c_str());
        base = name;
        g_free(name);
    }
    for (;;) {
        // The descriptor is non-blocking, so reading repeats until no event is left.
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            std::string name = event->len > 0 ? event->name : "";
            if (event->wd == self->m_folderWatch)
                socketMade = socketMade || !self->isSocket || self->isSocket(name);
            else if (event->wd == self->m_parentWatch && name == base)
                folderMade = true;
            // Each record is the header plus `len` bytes of name, padding included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // Only when the folder was waited for through its parent and is not yet watched itself.
    if (folderMade && self->m_folderWatch < 0) {
        const std::string folder = self->m_folder; // Watch may clear it
        self->Watch(folder, true);
        // The folder's making counts as a socket, so the tries start.
        socketMade = true;
    }
    if (socketMade)
        self->TryAgain();
    return G_SOURCE_CONTINUE;
}

} // namespace orv::linux_
