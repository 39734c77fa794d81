/*
 * Implements the library's HID stack interface over the Windows APIs. Enumerate lists the present
 * HID interfaces through SetupDi and reads each one's ids and report lengths through a probe
 * handle. Open returns an overlapped handle wrapped in WinHidHandle, whose reads and writes wait
 * on the transfer's event and the handle's cancel event together. Watch runs a message-only window
 * on its own thread that calls the stored callback on device arrival and removal, or on a timer
 * when those notices cannot be registered. Each Watch call first stops any running watcher thread,
 * and an empty callback only stops it.
 */
#include "hidlib/stacks/windows/win_hid_stack.h"

#include <windows.h>

#include <dbt.h>
#include <setupapi.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The HID headers of the cross compiler do not declare C linkage themselves.
extern "C" {
#include <hidsdi.h>
}

namespace orv::hid {

namespace {

// Timer id checked in Proc, so only this timer triggers a rescan.
constexpr UINT_PTR kRescanTimer = 1;
// Rescan period of two seconds, used only when RegisterDeviceNotificationW fails.
constexpr UINT kRescanFallbackMs = 2000;
// Private message that Watch posts to the window to end its loop; the WM_APP range keeps it apart
// from system messages.
constexpr UINT kStopWatcher = WM_APP + 1;
constexpr wchar_t kWatcherClass[] = L"OrvHidDeviceWatcher";

// The char16_t to wchar_t casts in Wide and Enumerate depend on this, which holds on Windows
// because wchar_t is UTF-16 there.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Only a vanished device maps to NotConnected, so callers can tell an unplug from other errors;
// every other code becomes Failed.
IoStatus FromError(DWORD error) {
    return error == ERROR_DEVICE_NOT_CONNECTED ? IoStatus::NotConnected : IoStatus::Failed;
}

class WinHidHandle final : public IHidHandle {
public:
    // The cancel event is manual-reset and nothing resets it, so after one Cancel every later Read
    // and Write returns Cancelled at once; if creating it fails, every transfer returns Failed.
    explicit WinHidHandle(HANDLE handle)
        : m_handle(handle), m_cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    // Owns the handle Open gave it; copying is deleted so that the handle is closed once.
    ~WinHidHandle() override {
        CloseHandle(m_handle);
        if (m_cancel != nullptr)
            CloseHandle(m_cancel);
    }
    WinHidHandle(const WinHidHandle&) = delete;
    WinHidHandle& operator=(const WinHidHandle&) = delete;

    IoStatus Read(std::uint8_t* buffer, std::size_t length, std::size_t& got,
                  std::uint32_t limitMs) override {
        return Transfer(true, buffer, length, limitMs, got);
    }

    IoStatus Write(const std::uint8_t* report, std::size_t length, std::uint32_t limitMs) override {
        std::size_t done = 0;
        const IoStatus status =
            Transfer(false, const_cast<std::uint8_t*>(report), length, limitMs, done);
        // A write that completes but moves fewer bytes than asked counts as Failed, e.g. 7 of 9
        // bytes.
        return status == IoStatus::Done && done != length ? IoStatus::Failed : status;
    }

    // The feature calls are synchronous, with no time limit, and they ignore the cancel event.
    IoStatus GetFeature(std::uint8_t* buffer, std::size_t length) override {
        if (HidD_GetFeature(m_handle, buffer, static_cast<ULONG>(length)))
            return IoStatus::Done;
        return FromError(GetLastError());
    }

    IoStatus SetFeature(const std::uint8_t* report, std::size_t length) override {
        if (HidD_SetFeature(m_handle, const_cast<std::uint8_t*>(report),
                            static_cast<ULONG>(length)))
            return IoStatus::Done;
        return FromError(GetLastError());
    }

