#include "backends/linux/linux_windows.h"

#include "base/wstr.h"

#include <algorithm>
#include <unistd.h>

namespace orv::linux_ {

namespace {

// Timers wait while posted messages are queued, as on Windows, where a timer
// message is made only when the queue holds nothing else.
constexpr gint kTimerPriority = G_PRIORITY_DEFAULT + 10;
// Windows raises shorter periods to this.
constexpr std::uint32_t kShortestPeriodMs = 10;

} // namespace

// The source that serves the queue of posted messages.
struct QueueSource {
    // Must come first: g_source_new allocates sizeof(QueueSource), and the GSource* that GLib
    // hands back is cast to QueueSource* to reach the owner.
    GSource base;
    LinuxWindowSystem* owner;

    // Also ready with an empty queue while a quit is pending and a loop runs, so that
    // DeliverQueued gets to quit the loop.
    static bool Ready(GSource* source) {
        LinuxWindowSystem* owner = reinterpret_cast<QueueSource*>(source)->owner;
        std::lock_guard<std::recursive_mutex> guard(owner->m_lock);
        return !owner->m_queue.empty() || (owner->m_quitPending && !owner->m_loops.empty());
    }
    // A timeout of -1 means the source never wakes the poll by itself; PostMsg, PostRequest and
    // QuitLoop wake the context after changing the queue or the quit flag.
    static gboolean Prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        return Ready(source);
    }
    static gboolean Check(GSource* source) { return Ready(source); }
    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
        reinterpret_cast<QueueSource*>(source)->owner->DeliverQueued();
        return G_SOURCE_CONTINUE;
    }
};

namespace {
// There is no finalize function, so destroying the source leaves the owner untouched.
GSourceFuncs g_queueFuncs = {
    QueueSource::Prepare, QueueSource::Check, QueueSource::Dispatch, nullptr, nullptr, nullptr};
} // namespace

LinuxWindowSystem::LinuxWindowSystem() : m_context(g_main_context_ref_thread_default()) {
    m_queueSource = g_source_new(&g_queueFuncs, sizeof(QueueSource));
    reinterpret_cast<QueueSource*>(m_queueSource)->owner = this;
    g_source_set_priority(m_queueSource, G_PRIORITY_DEFAULT);
    g_source_attach(m_queueSource, m_context);
    // FrontWindow gets two callbacks: one for a foreground change, which posts the watchers'
    // messages, and one that counts as loop activity.
    m_front = std::make_unique<FrontWindow>(
        m_context, [this] { ForegroundChanged(); },
        [this] {
            // What the bus shows of the loop (ForegroundSource) is read again.
            if (onActivity)
                onActivity();
        });
}

// m_front goes first, before the sources and the context it was given. Destroying a timer's source
// runs its destroy notify, which deletes the Timer, so only the source pointer is read.
LinuxWindowSystem::~LinuxWindowSystem() {
    m_front.reset();
    for (auto& [key, timer] : m_timers) {
        g_source_destroy(timer->source);
        g_source_unref(timer->source);
    }
    m_timers.clear();
    g_source_destroy(m_queueSource);
    g_source_unref(m_queueSource);
    g_main_context_unref(m_context);
}

void LinuxWindowSystem::Wake() {
    g_main_context_wakeup(m_context);
}

// The handle joins the in-process table like any window, and anyClass is set on it. The recorded
// bus title routes its messages to the outbox, and the process id is what WindowProcessId reports
// for it.
WndHandle LinuxWindowSystem::AddStandIn(std::u16string title, WndHandle parent,
                                        std::string busTitle, std::uint32_t processId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Window window;
    window.title = std::move(title);
    window.parent = parent;
    window.style = parent == kNoWindow ? WS_POPUP : WS_CHILD;
    window.anyClass = true;
    WndHandle wnd = AddWindow(std::move(window));
    if (wnd != kNoWindow)
        m_standIns[wnd] = StandIn{std::move(busTitle), processId};
    return wnd;
}

// A request whose entries were all for this window stops waiting. One with entries left stays: a
// broadcast with id 7 queued for windows A and B keeps waiting on B's entry after A is forgotten.
void LinuxWindowSystem::ForgetWindow(WndHandle wnd) {
    m_standIns.erase(wnd);
    m_foregroundWatchers.erase(wnd);
    RemoveTimersOf(wnd);
    // What was posted to it is dropped with it.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [wnd](const Queued& q) { return q.wnd == wnd; }),
                  m_queue.end());
    for (auto it = m_waitingRequests.begin(); it != m_waitingRequests.end();) {
        const std::uint64_t id = it->first;
        bool left = std::any_of(m_queue.begin(), m_queue.end(),
                                [id](const Queued& q) { return q.request == id; });
        it = left ? std::next(it) : m_waitingRequests.erase(it);
    }
}

