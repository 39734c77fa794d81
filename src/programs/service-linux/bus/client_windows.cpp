#include "programs/service-linux/bus/client_windows.h"

#include "backends/linux/linux_platform.h"
#include "base/wstr.h"
#include "platform/platform.h"

namespace orv::linux_ {

namespace {

// Why a title cannot stand for a window, or null when it can: one window,
// or a parent and its child as "parent/child", each a title of some length
// other than the broadcast's "*".
const char* TitleProblem(const std::string& title) {
    std::size_t slash = title.find('/');
    if (title.empty() || slash == 0 || slash + 1 == title.size() ||
        (slash != std::string::npos && title.find('/', slash + 1) != std::string::npos))
        return "an empty title, or more than one '/'";
    if (title == "*")
        return "'*' stands for a broadcast";
    // UTF-8 takes at most 3 bytes for a UTF-16 unit: a longer text is too
    // long without a look at it.
    if (title.size() > 2 * ClientWindows::kMaxTitleUnits * 3 + 1 ||
        FromUtf8(title.substr(0, slash)).size() > ClientWindows::kMaxTitleUnits ||
        (slash != std::string::npos &&
         FromUtf8(title.substr(slash + 1)).size() > ClientWindows::kMaxTitleUnits))
        return "a title longer than 259 UTF-16 units";
    return nullptr;
}

} // namespace

const char* ClientWindows::Register(const std::string& sender, const std::string& title) {
    if (const char* problem = TitleProblem(title))
        return problem;
    std::size_t slash = title.find('/');
    std::lock_guard<std::mutex> guard(m_lock);
    Client& client = m_clients[sender];
    auto find = [&](const std::string& busTitle) {
        for (const auto& [name, wnd] : client.windows) {
            if (name == busTitle && Windows().IsWnd(wnd))
                return wnd;
        }
        return kNoWindow;
    };
    if (find(title) != kNoWindow)
        return nullptr; // already registered
    // A child may need its parent made too.
    std::size_t needed =
        slash != std::string::npos && find(title.substr(0, slash)) == kNoWindow ? 2 : 1;
    if (client.windows.size() + needed > kMaxWindowsPerClient)
        return "this client stands for 64 windows already";
    WndHandle parent = kNoWindow;
    std::string own = title;
    if (slash != std::string::npos) {
        // A child stands below this client's window of the parent's title,
        // made for it when the client has none.
        std::string parentTitle = title.substr(0, slash);
        own = title.substr(slash + 1);
        parent = find(parentTitle);
        if (parent == kNoWindow) {
            parent = LinuxWindows().AddStandIn(FromUtf8(parentTitle), kNoWindow, parentTitle, 0);
            client.windows.emplace_back(parentTitle, parent);
        }
    }
    WndHandle wnd = LinuxWindows().AddStandIn(FromUtf8(own), parent, title, 0);
    client.windows.emplace_back(title, wnd);
    return wnd != kNoWindow ? nullptr : "no window could be made";
}

bool ClientWindows::Unregister(const std::string& sender, const std::string& title) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_clients.find(sender);
    if (it == m_clients.end())
        return false;
    bool found = false;
    auto& windows = it->second.windows;
    for (auto w = windows.begin(); w != windows.end();) {
        if (w->first == title) {
            Windows().DestroyWnd(w->second); // its children go with it
            w = windows.erase(w);
            found = true;
        } else {
            ++w;
        }
    }
    // Forget the children that went with a parent.
    for (auto w = windows.begin(); w != windows.end();)
        w = Windows().IsWnd(w->second) ? w + 1 : windows.erase(w);
    if (windows.empty())
        m_clients.erase(it);
    return found;
}

void ClientWindows::Left(const std::string& sender) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_clients.find(sender);
    if (it == m_clients.end())
        return;
    for (const auto& [title, wnd] : it->second.windows)
        Windows().DestroyWnd(wnd);
    m_clients.erase(it);
}

} // namespace orv::linux_