    void Cancel() override {
        if (m_cancel != nullptr)
            SetEvent(m_cancel);
    }

private:
    // One overlapped transfer, given up (and cancelled) when the limit runs
    // out or Cancel is called; a transfer that completes while it is being
    // cancelled still counts.
    IoStatus Transfer(bool read, std::uint8_t* data, std::size_t length, std::uint32_t limitMs,
                      std::size_t& done) {
        // Zeroed first so every failing path reports no bytes.
        done = 0;
        if (m_cancel == nullptr)
            return IoStatus::Failed;
        // A zero-timeout poll: a handle that is already cancelled returns before any I/O starts.
        if (WaitForSingleObject(m_cancel, 0) == WAIT_OBJECT_0)
            return IoStatus::Cancelled;
        OVERLAPPED ov{};
        // Each transfer gets its own manual-reset event, closed at the end, so transfers share no
        // completion state.
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (ov.hEvent == nullptr)
            return IoStatus::Failed;
        const DWORD size = static_cast<DWORD>(length);
        const BOOL started = read ? ReadFile(m_handle, data, size, nullptr, &ov)
                                  : WriteFile(m_handle, data, size, nullptr, &ov);
        IoStatus status = IoStatus::Done;
        // ERROR_IO_PENDING only means the transfer is queued; any other failure ends it without
        // waiting.
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            status = FromError(GetLastError());
        } else {
            HANDLE waits[2] = {ov.hEvent, m_cancel};
            // Waits for completion or cancel, whichever comes first; kNoTimeLimit becomes
            // INFINITE.
            const DWORD which = WaitForMultipleObjects(
                2, waits, FALSE, limitMs == kNoTimeLimit ? INFINITE : limitMs);
            // Only the completion signal (index 0) skips this; the cancel event, a timeout or a
            // failed wait all cancel the I/O.
            if (which != WAIT_OBJECT_0)
                CancelIoEx(m_handle, &ov);
            DWORD transferred = 0;
            // bWait is TRUE, so this blocks until the driver has really finished with ov and data,
            // which live on this stack frame and in the caller's buffer.
            if (GetOverlappedResult(m_handle, &ov, &transferred, TRUE)) {
                done = transferred;
            } else if (which == WAIT_OBJECT_0) {
                status = FromError(GetLastError());
            } else {
                // Index 1 is the cancel event; any other outcome of the wait is reported as
                // TimedOut.
                status = which == WAIT_OBJECT_0 + 1 ? IoStatus::Cancelled : IoStatus::TimedOut;
            }
        }
        CloseHandle(ov.hEvent);
        return status;
    }

    HANDLE m_handle;
    HANDLE m_cancel;
};

class WinHidStack final : public IHidStack {
public:
    explicit WinHidStack(HMODULE module) : m_module(module) {}
    // An empty callback stops and joins the watcher thread before the members it uses are
    // destroyed.
    ~WinHidStack() override { Watch({}); }

