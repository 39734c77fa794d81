// The Windows backend of orvctl's own file looks: the core's paths are
// Windows paths already, so they are shown as they are.
#include "native_files.h"

#include "backends/win32/wide.h"
#include "base/wstr.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orv::ctl {

namespace {

using win32::U16;
using win32::W;

// Stripped from the front of final paths in FinalPath. The UNC form is checked first there,
// because it also begins with the plain prefix.
constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";

// Characters kept free in a file name for the temporary a save writes
// beside the file under a longer name of its own.
constexpr std::size_t kTempNameRoom = 40;

// Only these three errors count as "absent". Any other failure is reported to callers as
// Unreadable or Failed, not Missing.
bool Missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_NAME;
}

// The file or folder itself, following links, for a look at what it is.
HANDLE OpenForLook(const std::wstring& path) {
    // Access 0 asks only for metadata, so files held open by others still open. Backup semantics
    // are what let CreateFileW open a folder. Without FILE_FLAG_OPEN_REPARSE_POINT the open
    // follows links.
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The final path of an existing entry, without the "\\?\" prefix.
bool FinalPath(const std::wstring& path, std::wstring& out, DWORD& error) {
    HANDLE h = OpenForLook(path);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    // A first try with 1024 characters. When it is too small, the call returns the size needed,
    // terminator included, which is always at least the buffer size.
    std::vector<wchar_t> buf(1024);
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= buf.size()) {
        buf.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    // Read before CloseHandle, which may overwrite the last error.
    error = n == 0 ? GetLastError() : 0;
    CloseHandle(h);
    // A second call that still does not fit (the name grew between calls) also fails. In that case
    // error stays 0.
    if (n == 0 || n >= buf.size())
        return false;
    out.assign(buf.data(), n);
    // "\\?\UNC\srv\share\f" drops its 8 prefix characters and regains the leading pair:
    // "\\srv\share\f". A drive path such as "\\?\C:\f" loses 4 and becomes "C:\f".
    if (out.rfind(kLongUncPrefix, 0) == 0)
        out = L"\\\\" + out.substr(8);
    else if (out.rfind(kLongPrefix, 0) == 0)
        out = out.substr(4);
    return true;
}

std::wstring FullPath(std::u16string_view path) {
    std::wstring wide = W(path);
    // Asking with size 0 returns the length needed, terminator included. On any failure the path
    // is returned as given, not made absolute.
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::vector<wchar_t> buf(n + 1);
    n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    return n == 0 || n >= buf.size() ? wide : std::wstring(buf.data(), n);
}

std::wstring FolderOf(const std::wstring& path) {
    // Either separator counts. "C:\dir\a.txt" gives "C:\dir", and a bare "a.txt" gives ".".
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

class Win32NativeFiles final : public INativeFiles {
public:
    // Core paths are already Windows paths, so nothing is rewritten.
    std::u16string Shown(std::u16string_view path) override { return std::u16string(path); }

    EntryKind Kind(std::u16string_view path, bool followLink, std::uint32_t& error) override {
        error = 0;
        // Device-namespace paths are reported without any system call.
        if (path.rfind(u"\\\\.\\", 0) == 0)
            return EntryKind::Device;
        // The '?' of a "\\?\" prefix must not count as a bad character, so only the names after it
        // are scanned.
        const std::u16string_view names = path.rfind(u"\\\\?\\", 0) == 0 ? path.substr(4) : path;
        // Control characters and "?*|<> are refused before the file system is asked, so such names
        // never reach GetFileAttributesW.
        for (char16_t c : names) {
            if (c < 0x20 || std::u16string_view(u"\"?*|<>").find(c) != std::u16string_view::npos)
                return EntryKind::BadName;
        }
        const std::wstring wide = W(path);
        DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            error = GetLastError();
            return Missing(error) ? EntryKind::Missing : EntryKind::Unreadable;
        }
        // Without following, any reparse point is a Link. With following, the open resolves the
        // link, and the target's attributes decide between Folder and File.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            if (!followLink)
                return EntryKind::Link;
            HANDLE h = OpenForLook(wide);
            if (h == INVALID_HANDLE_VALUE) {
                error = GetLastError();
                return Missing(error) ? EntryKind::Missing : EntryKind::Unreadable;
            }
            BY_HANDLE_FILE_INFORMATION info;
            const bool known = GetFileInformationByHandle(h, &info) != 0;
            error = known ? 0 : GetLastError();
            CloseHandle(h);
            if (!known)
                return EntryKind::Unreadable;
            attributes = info.dwFileAttributes;
        }
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
    }

    // Resolves links in the whole path. A name that does not exist yet, in a folder that does,
    // still gets a real path: "C:\lnk\new.txt", with lnk pointing to "D:\data", gives
    // "D:\data\new.txt".
    bool RealPath(std::u16string_view path, std::u16string& real, std::uint32_t& error) override {
        const std::wstring full = FullPath(path);
        std::wstring out;
        DWORD code = 0;
        if (!FinalPath(full, out, code)) {
            const std::size_t slash = full.find_last_of(L"\\/");
            // The folder fallback applies only when the entry is absent and has a last component.
            // A path ending in a separator, or with none, keeps the first error.
            if (!Missing(code) || slash == std::wstring::npos || slash + 1 == full.size()) {
                error = code;
                return false;
            }
            if (!FinalPath(FolderOf(full), out, code)) {
                error = code;
                return false;
            }
            // A folder resolved to a root such as "C:\" already ends in a backslash, so none is
            // added.
            out += (out.back() == L'\\' ? L"" : L"\\") + full.substr(slash + 1);
        }
        error = 0;
        real = U16(out);
        return true;
    }

    ReadResult ReadRegular(std::u16string_view path, std::size_t maxBytes, std::string& bytes,
                           std::uint32_t& error) override {
        bytes.clear();
        error = 0;
        HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return Missing(error) ? ReadResult::NotFound : ReadResult::Failed;
        }
        // Every failure after the open goes through here. The handle is closed and the partial
        // bytes are dropped, so a caller never sees half a file.
        auto fail = [&](DWORD code) {
            error = code;
            bytes.clear();
            CloseHandle(h);
            return ReadResult::Failed;
        };
        // A pipe or a console would wait for a writer: only disk files are read.
        if (GetFileType(h) != FILE_TYPE_DISK)
            return fail(ERROR_INVALID_FUNCTION);
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size))
            return fail(GetLastError());
        // An early refusal by size. The loop checks again, because the file may grow while it is
        // read.
        if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes)
            return fail(ERROR_FILE_TOO_LARGE);
        char buf[65536];
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(h, buf, sizeof buf, &n, nullptr))
                return fail(GetLastError());
            if (n == 0)
                break;
            // With maxBytes 100 and a file grown to 150 bytes, the first read of 150 exceeds the
            // limit and fails, rather than truncating.
            if (bytes.size() + n > maxBytes)
                return fail(ERROR_FILE_TOO_LARGE);
            bytes.append(buf, n);
        }
        CloseHandle(h);
        return ReadResult::Ok;
    }

    std::uint32_t WriteWhole(std::u16string_view path, std::string_view bytes,
                             bool replace) override {
        // Writes a temporary in the target's folder, flushes it, then moves it over the target.
        // Readers see either the old content or the whole new content.
        std::wstring target = W(path);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        // For a link, the file it resolves to is replaced, so the link itself stays a link.
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            DWORD code = 0;
            std::wstring final;
            if (!FinalPath(target, final, code))
                return code;
            target = final;
        }
        const std::wstring folder = FolderOf(target);
        std::wstring temp;
        HANDLE h = INVALID_HANDLE_VALUE;
        // Names such as ".orvctl-4120-0.tmp" through "-99.tmp". Only a name clash moves on to the
        // next attempt; any other error ends the write at once.
        for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
            temp = folder + L"\\.orvctl-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(attempt) + L".tmp";
            // CREATE_NEW never opens a file that exists.
            h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                return GetLastError();
        }
        if (h == INVALID_HANDLE_VALUE)
            return ERROR_FILE_EXISTS;
        DWORD code = 0;
        std::size_t done = 0;
        while (code == 0 && done < bytes.size()) {
            DWORD n = 0;
            // Chunks of at most 1 MiB keep each count within a DWORD, whatever the total size.
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr))
                code = GetLastError();
            done += n;
        }
        // Flushed before the move, so the target name never points at data still in the cache.
        if (code == 0 && !FlushFileBuffers(h))
            code = GetLastError();
        CloseHandle(h);
        // Without replace, the move fails when the target exists, and the temporary is deleted
        // below.
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (code == 0 && !MoveFileExW(temp.c_str(), target.c_str(), flags))
            code = GetLastError();
        if (code != 0)
            DeleteFileW(temp.c_str());
        return code;
    }

    std::string NameFault(std::u16string_view folder, std::u16string_view name) override {
        // The component limit comes from the path's volume. It stays 255 when either query fails
        // or reports 0.
        std::vector<wchar_t> root(MAX_PATH + 1);
        DWORD most = 255;
        if (GetVolumePathNameW(W(folder).c_str(), root.data(), static_cast<DWORD>(root.size()))) {
            DWORD component = 0;
            if (GetVolumeInformationW(root.data(), nullptr, 0, nullptr, &component, nullptr,
                                      nullptr, 0) &&
                component > 0)
                most = component;
        }
        // With a limit of 255, names of up to 215 characters pass.
        if (name.size() + kTempNameRoom <= most)
            return {};
        return "the name is too long for the file system: its file name takes " +
               std::to_string(name.size()) + " characters, and file names there take at most " +
               std::to_string(most) + " (less " + std::to_string(kTempNameRoom) +
               " kept for the temporary name a save writes)";
    }

    std::string LaunchFault(std::u16string_view path) override {
        // The shell takes one pair of quotes around the whole path; a quote
        // anywhere else is in no file name.
        std::u16string_view inner = path;
        // "\"C:\p\a.exe\"" loses its outer pair and passes. "C:\p\"a.exe" is refused. A lone quote
        // is too short to strip, so it is refused too.
        if (inner.size() >= 2 && inner.front() == u'"' && inner.back() == u'"')
            inner = inner.substr(1, inner.size() - 2);
        if (inner.find(u'"') != std::u16string_view::npos)
            return "the program path holds a \" inside; the service never starts such a path";
        return {};
    }

    std::uint32_t WriteRefusal(std::u16string_view folder) override {
        // The probe is created with CREATE_NEW, so an existing file is never opened or removed by
        // it.
        const std::wstring probe =
            W(folder) + L"\\.orvctl-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
        // Removed by the system as it is closed: nothing stays behind.
        HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_EXISTS ? 0 : GetLastError();
        CloseHandle(h);
        ULARGE_INTEGER free{};
        // A folder that takes a new file but reports zero free bytes is still refused. A failed
        // free-space query refuses nothing.
        if (GetDiskFreeSpaceExW(W(folder).c_str(), &free, nullptr, nullptr) && free.QuadPart == 0)
            return ERROR_DISK_FULL;
        return 0;
    }
};

} // namespace

// The caller owns the returned object.
std::unique_ptr<INativeFiles> MakeWin32NativeFiles() {
    return std::make_unique<Win32NativeFiles>();
}

} // namespace orv::ctl
