#include "backends/common/posix_files.h"

#include "base/wstr.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace orv::posix {

bool RefusedName(std::u16string_view path) {
    for (char16_t c : path) {
        if (c < 0x20 || c == u'?' || c == u'*' || c == u'|' || c == u'<' || c == u'>' || c == u'"')
            return true;
    }
    return false;
}

std::string MatchingName(const std::string& folder, std::u16string_view name) {
    std::string exact = ToUtf8(name);
    struct stat st;
    if (name == u"." || name == u".." || ::lstat((folder + exact).c_str(), &st) == 0)
        return exact;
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

void AppendMatchedNames(std::string& out, std::u16string_view rest, NameMatch match) {
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = rest.size();
        std::u16string_view name = rest.substr(start, end - start);
        if (start > 0)
            out += '/';
        const bool matched = match == NameMatch::All || (start > 0 && rest[start - 1] == u'\\');
        if (!name.empty())
            out += matched ? MatchingName(out, name) : ToUtf8(name);
        start = end + 1;
    }
}

namespace {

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

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new name is on disk only once its folder is.
void SyncFolderOf(const std::string& path) {
    int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Where a write to `path` lands: the path itself, or the end of the chain of
// links it names, so that a link (a dotfile manager's) stays a link and its
// target gets the bytes. A link whose target is missing leads there, and the
// write creates it. False for a chain that loops or cannot be read.
bool WriteTarget(const std::string& path, std::string& target) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            target = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            return false;
        link.resize(static_cast<std::size_t>(n));
        if (link[0] == '/') {
            current = std::move(link);
        } else {
            current = FolderOf(current);
            current += '/';
            current += link;
        }
    }
    return false;
}

// Temporaries are named `<file>.<pid>-<count>-<random>.tmp`, so that no two
// writes, in one process or in several, ever share one: a writer that
// truncated another's temporary could put a part of a file in place. The
// name of the file is cut where the longest such end would not fit a name.
constexpr std::size_t kMaxName = 255;
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kStemRoom = kMaxName - sizeof("4294967295-4294967295-ffffffff.tmp");

std::mutex g_liveMutex;
std::set<std::string> g_live; // temporaries this process is writing now

// `target` with its name cut to `room` bytes, and the dot that ends it.
std::string TempStem(const std::string& target, std::size_t room) {
    std::size_t slash = target.rfind('/');
    std::string name = target.substr(slash + 1);
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // never in the middle of a character
        name.resize(cut);
    }
    return target.substr(0, slash + 1) + name + ".";
}

std::string TempName(const std::string& target) {
    static std::atomic<std::uint32_t> count{0};
    std::uint32_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random =
            static_cast<std::uint32_t>(::clock()) ^ static_cast<std::uint32_t>(::time(nullptr));
    char unique[64];
    std::snprintf(unique, sizeof unique, "%ld-%u-%08x", static_cast<long>(::getpid()),
                  count.fetch_add(1) + 1, random);
    return TempStem(target, kStemRoom) + unique + std::string(kTempEnd);
}

// The process that wrote a temporary named like ours (`rest` is what follows
// `<file>.`); 0 when the name is none of ours.
long TempWriter(std::string_view rest) {
    if (rest.size() <= kTempEnd.size() || rest.substr(rest.size() - kTempEnd.size()) != kTempEnd)
        return 0;
    rest.remove_suffix(kTempEnd.size());
    long pid = 0;
    std::size_t i = 0;
    for (; i < rest.size() && i < 10 && rest[i] >= '0' && rest[i] <= '9'; ++i)
        pid = pid * 10 + (rest[i] - '0');
    if (i == 0 || i >= rest.size() || rest[i] != '-')
        return 0;
    std::size_t dash = rest.find('-', i + 1);
    if (dash == std::string_view::npos || dash == i + 1 || rest.size() - dash - 1 != 8)
        return 0;
    for (std::size_t k = i + 1; k < rest.size(); ++k) {
        char c = rest[k];
        bool digit = c >= '0' && c <= '9';
        if (k < dash ? !digit : k > dash && !digit && !(c >= 'a' && c <= 'f'))
            return 0;
    }
    return pid;
}

// Temporaries of `target` left by writers that were killed half-way: the
// writer is gone (no process of that number here, or this process and no
// thread writing it), and nobody holds the lock that every writer takes on
// its temporary for its whole life (a writer in another process namespace
// sharing the folder). Anything else of the folder is left alone.
void RemoveStaleTemporaries(const std::string& target) {
    std::string stem = TempStem(target, kStemRoom);
    std::size_t slash = stem.rfind('/');
    std::string folder = stem.substr(0, slash + 1);
    std::string prefix = stem.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
            continue;
        long pid = TempWriter(name.substr(prefix.size()));
        if (pid <= 0)
            continue;
        std::string path = folder + std::string(name);
        if (pid == ::getpid()) {
            std::lock_guard<std::mutex> guard(g_liveMutex);
            if (g_live.count(path) != 0)
                continue;
        } else if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;
        }
        stale.push_back(std::move(path));
    }
    ::closedir(dir);
    for (const std::string& path : stale) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// A fresh temporary beside a file, written and on disk, that then takes the
