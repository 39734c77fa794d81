// Windows backend of the file services: whole-file reads and writes that
// go through a temporary beside the file, so no reader meets a part. Each
// write's temporary, and the second name a checked replace keeps of the
// file, have names of their own (`<file>.<pid>-<count>-<random>.tmp` and
// `.prev`), so two writers, in one process or in two, never write into or
// remove each other's; what a killed writer left is removed by the next
// write of that file once its process is gone.
#include "backends/win32/wide.h"
#include "backends/win32/win32_backends.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace orv::win32 {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() {
        if (valid())
            ::CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h;
};

bool WriteAllBytes(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return FlushFileBuffers(file) != FALSE;
}

// How long a read waits for a writer that shuts others out: 50 × 5 ms.
constexpr int kReadWaits = 50;
constexpr DWORD kReadWaitMs = 5;

bool IsLockedError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// The temporaries and second names this process uses now, and per file the
// second name a checked replace kept for its next try (see ReplaceChecked),
// by their paths in upper case: one file may be named in any case.
std::mutex g_namesMutex;
std::set<std::wstring> g_inUse;
std::map<std::wstring, std::wstring> g_kept;

std::wstring Key(std::wstring path) {
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

// `target` with its name cut so that the longest unique end fits a path of
// 259 units (a longer one names nothing), and the dot that ends it.
std::wstring Stem(const std::wstring& target) {
    constexpr std::size_t kLongestEnd = sizeof(".4294967295-4294967295-ffffffff.prev") - 1;
    constexpr std::size_t kLongestPath = MAX_PATH - 1;
    std::size_t slash = target.find_last_of(L"\\/");
    std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    std::size_t keep = target.size();
    if (keep + kLongestEnd > kLongestPath)
        keep = std::max(nameStart + 1, kLongestPath - kLongestEnd);
    if (keep < target.size() && keep > nameStart && IS_LOW_SURROGATE(target[keep]))
        --keep; // never half a character
    return target.substr(0, keep) + L".";
}

// A name beside `target` that no other write uses, ending in `end`, marked
// as in use until Release.
std::wstring UniqueName(const std::wstring& target, const wchar_t* end) {
    static std::atomic<unsigned> count{0};
    std::lock_guard<std::mutex> guard(g_namesMutex);
    static std::mt19937 random{std::random_device{}()};
    wchar_t unique[64];
    swprintf(unique, 64, L"%lu-%u-%08x%ls", static_cast<unsigned long>(GetCurrentProcessId()),
             count.fetch_add(1) + 1, static_cast<unsigned>(random()), end);
    std::wstring name = Stem(target) + unique;
    g_inUse.insert(Key(name));
    return name;
}

void Release(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(g_namesMutex);
    g_inUse.erase(Key(name));
}

// The process that made a name `<file>.<pid>-<count>-<8 hex>.tmp|.prev`
// (`rest` follows `<file>.`); 0 when the name is none of ours.
DWORD NameMaker(const std::wstring& rest) {
    std::size_t dot = rest.rfind(L'.');
    if (dot == std::wstring::npos || (rest.compare(dot, std::wstring::npos, L".tmp") != 0 &&
                                      rest.compare(dot, std::wstring::npos, L".prev") != 0))
        return 0;
    std::size_t first = rest.find(L'-');
    std::size_t second = first == std::wstring::npos ? first : rest.find(L'-', first + 1);
    if (first == 0 || first > 10 || second == std::wstring::npos || second == first + 1 ||
        dot != second + 9)
        return 0;
    unsigned long long pid = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        wchar_t c = rest[i];
        bool digit = c >= L'0' && c <= L'9';
        if (i == first || i == second)
            continue;
        if (i < second ? !digit : !digit && !(c >= L'a' && c <= L'f'))
            return 0;
        if (i < first)
            pid = pid * 10 + (c - L'0');
    }
    return pid == 0 || pid > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(pid);
}