std::string LinuxWindowSystem::StandInTitle(WndHandle wnd) const {
    auto it = m_standIns.find(wnd);
    return it == m_standIns.end() ? std::string() : it->second.busTitle;
}

bool LinuxWindowSystem::PostMsg(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) {
    std::string standIn;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (wnd == kBroadcast) {
            for (const auto& [handle, window] : m_windows) {
                if (!IsChild(window) && m_standIns.count(handle) == 0)
                    m_queue.push_back({handle, msg, wParam, lParam});
            }
            standIn.assign(1, '*');
        } else {
            if (m_windows.count(wnd) == 0)
                return false;
            standIn = StandInTitle(wnd);
            if (standIn.empty())
                m_queue.push_back({wnd, msg, wParam, lParam});
        }
    }
    if (!standIn.empty() && m_outbox != nullptr)
        m_outbox->Message(standIn, msg, wParam, lParam);
    Wake();
    return true;
}

// The rule sees the waiting requests in m_waitingRequests' iteration order, and plan.index refers
// to that snapshot through ids. Merge queues nothing; Refuse returns before any change.
LinuxWindowSystem::RequestPosted LinuxWindowSystem::PostRequest(const Request& request,
                                                                const RequestRule& rule) {
    RequestPosted posted = RequestPosted::Queued;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (request.wnd != kBroadcast &&
            (m_windows.count(request.wnd) == 0 || !StandInTitle(request.wnd).empty()))
            return RequestPosted::NoWindow;
        std::vector<Request> waiting;
        std::vector<std::uint64_t> ids;
        for (const auto& [id, each] : m_waitingRequests) {
            ids.push_back(id);
            waiting.push_back(each);
        }
        const RequestPlan plan = rule(waiting, request);
        switch (plan.kind) {
        case RequestPlan::Merge:
            posted = RequestPosted::Merged;
            break;
        case RequestPlan::Refuse:
            return RequestPosted::Refused;
        case RequestPlan::Replace:
            // Replacing is only done when neither request has a follow-up message. Example: with
            // [X, r5@A, Y, r5@B] queued, place is 1; the r5 entries go, leaving [X, Y], and the
            // new entries go in at 1 under the same id 5.
            if (plan.index < ids.size() && request.thenWnd == kNoWindow &&
                m_waitingRequests[ids[plan.index]].thenWnd == kNoWindow) {
                // In the place of the old one's first entry: the old one may
                // have been messages and the new one a call, or the other way.
                const std::uint64_t id = ids[plan.index];
                auto at = std::find_if(m_queue.begin(), m_queue.end(),
                                       [id](const Queued& q) { return q.request == id; });
                const auto place = at - m_queue.begin();
                m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                             [id](const Queued& q) { return q.request == id; }),
                              m_queue.end());
                const std::vector<Queued> entries = EntriesOf(request, id);
                m_queue.insert(m_queue.begin() + place, entries.begin(), entries.end());
                if (entries.empty())
                    m_waitingRequests.erase(id);
                else
                    m_waitingRequests[id] = request;
                posted = RequestPosted::Replaced;
                break;
            }
            [[fallthrough]];
        case RequestPlan::Queue: {
            // A plain PostMsg entry carries request 0, which DeliverQueued treats as no request.
            const std::uint64_t id = m_nextRequest++;
            const std::vector<Queued> entries = EntriesOf(request, id);
            m_queue.insert(m_queue.end(), entries.begin(), entries.end());
            // A request that yields no entry, such as a broadcast with no in-process top-level
            // window, is not waited on, so no later request can merge with or replace it.
            if (!entries.empty())
                m_waitingRequests[id] = request;
            break;
        }
        }
    }
    // The outbox gets a broadcast once as "*" whatever the plan, Merged and Replaced included.
    if (request.wnd == kBroadcast && m_outbox != nullptr)
        m_outbox->Message("*", request.msg, request.wParam, request.lParam);
    Wake();
    return posted;
}

// A call becomes a single entry carrying the callable, aimed at kNoWindow for a broadcast.
// Otherwise there is one entry per matching window, then the follow-up message (with lParam 0) if
// its window still exists.
std::vector<LinuxWindowSystem::Queued> LinuxWindowSystem::EntriesOf(const Request& request,
                                                                    std::uint64_t id) const {
    std::vector<Queued> entries;
    if (request.call) {
        const WndHandle wnd = request.wnd == kBroadcast ? kNoWindow : request.wnd;
        entries.push_back({wnd, request.msg, request.wParam, request.lParam, id, request.call});
        return entries;
    }
    for (const auto& [handle, window] : m_windows) {
        if (request.wnd == kBroadcast ? !IsChild(window) && m_standIns.count(handle) == 0
                                      : handle == request.wnd)
            entries.push_back({handle, request.msg, request.wParam, request.lParam, id, {}});
    }
    if (request.thenWnd != kNoWindow && m_windows.count(request.thenWnd) != 0)
        entries.push_back({request.thenWnd, request.thenMsg, request.thenWParam, 0, id, {}});
    return entries;
}

