/*
 * Runs one thread's windows on a virtual clock. PostMsg appends to a first-in, first-out queue,
 * and timers keep due times on that clock. RunLoop, RunUntilIdle and AdvanceBy deliver queued
 * messages before any timer, one at a time, and release the lock before calling a window, so a
 * handler may post, send or change timers. Posted messages pass PreTranslate; sent ones and timers
 * go straight to Deliver. QuitLoop only sets flags that RunLoop reads between deliveries.
 */
#include "backends/host/host_windows.h"

#include "base/wstr.h"

#include <algorithm>

namespace orv::host {

void HostWindowSystem::ForgetWindow(WndHandle wnd) {
    // Drops the window's foreground watch and every timer it owns, so none fires for a window that
    // is gone.
    m_foregroundWatchers.erase(wnd);
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [wnd](const Timer& t) { return t.wnd == wnd; }),
                   m_timers.end());
}

bool HostWindowSystem::PostMsg(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (wnd == kBroadcast) {
        // A broadcast is recorded once under kBroadcast, then queued to each window that is not a
        // child, and succeeds even with no windows.
        posts.push_back({wnd, msg, wParam, lParam, m_clock.TickCount(), {}});
        for (const auto& [handle, window] : m_windows) {
            if (!IsChild(window))
                m_queue.push_back({handle, msg, wParam, lParam});
        }
        return true;
    }
    // An unknown window gets nothing recorded.
    if (m_windows.count(wnd) == 0)
        return false;
    posts.push_back({wnd, msg, wParam, lParam, m_clock.TickCount(), {}});
    m_queue.push_back({wnd, msg, wParam, lParam});
    return true;
}

LResult HostWindowSystem::SendMsg(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) {
    // Delivered at once, bypassing the queue and PreTranslate.
    return Deliver(wnd, msg, wParam, lParam);
}

std::optional<LResult> HostWindowSystem::SendCopyData(WndHandle wnd, WndHandle from,
                                                      std::uintptr_t dataId, const void* data,
                                                      std::uint32_t size, std::uint32_t timeoutMs) {
    // A window that is gone answers nothing, as on Windows.
    if (!IsWnd(wnd))
        return std::nullopt;
    auto slow = answerTimes.find(wnd);
    // A window missing from answerTimes answers at once.
    std::uint32_t answerMs = slow == answerTimes.end() ? 0 : slow->second;
    // The sender's wait is time that passes, not a pause of its own.
    m_clock.SetNow(m_clock.TickCount() + std::min(answerMs, timeoutMs));
    if (answerMs > timeoutMs)
        return std::nullopt;
    // The receiver gets its own copy, as it would across processes.
    std::string copy(static_cast<const char*>(data), size);
    CopyDataBlock block{dataId, size, copy.data()};
    return Deliver(wnd, WM_COPYDATA, from, reinterpret_cast<LParam>(&block));
}

bool HostWindowSystem::StartTimer(WndHandle wnd, TimerId id, std::uint32_t periodMs) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_windows.count(wnd) == 0)
        return false;
    // Tick arithmetic wraps; due times are compared elsewhere by signed difference.
    std::uint32_t due = m_clock.TickCount() + periodMs;
    for (Timer& timer : m_timers) {
        // Restarting keeps the timer's original order but resets its period and due time.
        if (timer.wnd == wnd && timer.id == id) {
            timer.period = periodMs;
            timer.due = due;
            return true;
        }
    }
    // m_timerOrder orders timers that fall due at the same tick by creation.
    m_timers.push_back({wnd, id, periodMs, due, m_timerOrder++});
    return true;
}

bool HostWindowSystem::StopTimer(WndHandle wnd, TimerId id) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const Timer& t) { return t.wnd == wnd && t.id == id; });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

bool HostWindowSystem::TimerRunning(WndHandle wnd, TimerId id) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [&](const Timer& t) { return t.wnd == wnd && t.id == id; });
}

int HostWindowSystem::RunLoop() {
    // As on Windows, a quit is taken once no posted message is left, before
    // any timer, and ends only the loop that takes it.
    for (;;) {
        if (DeliverOneQueued())
            continue;
        // A pending quit ends the loop once the queue is empty, even while a timer is due. The
        // loop never moves the clock, so it also returns when no timer is due.
        if (m_quitPending || !DeliverOneTimer())
            break;
    }
    // m_quit stays set, so QuitRequested still reports it; the code returned is the last
    // QuitLoop's, or 0.
    m_quitPending = false;
    return m_quitCode;
}

void HostWindowSystem::QuitLoop(int exitCode) {
    m_quit = true;
    m_quitPending = true;
    m_quitCode = exitCode;
}

bool HostWindowSystem::UpdateWnd(WndHandle wnd) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto it = m_windows.find(wnd);
        // Unknown windows give false; a valid window with nothing invalid gives true without
        // WM_PAINT.
        if (it == m_windows.end() || !it->second.invalid)
            return it != m_windows.end();
        // Cleared before painting, so an invalidation made by the WM_PAINT handler survives for
        // the next update.
        it->second.invalid = false;
    }
    Deliver(wnd, WM_PAINT, 0, 0);
    return true;
}

void HostWindowSystem::ScreenSize(int& width, int& height) {
    width = screenWidth;
    height = screenHeight;
}

std::uint32_t HostWindowSystem::WindowProcessId(WndHandle wnd) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = windowProcess.find(wnd);
    return it == windowProcess.end() ? 0 : it->second;
}