// file's name; what is not put in place is removed.
class Temporary {
public:
    Temporary() = default;
    ~Temporary() {
        if (m_fd >= 0) {
            if (!m_placed)
                ::unlink(m_path.c_str());
            ::close(m_fd); // lets go of its lock only once the name is gone
            std::lock_guard<std::mutex> guard(g_liveMutex);
            g_live.erase(m_path);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Created only where no entry has its name, and locked; the file it will
    // replace lends it its permissions.
    bool Write(const std::string& target, std::string_view bytes) {
        m_path = TempName(target);
        {
            std::lock_guard<std::mutex> guard(g_liveMutex);
            g_live.insert(m_path);
        }
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            std::lock_guard<std::mutex> guard(g_liveMutex);
            g_live.erase(m_path);
            return false;
        }
        ::flock(m_fd, LOCK_EX | LOCK_NB);
        struct stat st;
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(m_fd, st.st_mode & 07777);
        return WriteFully(m_fd, bytes);
    }

    // Takes the name of `target`, over a file there only when `replace`.
    bool Place(const std::string& target, bool replace) {
        if (replace) {
            m_placed = ::rename(m_path.c_str(), target.c_str()) == 0;
        } else if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(),
                               RENAME_NOREPLACE) == 0) {
            m_placed = true;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without that rename: a second name that must be
            // free, then the first goes.
            if (::link(m_path.c_str(), target.c_str()) != 0)
                return false;
            ::unlink(m_path.c_str());
            m_placed = true;
        }
        if (m_placed) {
            SyncFolderOf(target);
            RemoveStaleTemporaries(target);
        }
        return m_placed;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_placed = false;
};

// The whole of what `fd` holds from its start, up to `maxBytes`.
ReadResult ReadOpen(int fd, std::size_t maxBytes, std::string& bytes, std::uint32_t& error) {
    auto fail = [&](int code) {
        error = static_cast<std::uint32_t>(code);
        bytes.clear();
        return ReadResult::Failed;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    // A pipe or a device could keep a reader waiting for ever.
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return fail(EFBIG);
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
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
        at += n;
    }
    return ReadResult::Ok;
}

// The whole of the file at POSIX path `p`, unless it is larger than `maxBytes`.
ReadResult ReadFile(const std::string& p, std::size_t maxBytes, std::string& bytes,
                    std::uint32_t& error) {
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = static_cast<std::uint32_t>(errno);
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::NotFound : ReadResult::Failed;
    }
    ReadResult result = ReadOpen(fd, maxBytes, bytes, error);
    ::close(fd);
    return result;
}

} // namespace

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
    return ReadAllUpTo(path, std::string().max_size(), bytes, error);
}

ReadResult PosixFileSystem::ReadAllUpTo(std::u16string_view path, std::size_t maxBytes,
                                        std::string& bytes, std::uint32_t& error) {
    bytes.clear();
    error = 0;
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
    std::string p = Usable(path), target;
    if (p.empty() || WritesRefused() || !WriteTarget(p, target))
        return false;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0)
        return false;
    // As on Windows, the bytes go to a temporary that takes the name only if
    // it is still free, so a reader never meets the file half written.
    Temporary temp;
    return temp.Write(target, bytes) && temp.Place(target, false);
}

bool PosixFileSystem::ReplaceContent(std::u16string_view path, std::string_view bytes) {
    std::string p = Usable(path), target;
    if (p.empty() || WritesRefused() || !WriteTarget(p, target))
        return false;
    Temporary temp;
    return temp.Write(target, bytes) && temp.Place(target, true);
}

ReplaceOutcome PosixFileSystem::ReplaceChecked(std::u16string_view path, std::string_view expected,
                                               std::string_view bytes, bool force,
                                               std::string& replaced) {
    replaced.clear();
    std::string p = Usable(path), target;
    if (p.empty() || WritesRefused() || !WriteTarget(p, target))
        return ReplaceOutcome::Failed;
    Temporary temp;
    if (!temp.Write(target, bytes))
        return ReplaceOutcome::Failed;
    // Holding the file open keeps the very file that the rename replaces, so
    // a write into it after the look is not lost unseen; and unlike a second
    // name, a descriptor leaves nothing behind when the writer is killed.
    int held = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!force) {
        std::string now;
        std::uint32_t error = 0;
        ReadResult read = ReadFile(target, std::string().max_size(), now, error);
        if (read != ReadResult::Ok || now != expected) {
            if (held >= 0)
                ::close(held);
            return read == ReadResult::Failed ? ReplaceOutcome::Failed : ReplaceOutcome::Changed;
        }
    }
    if (!temp.Place(target, true)) {
        if (held >= 0)
            ::close(held);
        return ReplaceOutcome::Failed;
    }
    if (held >= 0) {
        std::string was;
        std::uint32_t error = 0;
        if (ReadOpen(held, std::string().max_size(), was, error) == ReadResult::Ok &&
            was != expected)
            replaced = std::move(was);
        ::close(held);
    }
    return ReplaceOutcome::Done;
}

bool PosixFileSystem::MoveEntry(std::u16string_view from, std::u16string_view to) {
    std::string a = Usable(from), b = Usable(to);
    if (a.empty() || b.empty() || WritesRefused())
        return false;
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0;
}

bool PosixFileSystem::RemoveFolder(std::u16string_view path) {
    std::string p = Usable(path);
    struct stat st;
    if (p.empty() || WritesRefused() || ::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Every entry is looked at before any goes: a folder inside keeps them all.
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(p, error)) {
        if (entry.is_directory(error) && !entry.is_symlink(error))
            return false;
        files.push_back(entry.path().string());
    }
    if (error)
        return false;
    for (const std::string& file : files)
        ::unlink(file.c_str());
    return ::rmdir(p.c_str()) == 0;
}

bool PosixFileSystem::RemoveFile(std::u16string_view path) {
    std::string p = Usable(path), target;
    struct stat st;
    if (p.empty() || WritesRefused() || !WriteTarget(p, target) ||
        ::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(target.c_str()) == 0;
}

namespace {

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
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Holders keep it for milliseconds; a short poll keeps the wait bounded
    // without a thread or a signal.
    constexpr long kPollNs = 2'000'000;
    std::uint64_t waitedNs = 0;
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