bool ProcessRuns(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

class Win32FileSystem final : public IFileSystem {
public:
    bool Exists(std::u16string_view path) override {
        return GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool IsDirectory(std::u16string_view path) override {
        DWORD attributes = GetFileAttributesW(W(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool MakeDirectory(std::u16string_view path) override {
        return CreateDirectoryW(W(path).c_str(), nullptr) != FALSE;
    }
    bool TouchFile(std::u16string_view path) override {
        Handle file(CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid();
    }
    ReadResult ReadAll(std::u16string_view path, std::string& bytes) override {
        std::uint32_t error = 0;
        return ReadAllUpTo(path, bytes.max_size(), bytes, error);
    }
    ReadResult ReadAllUpTo(std::u16string_view path, std::size_t maxBytes, std::string& bytes,
                           std::uint32_t& error) override {
        bytes.clear();
        error = 0;
        Handle file(OpenToRead(W(path)));
        if (!file.valid()) {
            error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? ReadResult::NotFound
                       : ReadResult::Failed;
        }
        auto fail = [&](DWORD code) {
            error = code;
            bytes.clear();
            return ReadResult::Failed;
        };
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file.get(), &size))
            return fail(GetLastError());
        if (static_cast<unsigned long long>(size.QuadPart) > maxBytes)
            return fail(ERROR_FILE_TOO_LARGE);
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
        char buf[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr))
                return fail(GetLastError());
            if (got == 0)
                return ReadResult::Ok;
            if (bytes.size() + got > maxBytes)
                return fail(ERROR_FILE_TOO_LARGE);
            bytes.append(buf, got);
        }
    }
    bool CreateNew(std::u16string_view path, std::string_view bytes) override {
        std::wstring target = W(path);
        if (Exists(path))
            return false;
        // The bytes go to a temporary first, which then takes the name only
        // if it is still free: no one, and no kill half-way, sees a part.
        Temporary temp(target, L".tmp");
        switch (WriteTemp(temp.name, bytes)) {
        case TempResult::Written:
            if (MoveFileExW(temp.name.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
                RemoveLeftovers(target);
                return true;
            }
            DeleteFileW(temp.name.c_str());
            return false; // the name was taken meanwhile
        case TempResult::Failed:
            return false;
        case TempResult::NotCreated:
            break;
        }
        // No temporary beside it (its name may be too long): write in place.
        Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid() && WriteAllBytes(file.get(), bytes);
    }
    bool ReplaceContent(std::u16string_view path, std::string_view bytes) override {
        std::wstring target = W(path);
        Temporary temp(target, L".tmp");
        switch (WriteTemp(temp.name, bytes)) {
        case TempResult::Written:
            break;
        case TempResult::NotCreated:
            return WriteInPlace(target, bytes);
        case TempResult::Failed:
            return false;
        }
        // Another program may hold the file open without delete sharing for a
        // moment; wait a little for it before giving up on the atomic replace.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (MoveFileExW(temp.name.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                RemoveLeftovers(target);
                return true;
            }
            if (!IsLockedError(GetLastError()))
                break;
            ::Sleep(20);
        }
        DeleteFileW(temp.name.c_str());
        return WriteInPlace(target, bytes);
    }

    ReplaceOutcome ReplaceChecked(std::u16string_view path, std::string_view expected,
                                  std::string_view bytes, bool force,
                                  std::string& replaced) override {
        replaced.clear();
        std::wstring target = W(path);
        Temporary temp(target, L".tmp");
        switch (WriteTemp(temp.name, bytes)) {
        case TempResult::Written:
            break;
        case TempResult::NotCreated:
            if (!force && !Holds(path, expected))
                return ReplaceOutcome::Changed;
            return WriteInPlace(target, bytes) ? ReplaceOutcome::Done : ReplaceOutcome::Failed;
        case TempResult::Failed:
            return ReplaceOutcome::Failed;
        }
        // The file is looked at once more right before the switch. A program
        // writing it now holds it open, and an open file is not replaced, so
        // the switch waits for it. A second name for the file keeps what it
        // held at the switch, for a write that slipped in after the look.
        // Removing that name while it still names the file would open the
        // file for deletion, which stops others from writing it for that
        // moment: it is kept for the next try, and removed once it names
        // the file that was replaced. Without it, the look is never skipped.
        std::wstring previous = TakeKept(target);
        bool linked = !previous.empty() && SameFile(previous, target);
        if (!linked) {
            if (!previous.empty()) {
                DeleteFileW(previous.c_str());
                Release(previous);
            }
            previous = UniqueName(target, L".prev");
            linked = CreateHardLinkW(previous.c_str(), target.c_str(), nullptr) != FALSE;
        }
        bool look = !force || !linked;
        bool changed = false;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (look && !Holds(path, expected)) {
                changed = true;
                break;
            }
            if (MoveFileExW(temp.name.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                std::string held;
                if (linked && ReadReplaced(previous, target, held) && held != expected) {
                    if (!force && PutBack(previous, path, bytes)) {
                        Release(previous);
                        RemoveLeftovers(target);
                        return ReplaceOutcome::Changed;
                    }
                    replaced = std::move(held);
                }
                DeleteFileW(previous.c_str());
                Release(previous);
                RemoveLeftovers(target);
                return ReplaceOutcome::Done;
            }
            if (!IsLockedError(GetLastError()))
                break;
            ::Sleep(20);
        }
        DeleteFileW(temp.name.c_str());
        if (changed || (look && !Holds(path, expected))) {
            Keep(target, previous, linked);
            return ReplaceOutcome::Changed;
        }
        Keep(target, previous, linked && !DeleteFileW(previous.c_str()));
        return WriteInPlace(target, bytes) ? ReplaceOutcome::Done : ReplaceOutcome::Failed;
    }

    bool MoveEntry(std::u16string_view from, std::u16string_view to) override {
        return MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
    }

    bool RemoveFile(std::u16string_view path) override {
        return DeleteFileW(W(path).c_str()) != FALSE;
    }

    bool RemoveFolder(std::u16string_view path) override {
        std::wstring folder = W(path);
        DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
        // Every entry is looked at before any goes: a folder inside keeps them all.
        std::vector<std::wstring> files;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        bool flat = true;
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                flat = false;
            else
                files.push_back(folder + L"\\" + name);
        } while (flat && FindNextFileW(search, &found));
        FindClose(search);
        if (!flat)
            return false;
        for (const std::wstring& file : files) {
            DWORD fileAttributes = GetFileAttributesW(file.c_str());
            if (fileAttributes != INVALID_FILE_ATTRIBUTES &&
                (fileAttributes & FILE_ATTRIBUTE_READONLY))
                SetFileAttributesW(file.c_str(), fileAttributes & ~FILE_ATTRIBUTE_READONLY);
            DeleteFileW(file.c_str());
        }
        return RemoveDirectoryW(folder.c_str()) != FALSE;
    }

    // A folder cannot be locked as a file can; a named mutex of the
    // session, named after the folder's full path without regard to case,
    // stands for it. A holder that ended without letting go leaves it
    // abandoned, which the next one takes as free.
    std::unique_ptr<IFolderLock> LockFolder(std::u16string_view folder,
                                            std::uint32_t waitMs) override {
        if (!IsDirectory(folder))
            return nullptr;
        std::wstring full(MAX_PATH, L'\0');
        DWORD length = GetFullPathNameW(W(folder).c_str(), static_cast<DWORD>(full.size()),
                                        full.data(), nullptr);
        if (length == 0 || length >= full.size())
            return nullptr;
        full.resize(length);
        while (!full.empty() && (full.back() == L'\\' || full.back() == L'/'))
            full.pop_back();
        CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a over the UTF-16 units
        for (wchar_t c : full)
            hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
        wchar_t name[64];
        swprintf(name, 64, L"Local\\Orvane_Folder_%016llx", static_cast<unsigned long long>(hash));
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
        if (mutex == nullptr)
            return nullptr;
        DWORD waited = WaitForSingleObject(mutex, waitMs);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(mutex);
            return nullptr;
        }
        return std::make_unique<HeldMutex>(mutex);
    }

