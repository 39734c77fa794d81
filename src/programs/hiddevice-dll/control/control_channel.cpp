/*
 * Runs a hidden window on its own thread, whose WM_COPYDATA messages carry text commands to a
 * handler, and runs commands listed in an environment variable. StartControlChannel stores the
 * channel in globals and starts the thread. The thread creates the window and signals g_ready,
 * which WaitForControlChannel waits on.
 */
#include "programs/hiddevice-dll/control/control_channel.h"

#include <mutex>

namespace orv::hid {

namespace {

HMODULE g_module = nullptr;
HANDLE g_ready = nullptr;
ControlChannel g_channel{};

LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Messages with another dwData, or without data, are answered with -1 and never reach the
        // handler.
        if (data == nullptr || data->dwData != g_channel.dataId || data->lpData == nullptr)
            return -1;
        std::string command(static_cast<const char*>(data->lpData), data->cbData);
        // Trailing NULs are trimmed so that a sender may include a terminator: "plug\0" runs as
        // "plug".
        while (!command.empty() && command.back() == '\0')
            command.pop_back();
        // Input reports reach the service's callback from this thread: the
        // library's own, as with a real keyboard.
        return g_channel.run(command);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

DWORD WINAPI ControlThread(void*) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ControlProc;
    wc.hInstance = g_module;
    wc.lpszClassName = g_channel.className;
    RegisterClassExW(&wc);
    HWND wnd = CreateWindowExW(0, g_channel.className, g_channel.title, WS_POPUP, 0, 0, 1, 1,
                               nullptr, nullptr, g_module, nullptr);
    // The event is set even when the window could not be made, so waiters are released at once
    // instead of after the timeout.
    SetEvent(g_ready);
    if (wnd == nullptr)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

} // namespace

void StartControlChannel(HMODULE module, const ControlChannel& channel) {
    g_module = module;
    g_channel = channel;
    // The event resets manually, so once set it stays signalled and every later wait returns at
    // once.
    g_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, ControlThread, nullptr, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
    else
        SetEvent(g_ready);
}

void WaitForControlChannel() {
    static std::once_flag once;
    std::call_once(once, [] { WaitForSingleObject(g_ready, 5000); });
}

void RunStartCommands(const wchar_t* variable, ControlHandler run) {
    const std::string start = Utf8(EnvironmentText(variable));
    std::size_t from = 0;
    // The <= makes one pass past the last ';', so the final piece runs too: "plug;;resume" gives
    // "plug", then an empty piece that is skipped, then "resume".
    while (from <= start.size()) {
        std::size_t end = start.find(';', from);
        if (end == std::string::npos)
            end = start.size();
        const std::string command = start.substr(from, end - from);
        if (command.find_first_not_of(' ') != std::string::npos)
            run(command);
        from = end + 1;
    }
}

std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t buf[1024];
    const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    // A result of 1024 or more is the size the value would need, so a value too long for the
    // buffer reads as empty, as does an unset one.
    return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

} // namespace orv::hid
