// Linux backend of the window services: the service's own windows live in
// this process (kept as inproc_windows.h keeps them), and the thread that creates the
// window system runs them on its GLib main context. Posted messages wait in
// one queue, in order, served by a source of their own; a post from any
// other thread (the device library's callback thread) wakes the context.
// A timer is a GLib timeout source, replaced when restarted. A quit is taken
// once no posted message is left, and ends only the loop that takes it.
//
// Other programs' windows are stand-ins for bus clients (RegisterWindow):
// lookups find them by title like any window (whatever class is asked for),
// and what the service posts or sends to them, or broadcasts, goes to the
// outbox (the bus signals). A sent message is answered 0 at once and a
// record is answered 1: a signal takes no answer.
//
// The foreground window is the one the foreground sources tell
// (foreground/front_window.h); such a window takes no message.
#pragma once

#include "backends/common/inproc_windows.h"
#include "backends/linux/foreground/front_window.h"
#include "platform/window.h"

#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::linux_ {

// What the service posts, sends or broadcasts to other programs' windows.
class IOutbox {
public:
    // `window` is the stand-in's bus title ("parent/child" for a child) or
    // "*" for a broadcast.
    virtual void Message(const std::string& window, MsgId msg, WParam wParam, LParam lParam) = 0;
    virtual void CopyData(const std::string& window, std::uintptr_t dataId, const void* data,
                          std::uint32_t size) = 0;

protected:
    ~IOutbox() = default;
};

class LinuxWindowSystem final : public inproc::InProcessWindows {
public:
    // Runs on the calling thread's default main context.
    LinuxWindowSystem();
    ~LinuxWindowSystem() override;
    LinuxWindowSystem(const LinuxWindowSystem&) = delete;
    LinuxWindowSystem& operator=(const LinuxWindowSystem&) = delete;

    bool PostMsg(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) override;
    LResult SendMsg(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) override;
    std::optional<LResult> SendCopyData(WndHandle wnd, WndHandle from, std::uintptr_t dataId,
                                        const void* data, std::uint32_t size,
                                        std::uint32_t timeoutMs) override;
    bool StartTimer(WndHandle wnd, TimerId id, std::uint32_t periodMs) override;
    bool StopTimer(WndHandle wnd, TimerId id) override;
    int RunLoop() override;
    void QuitLoop(int exitCode) override;
    bool UpdateWnd(WndHandle wnd) override;
    void CaptureMouse(WndHandle) override {}
    void ReleaseMouse() override {}
    void ScreenSize(int& width, int& height) override;
    bool IsWnd(WndHandle wnd) override;
    WndHandle ForegroundWindow() override;
    std::uint32_t WindowProcessId(WndHandle wnd) override;
    std::vector<std::u16string> WindowProgramNames(WndHandle wnd) override;
    // False without an X display: no change of the foreground is known
    // now. The watch is kept all the same, and the notices come once a
    // display is reached.
    bool WatchForeground(WndHandle wnd, MsgId msg) override;
    void StopWatchingForeground(WndHandle wnd) override;
    // The foreground window and its changes are known (an X display was reached).
    bool FollowsForeground() const { return m_front->Follows(); }
    // Which source tells the foreground: a desktop's ("wlroots", "gnome",
    // "kwin"), "x11", or "off" when none does.
    std::string ForegroundSource() const { return m_front->Source(); }
    // The desktop's source that speaks for the foreground now, or empty.
    const std::string& DesktopSource() const { return m_front->DesktopSource(); }

    // The one way in for a desktop's source of the foreground, on the loop's
    // thread. From DesktopSourceStarted until DesktopSourceEnded the source
    // named there speaks for the foreground, and each of its
    // DesktopFocusChanged (nothing in front when empty) is a change as the X
    // display's is. The source started last speaks; the end of the one
    // speaking gives the word back to the one before it that still runs
    // (a desktop's own source ends, the compositor's toplevels are still
    // followed), with the program it last told in front, and only when
    // none is left to the X display.
    void DesktopSourceStarted(std::string name) { m_front->DesktopSourceStarted(std::move(name)); }
    void DesktopSourceEnded(const std::string& name) { m_front->DesktopSourceEnded(name); }
    void DesktopFocusChanged(const std::string& source, std::optional<DesktopFocus> focus) {
        m_front->DesktopFocusChanged(source, std::move(focus));
    }
    // Where the display's name comes from when DISPLAY (or WAYLAND_DISPLAY)
    // names none (see X11Foreground::SetSessionEnvironment).
    void SetSessionEnvironment(SessionEnvironment environment) {
        m_front->SetSessionEnvironment(std::move(environment));
    }

