// Windows backend of the window services: windows served by one window
// procedure, dialogs subclassed as they are created, and the message loop.
#include "backends/win32/win32_backends.h"

#include "backends/win32/wide.h"

#include <windows.h>

#include <string>
#include <vector>

namespace orv::win32 {

namespace {

// The class used when the caller names none.
constexpr wchar_t kFrameClass[] = L"OrvFrameWnd";

// The target pointer lives in the window's user data. WM_NCCREATE stores it from the create
// parameter that CreateWnd passes. Messages that arrive before WM_NCCREATE find no target and get
// default handling.
LRESULT CALLBACK FrameWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* target = reinterpret_cast<IWindowTarget*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        target = static_cast<IWindowTarget*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
    }
    if (target == nullptr)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    // While a target exists it alone decides the result. Default handling happens only if the
    // target calls DefaultProc itself.
    LRESULT result = target->OnMessage(reinterpret_cast<WndHandle>(hwnd), msg, wParam, lParam);
    // The pointer is cleared after the last message, so any message sent to a destroyed window can
    // no longer reach the target.
    if (msg == WM_NCDESTROY)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return result;
}

// Registers a window class served by FrameWndProc, once per name. The class
// has no style, cursor, background brush or icon: these windows draw
// themselves or are never shown.
bool EnsureClass(const wchar_t* name) {
    // The class is looked up by name first, so repeated calls return true. A class of that name
    // registered elsewhere is accepted as it is.
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (GetClassInfoExW(instance, name, &existing))
        return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0;
}

// Converts a portable handle back to an HWND without any checks.
HWND H(WndHandle wnd) {
    return reinterpret_cast<HWND>(wnd);
}

// Dialogs keep the dialog manager's window procedure for default processing;
// their target and that procedure are kept as window properties.
constexpr wchar_t kTargetProp[] = L"OrvTarget";
constexpr wchar_t kDefaultProcProp[] = L"OrvDefaultProc";

LRESULT CALLBACK DialogSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Both properties are set by DialogCreationHook. A dialog without a target is handed to its
    // original procedure, or to DefWindowProcW if it has none.
    auto* target = static_cast<IWindowTarget*>(GetPropW(hwnd, kTargetProp));
    auto original = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kDefaultProcProp));
    if (target == nullptr)
        return original ? CallWindowProcW(original, hwnd, msg, wParam, lParam)
                        : DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = target->OnMessage(reinterpret_cast<WndHandle>(hwnd), msg, wParam, lParam);
    // On the last message the properties are removed and the original procedure is put back, so
    // nothing later reaches the target.
    if (msg == WM_NCDESTROY) {
        RemovePropW(hwnd, kTargetProp);
        RemovePropW(hwnd, kDefaultProcProp);
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    return result;
}

// The dialog manager sends WM_CREATE before a dialog procedure is attached,
// so the dialog window is subclassed as it is being created.
thread_local IWindowTarget* t_pendingDialog = nullptr;

LRESULT CALLBACK DialogCreationHook(int code, WPARAM wParam, LPARAM lParam) {
    // The target is consumed by the first window this thread creates while it is set, and cleared
    // at once. The controls created after it are therefore not subclassed.
    if (code == HCBT_CREATEWND && t_pendingDialog != nullptr) {
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        SetPropW(hwnd, kTargetProp, t_pendingDialog);
        t_pendingDialog = nullptr;
        LONG_PTR original =
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DialogSubclassProc));
        SetPropW(hwnd, kDefaultProcProp, reinterpret_cast<HANDLE>(original));
    }
    // Every hook notification, matched or not, is passed on to the next hook.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Returning FALSE for every message leaves all processing to the dialog manager; the target
// receives messages through the subclass instead.
INT_PTR CALLBACK EmptyDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// A copy of the message RunLoop is handling on this thread, which IsDialogMsg passes to
// IsDialogMessageW. It is only meaningful while that message is being handled.
thread_local MSG t_currentMsg{};

// Foreground notices: out-of-context window-event hooks, whose callbacks run
// on the thread that set them, inside its message loop. The callback has no
// context of its own, so each hook is found again by its handle.
struct ForegroundWatch {
    HWINEVENTHOOK hook;
    HWND wnd;
    UINT msg;
};
// Per thread, because each hook's callback runs on the thread that set it. A watch must therefore
// be stopped on the thread that started it.
thread_local std::vector<ForegroundWatch> t_foregroundWatches;

