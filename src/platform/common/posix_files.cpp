/*
 * Maps the core's UTF-16 paths onto POSIX paths and carries out the file services there. Each
 * public method first turns its path into a POSIX one through Usable; an empty result means the
 * path names nothing, so reads report NotFound and writes return false. Writes also stop when
 * WritesRefused says so. Whole-file writes go to a fsynced ".tmp" beside the target, which is
 * renamed into place, and then the folder is synced so the new name lasts. A folder lock is an
 * flock on a descriptor of the folder, held by a FlockedFolder until it is destroyed.
 */
#include "platform/common/posix_files.h"

#include "base/wstr.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace orv::posix {

// A path is refused when any code unit is a control character (below 0x20) or one of ? * | < > ";
// u"a?b", for example, is refused.
bool RefusedName(std::u16string_view path) {
    for (char16_t c : path) {
        if (c < 0x20 || c == u'?' || c == u'*' || c == u'|' || c == u'<' || c == u'>' || c == u'"')
            return true;
    }
    return false;
}

// Returns the spelling of `name` found on disk, matched without regard to case. The folder is
// joined directly to the name, so it must end in its separator. The exact spelling wins when lstat
// finds it. When the folder cannot be opened or no entry matches, the exact UTF-8 name comes back
// unchanged.
std::string MatchingName(const std::string& folder, std::u16string_view name) {
    std::string exact = ToUtf8(name);
    struct stat st;
    if (name == u"." || name == u".." || ::lstat((folder + exact).c_str(), &st) == 0)
        return exact;
    // An empty folder is read as the root.
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr)
        return exact;
    std::string found = exact;
    while (const dirent* entry = ::readdir(dir)) {
        if (EqualsNoCase(FromUtf8(entry->d_name), name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Splits `rest` at '\' or '/' and appends each part under its on-disk spelling, with '/' between
// parts; an empty part adds only the separator.
void AppendMatchedNames(std::string& out, std::u16string_view rest) {
    std::size_t start = 0;
    // The loop runs once more after a trailing separator so that its '/' is kept: u"dir\" yields
    // "dir/".
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = rest.size();
        std::u16string_view name = rest.substr(start, end - start);
        if (start > 0)
            out += '/';
        if (!name.empty())
            out += MatchingName(out, name);
        start = end + 1;
    }
}

namespace {

// Write may take fewer bytes than asked, so it loops, retrying on EINTR; success also needs fsync
// to put the bytes on disk.
bool WriteFully(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// A new name is on disk only once its folder is.
void SyncFolderOf(const std::string& path) {
    // The folder is everything before the last '/'; "/x" gives an empty string, which is opened as
    // "/".
    std::string folder = path.substr(0, path.rfind('/'));
    int dir = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// The bytes into a fresh file beside the target, to be renamed over it; a
// failed write leaves nothing behind.
bool WriteTemporary(const std::string& temp, std::string_view bytes) {
    // O_TRUNC makes a ".tmp" left by an earlier attempt start over from empty.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteFully(fd, bytes);
    ::close(fd);
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// The whole of the file at POSIX path `p`, unless it is larger than `maxBytes`.
ReadResult ReadFile(const std::string& p, std::size_t maxBytes, std::string& bytes,
                    std::uint32_t& error) {
    // A missing file, or a missing folder on the way, is NotFound. Every other failure is Failed,
    // with the code in `error` and `bytes` cleared.
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) {
        error = static_cast<std::uint32_t>(errno);
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::NotFound : ReadResult::Failed;
    }
    auto fail = [&](int code) {
        error = static_cast<std::uint32_t>(code);
        bytes.clear();
        ::close(fd);
        return ReadResult::Failed;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    // The size is checked before any read, so an oversized file takes no memory. The loop checks
    // again because the file may grow while it is read.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return fail(EFBIG);
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes)
            return fail(EFBIG);
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

} // namespace

// An empty string is the "names nothing" answer that every caller tests for.
std::string PosixFileSystem::Usable(std::u16string_view path) const {
    return RefusedName(path) ? std::string() : MapPath(path);
}

bool PosixFileSystem::Exists(std::u16string_view path) {
    std::string p = Usable(path);
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

bool PosixFileSystem::IsDirectory(std::u16string_view path) {
    std::string p = Usable(path);
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::MakeDirectory(std::u16string_view path) {
    std::string p = Usable(path);
    if (p.empty() || WritesRefused())
        return false;
    return ::mkdir(p.c_str(), 0755) == 0;
}

bool PosixFileSystem::TouchFile(std::u16string_view path) {
    std::string p = Usable(path);
    // Under WritesRefused an existing file may still be opened, since O_CREAT then creates
    // nothing.
    if (p.empty() || (WritesRefused() && !Exists(path)))
        return false;
    // A path ending in a separator names a folder, never a file.
    if (p.back() == '/')
        return false;
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

ReadResult PosixFileSystem::ReadAll(std::u16string_view path, std::string& bytes) {
    std::uint32_t error = 0;
    // With the largest size a string can hold, no file is refused as too large.
    return ReadAllUpTo(path, std::string().max_size(), bytes, error);
}

ReadResult PosixFileSystem::ReadAllUpTo(std::u16string_view path, std::size_t maxBytes,
                                        std::string& bytes, std::uint32_t& error) {
    bytes.clear();
    error = 0;
    // A refused name fails with EINVAL, while a path that maps to nothing is NotFound with ENOENT.
    if (RefusedName(path)) {
        error = EINVAL;
        return ReadResult::Failed;
    }
    std::string p = Usable(path);
    if (p.empty()) {
        error = ENOENT;
        return ReadResult::NotFound;
    }
    return ReadFile(p, maxBytes, bytes, error);
}

bool PosixFileSystem::CreateNew(std::u16string_view path, std::string_view bytes) {
    std::string p = Usable(path);
    if (p.empty() || WritesRefused())
        return false;
    struct stat st;
    // lstat also treats a dangling symbolic link as a taken name.
    if (::lstat(p.c_str(), &st) == 0)
        return false;
    // As on Windows, the bytes go to a temporary that takes the name only if
    // it is still free, so a reader never meets the file half written.
    std::string temp = p + ".tmp";
    if (!WriteTemporary(temp, bytes))
        return false;
    // RENAME_NOREPLACE fails if the name has appeared since the lstat; the temporary is then
    // removed and nothing is overwritten.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, p.c_str(), RENAME_NOREPLACE) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(p);
    return true;
}

bool PosixFileSystem::ReplaceContent(std::u16string_view path, std::string_view bytes) {
    std::string p = Usable(path);
    if (p.empty() || WritesRefused())
        return false;
    std::string temp = p + ".tmp";
    if (!WriteTemporary(temp, bytes))
        return false;
    if (::rename(temp.c_str(), p.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(p);
    return true;
}

// Writes the temporary and links ".prev" to the current file. Unless `force`, it then compares the
// file with `expected`: a mismatch or a missing file gives Changed, a failed read gives Failed,
// and in both cases the target is left alone.
ReplaceOutcome PosixFileSystem::ReplaceChecked(std::u16string_view path, std::string_view expected,
                                               std::string_view bytes, bool force,
                                               std::string& replaced) {
    replaced.clear();
    std::string p = Usable(path);
    if (p.empty() || WritesRefused())
        return ReplaceOutcome::Failed;
    std::string temp = p + ".tmp";
    if (!WriteTemporary(temp, bytes))
        return ReplaceOutcome::Failed;
    // A second name for the file keeps the very file that the rename
    // replaces, so a write into it after the look is not lost unseen.
    std::string previous = p + ".prev";
    ::unlink(previous.c_str());
    // When the link fails, for instance because the file is missing, `replaced` stays empty.
    bool linked = ::link(p.c_str(), previous.c_str()) == 0;
    if (!force) {
        std::string now;
        ReadResult read = ReadAll(path, now);
        if (read != ReadResult::Ok || now != expected) {
            ::unlink(temp.c_str());
            ::unlink(previous.c_str());
            // A file that vanished (NotFound) counts as Changed, not Failed.
            return read == ReadResult::Failed ? ReplaceOutcome::Failed : ReplaceOutcome::Changed;
        }
    }
    if (::rename(temp.c_str(), p.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::unlink(previous.c_str());
        return ReplaceOutcome::Failed;
    }
    SyncFolderOf(p);
    if (linked) {
        std::string held;
        std::uint32_t error = 0;
        // ".prev" holds the very file the rename displaced. If the file held "a=1" at the look and
        // another program wrote "a=2" before the rename, `replaced` receives "a=2".
        if (ReadFile(previous, std::string().max_size(), held, error) == ReadResult::Ok &&
            held != expected)
            replaced = std::move(held);
        ::unlink(previous.c_str());
    }
    return ReplaceOutcome::Done;
}

bool PosixFileSystem::MoveEntry(std::u16string_view from, std::u16string_view to) {
    std::string a = Usable(from), b = Usable(to);
    if (a.empty() || b.empty() || WritesRefused())
        return false;
    // A taken destination name makes the rename fail instead of overwriting.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0;
}

bool PosixFileSystem::RemoveFolder(std::u16string_view path) {
    std::string p = Usable(path);
    struct stat st;
    // lstat makes a link to a folder fail the S_ISDIR test, so it is never followed.
    if (p.empty() || WritesRefused() || ::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Every entry is looked at before any goes: a folder inside keeps them all.
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(p, error)) {
        // A link to a folder counts as a file here: it is unlinked, and its target is never
        // entered.
        if (entry.is_directory(error) && !entry.is_symlink(error))
            return false;
        files.push_back(entry.path().string());
    }
    // An error while listing leaves every entry in place.
    if (error)
        return false;
    // Unlink results are ignored; a file that remains makes rmdir fail, so the result is false.
    for (const std::string& file : files)
        ::unlink(file.c_str());
    return ::rmdir(p.c_str()) == 0;
}

namespace {

// Owns the descriptor whose flock is the lock. Copying is deleted so the descriptor is closed
// exactly once.
class FlockedFolder final : public IFolderLock {
public:
    explicit FlockedFolder(int fd) : m_fd(fd) {}
    ~FlockedFolder() override { ::close(m_fd); } // closing the descriptor unlocks
    FlockedFolder(const FlockedFolder&) = delete;
    FlockedFolder& operator=(const FlockedFolder&) = delete;

private:
    int m_fd;
};

} // namespace

std::unique_ptr<IFolderLock> PosixFileSystem::LockFolder(std::u16string_view folder,
                                                         std::uint32_t waitMs) {
    std::string p = Usable(folder);
    if (p.empty())
        return nullptr;
    // O_CLOEXEC keeps a started program from inheriting the descriptor, and the lock with it.
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Holders keep it for milliseconds; a short poll keeps the wait bounded
    // without a thread or a signal.
    constexpr long kPollNs = 2'000'000;
    std::uint64_t waitedNs = 0;
    // The wait is counted in pauses. With waitMs 10 it tries six times with five 2 ms pauses; with
    // 0 it tries once.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            waitedNs >= static_cast<std::uint64_t>(waitMs) * 1'000'000) {
            ::close(fd);
            return nullptr;
        }
        timespec pause{0, kPollNs};
        ::nanosleep(&pause, nullptr);
        waitedNs += kPollNs;
    }
    return std::make_unique<FlockedFolder>(fd);
}

} // namespace orv::posix