    // A stand-in for another program's window, known on the bus as
    // `busTitle`; `parent` is a stand-in too, or none for a top-level one.
    WndHandle AddStandIn(std::u16string title, WndHandle parent, std::string busTitle,
                         std::uint32_t processId);
    void SetOutbox(IOutbox* outbox) { m_outbox = outbox; }
    // Called on the loop's thread after every message or timer delivered,
    // and when a window asks to be painted at once (as a progress bar does
    // in the middle of a long handler): when the service's state may have
    // changed, and only then.
    std::function<void()> onActivity;

    // A client's request (one of the bus's), posted as PostMsg posts it and
    // known as a request while it waits, so that the bus can coalesce
    // identical ones and bound how many wait (the bus's requests.h). A broadcast
    // is one request, however many windows it reaches. A request stops
    // waiting once its first message is delivered.
    // A request may carry a second message, to `thenWnd`, queued right
    // behind the first: both are delivered in the same round, with no timer
    // between them.
    // A request may instead carry a call, run on the loop's thread in the
    // place of its messages: one entry of the queue, in the same order as
    // the messages around it. Its messages are then what the request is
    // known by, for coalescing and for the outbox (a broadcast is still
    // told to it), so a call that does what a message does merges with it.
    // A call keyed to a window is dropped with that window, as its
    // messages would be.
    struct Request {
        WndHandle wnd = kNoWindow; // a window of the service, or kBroadcast
        MsgId msg = 0;
        WParam wParam = 0;
        LParam lParam = 0;
        WndHandle thenWnd = kNoWindow;
        MsgId thenMsg = 0;
        WParam thenWParam = 0;
        std::function<void()> call{}; // not part of what the request is known by
        bool operator==(const Request& other) const {
            return wnd == other.wnd && msg == other.msg && wParam == other.wParam &&
                   lParam == other.lParam && thenWnd == other.thenWnd && thenMsg == other.thenMsg &&
                   thenWParam == other.thenWParam;
        }
    };
    // What becomes of a request, given those that wait (oldest first).
    struct RequestPlan {
        enum Kind {
            Queue,   // behind those that wait
            Merge,   // nothing is queued: one that waits does the same
            Replace, // the one at `index` takes the new one's parameters, in its place
            Refuse,  // nothing is queued
        } kind = Queue;
        std::size_t index = 0;
    };
    using RequestRule =
        std::function<RequestPlan(const std::vector<Request>& waiting, const Request& request)>;
    // Posts `request` as `rule` decides, under the queue's lock (the rule
    // must not call back in here); from any thread. A broadcast is also
    // told to the outbox, as PostMsg does, unless refused. `NoWindow` when
    // the window is not there.
    enum class RequestPosted { Queued, Merged, Replaced, Refused, NoWindow };
    RequestPosted PostRequest(const Request& request, const RequestRule& rule);

    // Runs `work` on the loop's thread, after what is due there now; from
    // any thread (the bus's, for a desktop's source that reports by call).
    void RunOnLoop(std::function<void()> work);

    // Delivers what is due on the calling thread's context for `ms`
    // milliseconds, without running a loop (for tests).
    void Pump(std::uint32_t ms);

private:
    struct StandIn {
        std::string busTitle;
        std::uint32_t processId = 0;
    };
    struct Queued {
        WndHandle wnd;
        MsgId msg;
        WParam wParam;
        LParam lParam;
        std::uint64_t request = 0;    // its number when it is a client's request
        std::function<void()> call{}; // run in the place of the message
    };
    struct Timer {
        LinuxWindowSystem* owner;
        WndHandle wnd;
        TimerId id;
        GSource* source;
    };

    void ForgetWindow(WndHandle wnd) override;
    void ForegroundChanged();
    // The bus title of a stand-in; empty for the service's own windows.
    std::string StandInTitle(WndHandle wnd) const;
    // The entries of the queue that carry `request` (numbered `id`): its
    // call, or its messages to the windows there now; under the lock.
    std::vector<Queued> EntriesOf(const Request& request, std::uint64_t id) const;
    // Delivers what is queued now; true when a quit was taken meanwhile.
    bool DeliverQueued();
    void Wake();
    void RemoveTimersOf(WndHandle wnd);
    static gboolean OnTimer(gpointer data);

    friend struct QueueSource;
    GMainContext* m_context;
    GSource* m_queueSource;
    std::deque<Queued> m_queue;
    // The clients' requests that wait, by number (oldest first).
    std::map<std::uint64_t, Request> m_waitingRequests;
    std::uint64_t m_nextRequest = 1;
    std::map<std::pair<WndHandle, TimerId>, Timer*> m_timers;
    std::map<WndHandle, StandIn> m_standIns;
    std::vector<GMainLoop*> m_loops; // running loops, innermost last
    bool m_quitPending = false;
    int m_quitCode = 0;
    IOutbox* m_outbox = nullptr;
    std::unique_ptr<FrontWindow> m_front;
    std::map<WndHandle, MsgId> m_foregroundWatchers;
};

} // namespace orv::linux_
