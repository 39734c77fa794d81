#include "backends/linux/foreground/front_window.h"

#include <algorithm>
#include <climits>

namespace orv::linux_ {

namespace {

// Other programs' X windows: the X id (29 bits) under a bit that the
// service's own handles, counted up from 0x20000, never reach.
constexpr WndHandle kXWindowTag = WndHandle(1) << (sizeof(WndHandle) * CHAR_BIT - 2);

// The desktop's handles: a serial counted up on each change of the focus.
constexpr WndHandle kDesktopTag = WndHandle(1) << (sizeof(WndHandle) * CHAR_BIT - 3);
constexpr WndHandle kDesktopSerialMask = 0xffffffffu;

bool IsDesktopWindow(WndHandle wnd) {
    return (wnd & kDesktopTag) != 0 && (wnd & kXWindowTag) == 0;
}

bool IsXWindow(WndHandle wnd) {
    return (wnd & kXWindowTag) != 0;
}

std::uint32_t XIdOf(WndHandle wnd) {
    return static_cast<std::uint32_t>(wnd & ~kXWindowTag);
}

} // namespace

FrontWindow::FrontWindow(GMainContext* context, std::function<void()> onChange,
                         std::function<void()> onActivity)
    : m_onChange(std::move(onChange)) {
    m_x11 = std::make_unique<X11Foreground>(context);
    m_x11->onChange = [this] { m_onChange(); };
    m_wlr = std::make_unique<WlrForeground>(context);
    // The compositor answers on the loop, later than start.
    m_wlr->onStarted = [this, onActivity] {
        DesktopSourceStarted("wlroots");
        onActivity();
    };
    m_wlr->onFocus = [this](std::optional<DesktopFocus> focus) {
        DesktopFocusChanged("wlroots", std::move(focus));
    };
    m_wlr->onEnded = [this, onActivity] {
        DesktopSourceEnded("wlroots");
        onActivity();
    };
    m_wlr->Start();
}

FrontWindow::~FrontWindow() {
    m_wlr.reset();
    m_x11.reset();
}

WndHandle FrontWindow::DesktopFront() const {
    if (m_desktopSource.empty() || !m_desktopFocus)
        return kNoWindow;
    return kDesktopTag | (m_desktopSerial & kDesktopSerialMask);
}

std::string FrontWindow::Source() const {
    if (!m_desktopSource.empty())
        return m_desktopSource;
    return m_x11->Available() ? "x11" : "off";
}

void FrontWindow::DesktopSourceStarted(std::string name) {
    auto quiet = std::find_if(m_quietSources.begin(), m_quietSources.end(),
                              [&name](const auto& source) { return source.first == name; });
    if (quiet != m_quietSources.end())
        m_quietSources.erase(quiet);
    if (!m_desktopSource.empty() && m_desktopSource != name)
        m_quietSources.emplace_back(std::move(m_desktopSource), std::move(m_desktopFocus));
    m_desktopSource = std::move(name);
    m_desktopFocus.reset();
    ++m_desktopSerial;
    m_onChange();
}

void FrontWindow::DesktopSourceEnded(const std::string& name) {
    if (name.empty())
        return;
    if (m_desktopSource != name) {
        auto quiet = std::find_if(m_quietSources.begin(), m_quietSources.end(),
                                  [&name](const auto& source) { return source.first == name; });
        if (quiet != m_quietSources.end())
            m_quietSources.erase(quiet);
        return;
    }
    m_desktopSource.clear();
    m_desktopFocus.reset();
    if (!m_quietSources.empty()) {
        m_desktopSource = std::move(m_quietSources.back().first);
        m_desktopFocus = std::move(m_quietSources.back().second);
        m_quietSources.pop_back();
    }
    // Another window is in front, even when the earlier source tells the same program.
    ++m_desktopSerial;
    // The source before, or the X display if any, speaks again.
    m_onChange();
}

void FrontWindow::DesktopFocusChanged(const std::string& source,
                                      std::optional<DesktopFocus> focus) {
    if (source.empty())
        return;
    if (source != m_desktopSource) {
        // A source that does not speak now is kept up to date for when it does again.
        for (auto& [name, last] : m_quietSources) {
            if (name == source)
                last = std::move(focus);
        }
        return;
    }
    if (focus == m_desktopFocus)
        return;
    m_desktopFocus = std::move(focus);
    ++m_desktopSerial;
    m_onChange();
}

WndHandle FrontWindow::Window() const {
    if (!m_desktopSource.empty())
        return DesktopFront();
    std::uint32_t active = m_x11->ActiveWindow();
    return active == 0 ? kNoWindow : kXWindowTag | active;
}

std::optional<bool> FrontWindow::Exists(WndHandle wnd) const {
    if (IsDesktopWindow(wnd))
        return wnd == DesktopFront();
    if (IsXWindow(wnd))
        return m_x11->Exists(XIdOf(wnd));
    return std::nullopt;
}

std::optional<std::uint32_t> FrontWindow::ProcessId(WndHandle wnd) const {
    if (IsDesktopWindow(wnd))
        return wnd == DesktopFront() ? m_desktopFocus->processId : 0;
    if (IsXWindow(wnd))
        return m_x11->ProcessOf(XIdOf(wnd));
    return std::nullopt;
}

std::vector<std::string> FrontWindow::ProgramNames(WndHandle wnd) const {
    if (!IsDesktopWindow(wnd) || wnd != DesktopFront())
        return {};
    return ProgramNamesOf(*m_desktopFocus, DesktopDataFolders());
}

} // namespace orv::linux_