    std::vector<CollectionInfo> Enumerate() override {
        std::vector<CollectionInfo> found;
        GUID hidGuid;
        // The same interface class GUID filters the device notices in Loop.
        HidD_GetHidGuid(&hidGuid);
        HDEVINFO set =
            SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return found;
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof item;
        for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &item);
             ++index) {
            DWORD size = 0;
            // The first call passes no buffer and only asks for the size needed; its failure is
            // expected.
            SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &size, nullptr);
            // A size below the fixed header leaves nothing usable, so the interface is skipped.
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
                continue;
            std::vector<BYTE> buffer(size);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            // cbSize must be the fixed structure size, not the buffer size.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, size, nullptr, nullptr))
                continue;
            const std::wstring path = detail->DevicePath;
            // Opening without access is enough to read the collection's
            // identity, even while another program holds it.
            HANDLE probe = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
            if (probe == INVALID_HANDLE_VALUE)
                continue;
            HIDD_ATTRIBUTES attributes{};
            attributes.Size = sizeof attributes;
            PHIDP_PREPARSED_DATA preparsed = nullptr;
            HIDP_CAPS caps{};
            // The && chain fetches preparsed data only when the attributes were read; it is freed
            // whether or not HidP_GetCaps succeeds.
            const bool known = HidD_GetAttributes(probe, &attributes) &&
                               HidD_GetPreparsedData(probe, &preparsed) &&
                               HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
            if (preparsed != nullptr)
                HidD_FreePreparsedData(preparsed);
            CloseHandle(probe);
            // An interface whose identity cannot be read is left out instead of failing the whole
            // listing.
            if (!known)
                continue;
            CollectionInfo info;
            info.path.assign(reinterpret_cast<const char16_t*>(path.c_str()), path.size());
            info.vendorId = attributes.VendorID;
            info.productId = attributes.ProductID;
            info.usagePage = caps.UsagePage;
            info.usage = caps.Usage;
            // The HID capability lengths include the report-ID byte.
            info.inputLength = caps.InputReportByteLength;
            info.outputLength = caps.OutputReportByteLength;
            info.featureLength = caps.FeatureReportByteLength;
            found.push_back(std::move(info));
        }
        SetupDiDestroyDeviceInfoList(set);
        return found;
    }

    std::unique_ptr<IHidHandle> Open(const std::u16string& path) override {
        // Shared read and write access lets other programs keep the collection open too;
        // FILE_FLAG_OVERLAPPED is required by Transfer's overlapped calls.
        HANDLE handle = CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return nullptr; // held exclusively elsewhere, or gone
        return std::make_unique<WinHidHandle>(handle);
    }

    void Watch(std::function<void()> onChange) override {
        // Serialises stopping and starting, so two Watch calls cannot both join or both start a
        // thread.
        std::lock_guard<std::mutex> guard(m_watchLock);
        if (m_thread.joinable()) {
            // The stop message makes Loop quit its message loop; the join waits until the window
            // has been destroyed.
            PostMessageW(m_wnd, kStopWatcher, 0, 0);
            m_thread.join();
            m_wnd = nullptr;
        }
        m_onChange = std::move(onChange);
        if (!m_onChange)
            return;
        // Loop signals this after setting m_wnd, so Watch returns only once the window exists or
        // has failed.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (ready == nullptr)
            return;
        m_thread = std::thread([this, ready] { Loop(ready); });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
        // When window creation failed, Loop has already returned; joining leaves m_thread not
        // joinable, and no callback is ever made.
        if (m_wnd == nullptr)
            m_thread.join();
    }

    bool Post(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) override {
        return PostMessageW(reinterpret_cast<HWND>(wnd), msg, wParam, lParam) != FALSE;
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        // Messages sent while the window is being created arrive before Loop stores this pointer,
        // hence the null checks below.
        auto* self = reinterpret_cast<WinHidStack*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_DEVICECHANGE &&
            (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
            if (self != nullptr)
                self->m_onChange();
            // Other device-change events fall through to DefWindowProcW.
            return TRUE;
        }
        if (msg == WM_TIMER && wParam == kRescanTimer) {
            if (self != nullptr)
                self->m_onChange();
            return 0;
        }
        if (msg == kStopWatcher) {
            // Posts WM_QUIT on the watcher thread, which ends the GetMessageW loop in Loop.
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    void Loop(HANDLE ready) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hInstance = m_module;
        wc.lpszClassName = kWatcherClass;
        // The result is ignored: a class left registered by an earlier watcher thread still serves
        // CreateWindowExW.
        RegisterClassExW(&wc);
        // HWND_MESSAGE makes a message-only window: never shown, but it receives posted messages
        // and the notices registered for it.
        HWND wnd = CreateWindowExW(0, kWatcherClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   m_module, nullptr);
        HDEVNOTIFY notify = nullptr;
        if (wnd != nullptr) {
            SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            DEV_BROADCAST_DEVICEINTERFACE_W filter{};
            filter.dbcc_size = sizeof filter;
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            HidD_GetHidGuid(&filter.dbcc_classguid);
            notify = RegisterDeviceNotificationW(wnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
            // Without the system's notices, look again now and then.
            if (notify == nullptr)
                SetTimer(wnd, kRescanTimer, kRescanFallbackMs, nullptr);
        }
        // Written before the ready event is set, and Watch reads it only after waiting on that
        // event.
        m_wnd = wnd;
        SetEvent(ready);
        if (wnd == nullptr)
            return;
        MSG msg;
        // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        if (notify != nullptr)
            UnregisterDeviceNotification(notify);
        // Destroyed on the thread that created it, as Win32 requires.
        DestroyWindow(wnd);
    }

    HMODULE m_module;
    std::mutex m_watchLock; // one Watch at a time
    // Called on the watcher thread; it is replaced only while no watcher thread runs.
    std::function<void()> m_onChange;
    std::thread m_thread;
    // Null whenever no watcher window exists.
    HWND m_wnd = nullptr;
};

} // namespace

// The module becomes the hInstance of the watcher's window class and window.
std::unique_ptr<IHidStack> MakeWindowsHidStack(void* module) {
    return std::make_unique<WinHidStack>(static_cast<HMODULE>(module));
}

} // namespace orv::hid