bool HostWindowSystem::WatchForeground(WndHandle wnd, MsgId msg) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_windows.count(wnd) == 0)
        return false;
    // One message per window; watching again replaces it.
    m_foregroundWatchers[wnd] = msg;
    return true;
}

void HostWindowSystem::StopWatchingForeground(WndHandle wnd) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_foregroundWatchers.erase(wnd);
}

void HostWindowSystem::BringToFront(WndHandle wnd) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (wnd == foreground)
        return; // Windows sends no event when the foreground stays
    foreground = wnd;
    // The recursive mutex lets PostMsg lock again; watchers hear of the change only when a loop
    // runs.
    for (const auto& [watcher, msg] : m_foregroundWatchers)
        PostMsg(watcher, msg, 0, 0);
}

bool HostWindowSystem::DeliverOneQueued() {
    Queued next;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_queue.empty())
            return false;
        next = m_queue.front();
        // The lock is released before PreTranslate, so handlers can post.
        m_queue.erase(m_queue.begin());
    }
    // A message PreTranslate takes still counts as delivered.
    if (PreTranslate({next.wnd, next.msg, next.wParam, next.lParam}))
        return true;
    Deliver(next.wnd, next.msg, next.wParam, next.lParam);
    return true;
}

bool HostWindowSystem::DeliverOneTimer() {
    WndHandle wnd;
    TimerId id;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        std::uint32_t now = m_clock.TickCount();
        Timer* first = nullptr;
        for (Timer& timer : m_timers) {
            // Signed difference copes with wraparound: now 5 and due 0xFFFFFFF0 differ by 21, so
            // the timer is due.
            if (static_cast<std::int32_t>(now - timer.due) < 0)
                continue;
            // The earliest due wins, ties going to the older timer; one timer per call.
            if (first == nullptr || static_cast<std::int32_t>(timer.due - first->due) < 0 ||
                (timer.due == first->due && timer.order < first->order))
                first = &timer;
        }
        if (first == nullptr)
            return false;
        // Rescheduled from now, not from due: period 100, due 100, now 350 fires once and next
        // falls due at 450.
        first->due = now + first->period;
        wnd = first->wnd;
        id = first->id;
    }
    Deliver(wnd, WM_TIMER, id, 0);
    return true;
}

int HostWindowSystem::RunUntilIdle() {
    int delivered = 0;
    for (;;) {
        // The queue always goes first; a timer is delivered only when it is empty.
        if (DeliverOneQueued() || DeliverOneTimer()) {
            ++delivered;
            continue;
        }
        return delivered;
    }
}

void HostWindowSystem::AdvanceBy(std::uint32_t ms) {
    std::uint32_t end = m_clock.TickCount() + ms;
    for (;;) {
        RunUntilIdle();
        std::uint32_t now = m_clock.TickCount();
        bool found = false;
        std::uint32_t next = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            for (const Timer& timer : m_timers) {
                if (!found || static_cast<std::int32_t>(timer.due - next) < 0) {
                    next = timer.due;
                    found = true;
                }
            }
        }
        // Jumps to the next due time only if it lies after now and not past end: from 0 with ms
        // 250 and a 100 ms timer, it fires at 100 and 200, then stops at 250.
        if (found && static_cast<std::int32_t>(next - end) <= 0 &&
            static_cast<std::int32_t>(next - now) > 0) {
            m_clock.SetNow(next);
            continue;
        }
        // Never moves the clock back if a handler already passed end.
        if (static_cast<std::int32_t>(end - now) > 0)
            m_clock.SetNow(end);
        RunUntilIdle();
        return;
    }
}

// ---------------------------------------------------------------- stand-ins

StandInWindow::StandInWindow(HostWindowSystem& windows, std::u16string title,
                             std::u16string className, WndHandle parent)
    : m_windows(windows) {
    WindowCreateArgs args;
    args.title = std::move(title);
    args.className = std::move(className);
    args.parent = parent;
    // Top-level windows are popups, others children.
    args.style = parent == kNoWindow ? WS_POPUP : WS_CHILD;
    m_wnd = m_windows.CreateWnd(args, this);
}

StandInWindow::~StandInWindow() {
    // m_wnd is cleared at WM_NCDESTROY, so a window already destroyed is not destroyed again.
    if (m_wnd != kNoWindow)
        m_windows.DestroyWnd(m_wnd);
}

LResult StandInWindow::OnMessage(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) {
    MessageRecord record{wnd, msg, wParam, lParam, 0, {}};
    if (msg == WM_COPYDATA && lParam != 0) {
        const auto* block = reinterpret_cast<const CopyDataBlock*>(lParam);
        // Bytes are copied now because the block lives only during delivery.
        record.data.assign(static_cast<const char*>(block->lpData), block->cbData);
    }
    received.push_back(std::move(record));
    if (msg == WM_NCDESTROY)
        m_wnd = kNoWindow;
    // onMessage's result replaces default processing.
    if (onMessage)
        return onMessage(msg, wParam, lParam);
    return m_windows.DefaultProc(wnd, msg, wParam, lParam);
}

// Returns copies, in the order received.
std::vector<MessageRecord> StandInWindow::Received(MsgId msg) const {
    std::vector<MessageRecord> out;
    for (const MessageRecord& record : received) {
        if (record.msg == msg)
            out.push_back(record);
    }
    return out;
}

} // namespace orv::host