private:
    class HeldMutex final : public IFolderLock {
    public:
        explicit HeldMutex(HANDLE mutex) : m_mutex(mutex) {}
        ~HeldMutex() override {
            ::ReleaseMutex(m_mutex);
            ::CloseHandle(m_mutex);
        }
        HeldMutex(const HeldMutex&) = delete;
        HeldMutex& operator=(const HeldMutex&) = delete;

    private:
        HANDLE m_mutex;
    };

    // A write's own temporary name, in use for the life of the object.
    struct Temporary {
        Temporary(const std::wstring& target, const wchar_t* end) : name(UniqueName(target, end)) {}
        ~Temporary() { Release(name); }
        Temporary(const Temporary&) = delete;
        Temporary& operator=(const Temporary&) = delete;
        const std::wstring name;
    };

    // The second name of `target` a checked replace kept, now in the
    // caller's hands; empty when there is none.
    static std::wstring TakeKept(const std::wstring& target) {
        std::lock_guard<std::mutex> guard(g_namesMutex);
        auto kept = g_kept.find(Key(target));
        if (kept == g_kept.end())
            return {};
        std::wstring name = std::move(kept->second);
        g_kept.erase(kept);
        return name;
    }

    // Keeps `previous` for the next try when `keep` (it still names the
    // file); otherwise it is gone and no longer in use.
    static void Keep(const std::wstring& target, const std::wstring& previous, bool keep) {
        std::lock_guard<std::mutex> guard(g_namesMutex);
        if (!keep) {
            g_inUse.erase(Key(previous));
            return;
        }
        if (!g_kept.emplace(Key(target), previous)
                 .second) { // another thread kept one meanwhile: one is enough
            DeleteFileW(previous.c_str());
            g_inUse.erase(Key(previous));
        }
    }

    // Temporaries and second names of `target` that writers killed
    // half-way left: their process is gone (or is this one, and no thread
    // uses the name). A second name that still names the file is left for
    // later, for the reason given in ReplaceChecked.
    static void RemoveLeftovers(const std::wstring& target) {
        std::wstring stemPath = Stem(target);
        std::size_t slash = target.find_last_of(L"\\/");
        std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
        std::wstring stem = stemPath.substr(folder.size());
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((stemPath + L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return;
        std::vector<std::wstring> leftovers;
        do {
            std::wstring name = found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() <= stem.size() ||
                CompareStringOrdinal(name.c_str(), static_cast<int>(stem.size()), stem.c_str(),
                                     static_cast<int>(stem.size()), TRUE) != CSTR_EQUAL)
                continue;
            DWORD maker = NameMaker(name.substr(stem.size()));
            if (maker == 0)
                continue;
            std::wstring path = folder + name;
            if (maker == GetCurrentProcessId()) {
                std::lock_guard<std::mutex> guard(g_namesMutex);
                if (g_inUse.count(Key(path)) != 0)
                    continue;
            } else if (ProcessRuns(maker)) {
                continue;
            }
            leftovers.push_back(std::move(path));
        } while (FindNextFileW(search, &found));
        FindClose(search);
        for (const std::wstring& path : leftovers)
            if (!SameFile(path, target))
                DeleteFileW(path.c_str());
    }

    enum class TempResult { Written, NotCreated, Failed };

    // The temporary's name is the write's own: no entry of it exists.
    static TempResult WriteTemp(const std::wstring& temp, std::string_view bytes) {
        bool written;
        {
            Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file.valid())
                return TempResult::NotCreated;
            written = WriteAllBytes(file.get(), bytes);
        }
        if (written)
            return TempResult::Written;
        DeleteFileW(temp.c_str());
        return TempResult::Failed;
    }

    // Whether two names name one file (both present).
    static bool SameFile(const std::wstring& a, const std::wstring& b) {
        BY_HANDLE_FILE_INFORMATION infoA, infoB;
        auto info = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& out) {
            Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            return file.valid() && GetFileInformationByHandle(file.get(), &out) != FALSE;
        };
        return info(a, infoA) && info(b, infoB) &&
               infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
               infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
               infoA.nFileIndexLow == infoB.nFileIndexLow;
    }

    // Another program may hold the file shut to readers while it writes it
    // (the INI functions do, for the moment of a write): a read waits for
    // that instead of failing, or a write made of it would be dropped.
    static HANDLE OpenToRead(const std::wstring& path) {
        for (int attempt = 0;; ++attempt) {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE || attempt == kReadWaits ||
                GetLastError() != ERROR_SHARING_VIOLATION)
                return h;
            ::Sleep(kReadWaitMs);
        }
    }

    bool Holds(std::u16string_view path, std::string_view expected) {
        std::string now;
        return ReadAll(path, now) == ReadResult::Ok && now == expected;
    }

    // What the replaced file holds once every program that had it open is
    // done with it: a write that opened it just before the switch still
    // lands there, and is seen whole instead of cut off or empty. The new
    // file then gets a modification time of its own: the INI functions
    // keep a file they read in memory until its time changes, and within
    // one tick of the clock the two could share it, so their next write
    // would go over the new file from what they remembered of the old.
    static bool ReadReplaced(const std::wstring& previous, const std::wstring& target,
                             std::string& held) {
        HANDLE h = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 500; ++attempt) {
            h = CreateFileW(previous.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE || !IsLockedError(GetLastError()))
                break;
            ::Sleep(1);
        }
        Handle file(h);
        if (!file.valid())
            return false;
        FILETIME replacedTime{};
        GetFileTime(file.get(), nullptr, nullptr, &replacedTime);
        char buf[65536];
        for (DWORD got = 0;; held.append(buf, got)) {
            if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr))
                return false;
            if (got == 0)
                break;
        }
        Handle now(CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        FILETIME newTime{};
        if (now.valid() && GetFileTime(now.get(), nullptr, nullptr, &newTime) &&
            CompareFileTime(&newTime, &replacedTime) <= 0) {
            ULARGE_INTEGER later;
            later.LowPart = replacedTime.dwLowDateTime;
            later.HighPart = replacedTime.dwHighDateTime;
            later.QuadPart += 1;
            newTime.dwLowDateTime = later.LowPart;
            newTime.dwHighDateTime = later.HighPart;
            SetFileTime(now.get(), nullptr, nullptr, &newTime);
        }
        return true;
    }

    // A write that slipped in between the look and the switch went into
    // the file put away, and the new file lacks it. Until the caller has
    // applied its change to that write, the file is switched back at once,
    // while no other program has yet read or written the new one: what
    // read it now would write it back without that write.
    bool PutBack(const std::wstring& previous, std::u16string_view path, std::string_view bytes) {
        return Holds(path, bytes) &&
               MoveFileExW(previous.c_str(), W(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    }

    // The last resort when the file cannot be replaced: the write must not be
    // dropped, so the bytes go into the file as it stands.
    static bool WriteInPlace(const std::wstring& target, std::string_view bytes) {
        Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid())
            return false;
        if (!WriteAllBytes(file.get(), bytes))
            return false;
        return SetEndOfFile(file.get()) != FALSE && FlushFileBuffers(file.get()) != FALSE;
    }
};

} // namespace

IFileSystem& Win32Files() {
    static Win32FileSystem files;
    return files;
}

} // namespace orv::win32