LResult LinuxWindowSystem::SendMsg(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        std::string title = wnd == kBroadcast ? "*" : StandInTitle(wnd);
        if (!title.empty()) {
            if (m_outbox != nullptr)
                m_outbox->Message(title, msg, wParam, lParam);
            if (wnd != kBroadcast)
                return 0;
        }
    }
    if (wnd == kBroadcast) {
        std::vector<WndHandle> tops;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            for (const auto& [handle, window] : m_windows) {
                if (!IsChild(window) && m_standIns.count(handle) == 0)
                    tops.push_back(handle);
            }
        }
        for (WndHandle top : tops)
            Deliver(top, msg, wParam, lParam);
        return 0;
    }
    return Deliver(wnd, msg, wParam, lParam);
}

std::optional<LResult> LinuxWindowSystem::SendCopyData(WndHandle wnd, WndHandle from,
                                                       std::uintptr_t dataId, const void* data,
                                                       std::uint32_t size, std::uint32_t) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_windows.count(wnd) == 0)
            return std::nullopt; // a window that is gone answers nothing
        std::string title = StandInTitle(wnd);
        if (!title.empty()) {
            if (m_outbox == nullptr)
                return std::nullopt;
            m_outbox->CopyData(title, dataId, data, size);
            return 1;
        }
    }
    // The receiver gets its own copy, as it would across processes.
    std::string copy(static_cast<const char*>(data), size);
    CopyDataBlock block{dataId, size, copy.data()};
    return Deliver(wnd, WM_COPYDATA, from, reinterpret_cast<LParam>(&block));
}

gboolean LinuxWindowSystem::OnTimer(gpointer data) {
    // The timer may be stopped or replaced by its own message: nothing of it
    // is touched after the delivery.
    auto* timer = static_cast<Timer*>(data);
    LinuxWindowSystem* owner = timer->owner;
    owner->Deliver(timer->wnd, WM_TIMER, timer->id, 0);
    if (owner->onActivity)
        owner->onActivity();
    // The period repeats until StopTimer destroys the source.
    return G_SOURCE_CONTINUE;
}

// Starting an existing (wnd, id) restarts it. Periods below 10 ms are raised: 0 and 5 become 10,
// and 250 stays 250. m_timers holds the source's first reference, and the source's destroy notify
// owns the Timer.
bool LinuxWindowSystem::StartTimer(WndHandle wnd, TimerId id, std::uint32_t periodMs) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_windows.count(wnd) == 0)
        return false;
    StopTimer(wnd, id);
    auto* timer = new Timer{this, wnd, id, nullptr};
    timer->source = g_timeout_source_new(std::max(periodMs, kShortestPeriodMs));
    g_source_set_priority(timer->source, kTimerPriority);
    g_source_set_callback(timer->source, OnTimer, timer,
                          [](gpointer data) { delete static_cast<Timer*>(data); });
    g_source_attach(timer->source, m_context);
    m_timers[{wnd, id}] = timer;
    return true;
}

bool LinuxWindowSystem::StopTimer(WndHandle wnd, TimerId id) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_timers.find({wnd, id});
    if (it == m_timers.end())
        return false;
    // Read before destroying, since destroying the source deletes the Timer through its destroy
    // notify.
    GSource* source = it->second->source;
    m_timers.erase(it);
    g_source_destroy(source);
    g_source_unref(source);
    return true;
}

void LinuxWindowSystem::RemoveTimersOf(WndHandle wnd) {
    // The ids are gathered first because StopTimer erases from m_timers.
    std::vector<TimerId> ids;
    for (const auto& [key, timer] : m_timers) {
        if (key.first == wnd)
            ids.push_back(key.second);
    }
    for (TimerId id : ids)
        StopTimer(wnd, id);
}

// Each entry is popped under the lock and handled outside it. An entry that PreTranslate takes is
// not delivered and does not report activity. The return value tells whether the innermost loop
// was quit.
bool LinuxWindowSystem::DeliverQueued() {
    std::size_t count;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        count = m_queue.size();
    }
    // What is posted meanwhile waits for the next round, behind the rest.
    for (std::size_t i = 0; i < count; ++i) {
        Queued next;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (m_queue.empty())
                break;
            next = m_queue.front();
            m_queue.pop_front();
            // Under way: no longer one that a later request could join.
            if (next.request != 0)
                m_waitingRequests.erase(next.request);
        }
        if (next.call) {
            next.call();
        } else {
            if (PreTranslate({next.wnd, next.msg, next.wParam, next.lParam}))
                continue;
            Deliver(next.wnd, next.msg, next.wParam, next.lParam);
        }
        if (onActivity)
            onActivity();
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A quit waits for an empty queue. If handlers posted during this round, Ready stays true, and
    // the quit is carried out in a later round. Only the innermost loop is quit.
    if (m_queue.empty() && m_quitPending && !m_loops.empty()) {
        m_quitPending = false;
        g_main_loop_quit(m_loops.back());
        return true;
    }
    return false;
}