// Posts the watch's message, with both parameters 0, to every window whose watch owns this hook.
// Posting keeps the callback from running window code directly.
void CALLBACK ForegroundEvent(HWINEVENTHOOK hook, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
    for (const ForegroundWatch& watch : t_foregroundWatches) {
        if (watch.hook == hook)
            PostMessageW(watch.wnd, watch.msg, 0, 0);
    }
}

class Win32WindowSystem final : public IWindowSystem {
public:
    WndHandle CreateWnd(const WindowCreateArgs& args, IWindowTarget* target) override {
        // Any class name given here is also registered with FrameWndProc if it does not exist yet.
        std::wstring cls = args.className.empty() ? kFrameClass : W(args.className);
        if (!EnsureClass(cls.c_str()))
            return kNoWindow;
        HWND hwnd = CreateWindowExW(args.exStyle, cls.c_str(), W(args.title).c_str(), args.style,
                                    args.x, args.y, args.width, args.height, H(args.parent),
                                    reinterpret_cast<HMENU>(args.childId),
                                    GetModuleHandleW(nullptr), target);
        return reinterpret_cast<WndHandle>(hwnd);
    }
    bool DestroyWnd(WndHandle wnd) override { return ::DestroyWindow(H(wnd)) != FALSE; }
    bool IsWnd(WndHandle wnd) override { return ::IsWindow(H(wnd)) != FALSE; }
    LResult DefaultProc(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) override {
        // A subclassed dialog falls back to its stored dialog-manager procedure; every other
        // window falls back to DefWindowProcW.
        auto original = reinterpret_cast<WNDPROC>(GetPropW(H(wnd), kDefaultProcProp));
        if (original != nullptr)
            return CallWindowProcW(original, H(wnd), msg, wParam, lParam);
        return DefWindowProcW(H(wnd), msg, wParam, lParam);
    }
    bool PostMsg(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) override {
        return PostMessageW(H(wnd), msg, wParam, lParam) != FALSE;
    }
    LResult SendMsg(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) override {
        return SendMessageW(H(wnd), msg, wParam, lParam);
    }
    std::optional<LResult> SendCopyData(WndHandle wnd, WndHandle from, std::uintptr_t dataId,
                                        const void* data, std::uint32_t size,
                                        std::uint32_t timeoutMs) override {
        // The sender's window goes in wParam, as WM_COPYDATA expects.
        COPYDATASTRUCT block{dataId, size, const_cast<void*>(data)};
        DWORD_PTR result = 0;
        // SMTO_ABORTIFHUNG returns at once if the receiver is hung. A zero return, whether from
        // failure or timeout, gives nullopt, and otherwise the receiver's result is returned.
        if (SendMessageTimeoutW(H(wnd), WM_COPYDATA, from, reinterpret_cast<LPARAM>(&block),
                                SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs, &result) == 0)
            return std::nullopt;
        return static_cast<LResult>(result);
    }
    MsgId RegisterMsg(std::u16string_view name) override {
        return RegisterWindowMessageW(W(name).c_str());
    }
    WndHandle FindTopLevel(const char16_t* className, const char16_t* title) override {
        return reinterpret_cast<WndHandle>(FindWindowW(W(className), W(title)));
    }
    WndHandle FindChild(WndHandle parent, const char16_t* title) override {
        return reinterpret_cast<WndHandle>(FindWindowExW(H(parent), nullptr, nullptr, W(title)));
    }
    void SetTitle(WndHandle wnd, std::u16string_view title) override {
        SetWindowTextW(H(wnd), W(title).c_str());
    }
    std::u16string GetTitle(WndHandle wnd) override {
        wchar_t buf[512];
        // Titles longer than 511 characters are cut off. A zero or negative count yields an empty
        // string.
        int n = GetWindowTextW(H(wnd), buf, 512);
        return U16(std::wstring_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
    }
    bool StartTimer(WndHandle wnd, TimerId id, std::uint32_t periodMs) override {
        return ::SetTimer(H(wnd), id, periodMs, nullptr) != 0;
    }
    bool StopTimer(WndHandle wnd, TimerId id) override { return ::KillTimer(H(wnd), id) != FALSE; }
    int RunLoop() override {
        MSG msg;
        // The loop ends on WM_QUIT, when GetMessageW returns 0, and also on an error return of -1.
        // After WM_QUIT, msg.wParam holds the code passed to QuitLoop.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            t_currentMsg = msg;
            // A hook that returns true consumes the message, so it is neither translated nor
            // dispatched. An empty hook lets every message through.
            if (m_preTranslate && m_preTranslate({reinterpret_cast<WndHandle>(msg.hwnd),
                                                  msg.message, msg.wParam, msg.lParam}))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return static_cast<int>(msg.wParam);
    }
    void QuitLoop(int exitCode) override { PostQuitMessage(exitCode); }
    void SetPreTranslateHook(std::function<bool(const QueuedMsg&)> hook) override {
        m_preTranslate = std::move(hook);
    }
    WndHandle CreateDialogWnd(const std::vector<std::uint8_t>& dialogTemplate, WndHandle owner,
                              IWindowTarget* target) override {
        // The hook is installed before the target is set and is limited to this thread's window
        // creations.
        HHOOK hook = SetWindowsHookExW(WH_CBT, DialogCreationHook, nullptr, GetCurrentThreadId());
        t_pendingDialog = target;
        HWND hwnd = CreateDialogIndirectParamW(
            GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
            H(owner), EmptyDialogProc, 0);
        // Both the pending target and the hook are cleared whether or not the dialog was created,
        // so no later window picks up this target.
        t_pendingDialog = nullptr;
        if (hook != nullptr)
            UnhookWindowsHookEx(hook);
        return reinterpret_cast<WndHandle>(hwnd);
    }
    bool IsDialogMsg(WndHandle dialog) override {
        return IsDialogMessageW(H(dialog), &t_currentMsg) != FALSE;
    }
    WndHandle ParentOf(WndHandle wnd) override {
        return reinterpret_cast<WndHandle>(GetParent(H(wnd)));
    }
    bool ShowWnd(WndHandle wnd, int showCmd) override {
        ::ShowWindow(H(wnd), showCmd);
        // ShowWindow returns the previous visibility rather than success, so the result reports
        // whether the window still exists.
        return ::IsWindow(H(wnd)) != FALSE;
    }
    bool MoveWnd(WndHandle wnd, int x, int y, int width, int height, bool repaint) override {
        return MoveWindow(H(wnd), x, y, width, height, repaint) != FALSE;
    }
    bool PlaceTopMost(WndHandle wnd, int x, int y) override {
        // SWP_NOSIZE makes the zero width and height be ignored; only the position and the topmost
        // order change.
        return SetWindowPos(H(wnd), HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE) != FALSE;
    }
    bool InvalidateWnd(WndHandle wnd, bool erase) override {
        return InvalidateRect(H(wnd), nullptr, erase) != FALSE;
    }
    bool UpdateWnd(WndHandle wnd) override { return ::UpdateWindow(H(wnd)) != FALSE; }
    void CaptureMouse(WndHandle wnd) override { SetCapture(H(wnd)); }
    void ReleaseMouse() override { ReleaseCapture(); }
    void ClientToParent(WndHandle wnd, int& x, int& y) override {
        // The point goes through screen coordinates. For example, client point (10, 5) of a child
        // whose client area starts at (100, 50) in its parent's client area becomes (110, 55).
        POINT point{x, y};
        ClientToScreen(H(wnd), &point);
        ScreenToClient(GetParent(H(wnd)), &point);
        x = point.x;
        y = point.y;
    }
    void ScreenSize(int& width, int& height) override {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
    }
    WndHandle ForegroundWindow() override {
        return reinterpret_cast<WndHandle>(GetForegroundWindow());
    }
    std::uint32_t WindowProcessId(WndHandle wnd) override {
        // pid starts at 0, so an invalid window yields 0.
        DWORD pid = 0;
        GetWindowThreadProcessId(H(wnd), &pid);
        return pid;
    }
    bool WatchForeground(WndHandle wnd, MsgId msg) override {
        // Earlier watches on this window are removed first, so after this call the window has at
        // most one watch.
        StopWatchingForeground(wnd);
        if (!::IsWindow(H(wnd)))
            return false;
        // A process id and thread id of 0 watch foreground changes in every process.
        // WINEVENT_OUTOFCONTEXT makes the callback run on this thread's message loop.
        HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND,
                                             nullptr, ForegroundEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
        if (hook == nullptr)
            return false;
        t_foregroundWatches.push_back({hook, H(wnd), msg});
        return true;
    }
    void StopWatchingForeground(WndHandle wnd) override {
        auto& watches = t_foregroundWatches;
        // Each erase returns the next iterator, so the loop advances only when nothing was
        // removed.
        for (auto it = watches.begin(); it != watches.end();) {
            if (it->wnd == H(wnd)) {
                UnhookWinEvent(it->hook);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // An empty function means no pre-translate hook is set.
    std::function<bool(const QueuedMsg&)> m_preTranslate;
};

} // namespace

IWindowSystem& Win32Windows() {
    static Win32WindowSystem windows;
    return windows;
}

} // namespace orv::win32
