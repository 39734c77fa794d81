// Which window is in front, from the sources that tell it: the X display's
// active window (x11_foreground.h), or a desktop's own source of the focus
// (desktop_foreground.h: a wlroots compositor's toplevels, GNOME Shell's
// extension, KWin's script), which speaks instead while it runs.
//
// Another program's X window has a handle of its own range, which no window
// of the service ever gets; it is a window while it is on the display. Each
// program a desktop's source reports in front gets a handle of a range of
// its own, new on each change, a window only while it stays in front.
//
// On the loop's thread, as the sources are.
#pragma once

#include "backends/linux/foreground/desktop_foreground.h"
#include "backends/linux/foreground/wlr_foreground.h"
#include "backends/linux/foreground/x11_foreground.h"
#include "platform/types.h"

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::linux_ {

class FrontWindow {
public:
    // The sources run on `context`. `onChange` is told of each change of the
    // window in front; `onActivity` when a source starts or ends on the loop
    // by itself (what the bus shows of the loop is read again then).
    FrontWindow(GMainContext* context, std::function<void()> onChange,
                std::function<void()> onActivity);
    ~FrontWindow();
    FrontWindow(const FrontWindow&) = delete;
    FrontWindow& operator=(const FrontWindow&) = delete;

    // The window in front and its changes are known.
    bool Follows() const { return !m_desktopSource.empty() || m_x11->Available(); }
    // "wlroots", "gnome", "kwin", "x11", or "off" when none tells it.
    std::string Source() const;
    // The desktop's source that speaks now, or empty.
    const std::string& DesktopSource() const { return m_desktopSource; }

    // From DesktopSourceStarted until DesktopSourceEnded the source named
    // there speaks for the foreground, and each of its DesktopFocusChanged
    // (nothing in front when empty) is a change as the X display's is. The
    // source started last speaks; the end of the one speaking gives the word
    // back to the one before it that still runs, with the program it last
    // told in front, and only when none is left to the X display.
    void DesktopSourceStarted(std::string name);
    void DesktopSourceEnded(const std::string& name);
    void DesktopFocusChanged(const std::string& source, std::optional<DesktopFocus> focus);
    void SetSessionEnvironment(SessionEnvironment environment) {
        m_wlr->SetSessionEnvironment(environment);
        m_x11->SetSessionEnvironment(std::move(environment));
    }

    // The window in front, or none.
    WndHandle Window() const;
    // For a handle of the ranges above, whether it is a window now; nothing
    // for any other handle.
    std::optional<bool> Exists(WndHandle wnd) const;
    // For a handle of the ranges above, its process (0 when unknown);
    // nothing for any other handle.
    std::optional<std::uint32_t> ProcessId(WndHandle wnd) const;
    // The names a link may match of the desktop's program in front, when
    // `wnd` is it; none otherwise.
    std::vector<std::string> ProgramNames(WndHandle wnd) const;

private:
    WndHandle DesktopFront() const;

    std::function<void()> m_onChange;
    std::unique_ptr<X11Foreground> m_x11;
    std::unique_ptr<WlrForeground> m_wlr;
    // Only the program now in front is kept, nothing of those before it.
    std::string m_desktopSource;
    std::optional<DesktopFocus> m_desktopFocus;
    // The sources that spoke before the one speaking and still run, oldest
    // first, each with the program it last told in front.
    std::vector<std::pair<std::string, std::optional<DesktopFocus>>> m_quietSources;
    std::uint32_t m_desktopSerial = 0;
};

} // namespace orv::linux_