// Loops nest: each run pushes its loop, so QuitLoop ends the latest one. The code comes from the
// shared m_quitCode, which the last QuitLoop set.
int LinuxWindowSystem::RunLoop() {
    GMainLoop* loop = g_main_loop_new(m_context, FALSE);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_loops.push_back(loop);
    }
    g_main_loop_run(loop);
    int code;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_loops.pop_back();
        code = m_quitCode;
    }
    g_main_loop_unref(loop);
    return code;
}

void LinuxWindowSystem::QuitLoop(int exitCode) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_quitPending = true;
        m_quitCode = exitCode;
    }
    Wake();
}

// With 0 ms it only handles what is ready, without blocking; otherwise it blocks until the
// deadline fires and then drains what is ready. Queued messages and timers run meanwhile. The
// deadline writes to the local `done`, so it is destroyed before returning.
void LinuxWindowSystem::Pump(std::uint32_t ms) {
    bool done = ms == 0;
    GSource* deadline = nullptr;
    if (!done) {
        deadline = g_timeout_source_new(ms);
        g_source_set_callback(
            deadline,
            [](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &done, nullptr);
        g_source_attach(deadline, m_context);
    }
    while (!done)
        g_main_context_iteration(m_context, TRUE);
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    if (deadline != nullptr) {
        g_source_destroy(deadline);
        g_source_unref(deadline);
    }
}

bool LinuxWindowSystem::UpdateWnd(WndHandle wnd) {
    // Nothing is drawn, so no window is ever invalid.
    if (onActivity)
        onActivity();
    return InProcessWindows::IsWnd(wnd);
}

void LinuxWindowSystem::ScreenSize(int& width, int& height) {
    // No screen yet; a common one, so that placements stay sensible.
    width = 1920;
    height = 1080;
}

// FrontWindow answers for handles it knows; any other handle is looked up in the in-process table.
bool LinuxWindowSystem::IsWnd(WndHandle wnd) {
    if (std::optional<bool> exists = m_front->Exists(wnd))
        return *exists;
    return InProcessWindows::IsWnd(wnd);
}

void LinuxWindowSystem::RunOnLoop(std::function<void()> work) {
    // Counts as the loop's activity, as a message does: what the bus shows
    // of the loop (ForegroundSource after a desktop's report) is read again
    // even while no timer runs, as with no keyboard plugged in.
    auto* job = new std::function<void()>([this, work = std::move(work)] {
        work();
        if (onActivity)
            onActivity();
    });
    // When the calling thread owns the context, GLib may run the work at once; otherwise it is
    // queued at default priority and the context woken. Either way the destroy notify deletes the
    // job.
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

WndHandle LinuxWindowSystem::ForegroundWindow() {
    return m_front->Window();
}

// Only in-process windows can watch. Each foreground change posts `msg` to the window, and a
// second call replaces the message.
bool LinuxWindowSystem::WatchForeground(WndHandle wnd, MsgId msg) {
    if (!InProcessWindows::IsWnd(wnd))
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_foregroundWatchers[wnd] = msg;
    return FollowsForeground();
}

void LinuxWindowSystem::StopWatchingForeground(WndHandle wnd) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_foregroundWatchers.erase(wnd);
}

void LinuxWindowSystem::ForegroundChanged() {
    // A copy, so the map may change while the messages are posted.
    std::map<WndHandle, MsgId> watchers;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        watchers = m_foregroundWatchers;
    }
    for (const auto& [wnd, msg] : watchers)
        PostMsg(wnd, msg, 0, 0);
}

std::vector<std::u16string> LinuxWindowSystem::WindowProgramNames(WndHandle wnd) {
    std::vector<std::u16string> names;
    for (const std::string& name : m_front->ProgramNames(wnd))
        names.push_back(FromUtf8(name));
    return names;
}

std::uint32_t LinuxWindowSystem::WindowProcessId(WndHandle wnd) {
    if (std::optional<std::uint32_t> process = m_front->ProcessId(wnd))
        return *process;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_windows.count(wnd) == 0)
        return 0;
    auto standIn = m_standIns.find(wnd);
    return standIn != m_standIns.end() ? standIn->second.processId
                                       : static_cast<std::uint32_t>(getpid());
}

} // namespace orv::linux_
