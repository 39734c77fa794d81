// Waiting for a display server that is not there yet: the folder where
// servers make their sockets is watched with inotify, and when a socket
// appears the server is tried at once and again a few times while it comes
// up (a server makes its socket before it answers on it). Nothing wakes the
// loop while nothing is made there.
#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orv::linux_ {

class SocketFolderWatch {
public:
    // `retryMs`: the delay before each try, the first one after a socket
    // appears included.
    SocketFolderWatch(GMainContext* context, std::vector<guint> retryMs);
    ~SocketFolderWatch();
    SocketFolderWatch(const SocketFolderWatch&) = delete;
    SocketFolderWatch& operator=(const SocketFolderWatch&) = delete;

    // Which new entries of the folder are sockets worth a try.
    std::function<bool(const std::string& name)> isSocket;
    // One try, on the loop; true to try again after the next delay.
    std::function<bool()> onTry;

    // Watches `folder` for entries made or moved in. A folder watched already
    // stays as it is; another one replaces it, and the tries under way end.
    // With `untilMade`, a folder that does not exist yet is waited for
    // through its parent, and its making counts as a socket; otherwise
    // nothing is watched then.
    void Watch(const std::string& folder, bool untilMade);
    // Ends the watch and the tries under way.
    void Stop();
    // The folder asked for, "" when none is watched.
    const std::string& Folder() const { return m_folder; }

    // Tries from the first delay on, ending the tries under way.
    void TryAgain();

private:
    void CancelTry();
    void Schedule();
    static gboolean OnEvent(gint fd, GIOCondition condition, gpointer self);
    static gboolean OnTry(gpointer self);

    GMainContext* m_context;
    std::vector<guint> m_retryMs;
    std::string m_folder;
    int m_inotify = -1;
    int m_folderWatch = -1;
    int m_parentWatch = -1;
    GSource* m_source = nullptr;
    GSource* m_try = nullptr;
    std::size_t m_tries = 0;
};

} // namespace orv::linux_
