// Windows backends of the process snapshot and the installer's shortcut queries.
#include "backends/win32/dll_search.h"
#include "backends/win32/wide.h"
#include "backends/win32/win32_backends.h"

#include <windows.h>
#include <tlhelp32.h>

namespace orv::win32 {

namespace {

class ToolHelpProcesses final : public IProcesses {
public:
    // Returns false when no snapshot can be taken or it lists no process, and true otherwise. This
    // holds even when visit stops the walk early by returning false.
    bool ForEachProcess(const std::function<bool(const ProcessEntry&)>& visit) override {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return false;
        PROCESSENTRY32W entry{};
        // dwSize must hold the structure size before the first Process32FirstW call, or the walk
        // fails.
        entry.dwSize = sizeof entry;
        bool any = Process32FirstW(snapshot, &entry) != FALSE;
        if (any) {
            do {
                if (!visit({entry.th32ProcessID, U16(entry.szExeFile)}))
                    break;
            } while (Process32NextW(snapshot, &entry));
        }
        // The snapshot handle is closed on every path after it was created, including after an
        // early stop.
        CloseHandle(snapshot);
        return any;
    }
};

// The installer's queries are taken from msi.dll by ordinal at run time, so
// the service starts on systems where the installer is missing.
class MsiInstaller final : public IInstaller {
public:
    std::uint32_t GetShortcutTarget(std::u16string_view shortcut, std::u16string& product,
                                    std::u16string& feature, std::u16string& component) override {
        using Fn = UINT(WINAPI*)(LPCWSTR, LPWSTR, LPWSTR, LPWSTR);
        // Resolved on each call through Entry. A missing msi.dll or export returns kFunctionFailed
        // and leaves all three outputs unchanged.
        auto query = reinterpret_cast<Fn>(reinterpret_cast<void*>(Entry(217)));
        if (query == nullptr)
            return kFunctionFailed;
        // The buffers start empty, so each output is empty wherever the query writes nothing.
        wchar_t p[260] = L"", f[260] = L"", c[260] = L"";
        UINT result = query(W(shortcut).c_str(), p, f, c);
        product = U16(p);
        feature = U16(f);
        component = U16(c);
        return result;
    }
    std::int32_t GetComponentPath(std::u16string_view product, std::u16string_view component,
                                  std::u16string& path) override {
        using Fn = INT(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD);
        auto query = reinterpret_cast<Fn>(reinterpret_cast<void*>(Entry(173)));
        // path is cleared first, so it is empty when the query cannot be found and -1 is returned.
        path.clear();
        if (query == nullptr)
            return -1;
        wchar_t buf[260] = L"";
        // capacity is passed in and out as the buffer size in characters; its value after the call
        // is not used.
        DWORD capacity = 260;
        INT state = query(W(product).c_str(), W(component).c_str(), buf, &capacity);
        // Forces a terminator in the last slot, so the conversion never reads past the
        // 260-character buffer.
        buf[259] = 0;
        path = U16(buf);
        return state;
    }

private:
    static FARPROC Entry(WORD ordinal) {
        // The module is loaded once, on the first query, and stays loaded. If the load fails it
        // stays null, and every later query reports failure.
        static HMODULE msi = LoadSystemLibrary(L"msi.dll");
        return msi ? GetProcAddress(msi, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)))
                   : nullptr;
    }
};

} // namespace

IProcesses& Win32Processes() {
    static ToolHelpProcesses processes;
    return processes;
}

IInstaller& Win32Installer() {
    static MsiInstaller installer;
    return installer;
}

} // namespace orv::win32
