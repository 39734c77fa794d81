// The POSIX backend of orvctl's own file looks: plain system calls on the
// POSIX path the file services would take for a core path.
#include "native_files.h"

#include "base/wstr.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orv::ctl {

namespace {

// What the file services refuse in a name, as Windows does.
bool RefusedCharacter(char16_t c) {
    // Matches characters below 0x20 and the six listed. Map turns any path holding one into an
    // empty string, and every method takes that as a name the system refuses.
    return c < 0x20 || std::u16string_view(u"\"?*|<>").find(c) != std::u16string_view::npos;
}

// Bytes kept free in a file name for what a save appends to it for its
// temporary (".prev", ".tmp"; the file services shorten longer ones).
constexpr std::size_t kTempNameRoom = 8;

// Read right after the failing call, before another call can change errno.
std::uint32_t Errno() {
    return static_cast<std::uint32_t>(errno);
}

// The checks run in order. Whatever is none of the five types, such as a character or block
// device, counts as Device.
EntryKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    if (S_ISFIFO(mode))
        return EntryKind::Pipe;
    if (S_ISSOCK(mode))
        return EntryKind::Socket;
    return EntryKind::Device;
}

// Gives an empty string when realpath fails, leaving errno for the caller. Every part of the path,
// final name included, must exist.
std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Loops because write may take only part of the buffer. EINTR retries the same range; any other
// error returns false with errno set.
bool WriteFully(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class PosixNativeFiles final : public INativeFiles {
public:
    PosixNativeFiles(std::function<std::string(std::u16string_view)> map, bool showCorePaths)
        : m_map(std::move(map)), m_showCore(showCorePaths) {}

    // With showCorePaths the core path itself is shown. Otherwise the mapped POSIX path is shown,
    // or the core path when the map gives nothing.
    std::u16string Shown(std::u16string_view path) override {
        std::string p = m_showCore ? std::string() : m_map(path);
        return p.empty() ? std::u16string(path) : FromUtf8(p);
    }

    // A path the map cannot name is BadName with error 0. ENOTDIR counts as Missing like ENOENT,
    // since a file in place of a folder along the path means the entry cannot be there.
    EntryKind Kind(std::u16string_view path, bool followLink, std::uint32_t& error) override {
        error = 0;
        std::string p = Map(path);
        if (p.empty())
            return EntryKind::BadName;
        struct stat st;
        if ((followLink ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) {
            error = Errno();
            return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Unreadable;
        }
        return KindOf(st.st_mode);
    }

    bool RealPath(std::u16string_view path, std::u16string& real, std::uint32_t& error) override {
        error = 0;
        std::string p = Map(path);
        if (p.empty()) {
            error = EINVAL;
            return false;
        }
        std::string out = Resolved(p);
        // Only ENOENT for a real final name falls back to resolving its folder. For example,
        // "/home/u/out.json" with no out.json resolves "/home/u" and appends "out.json". A missing
        // folder fails with the second realpath's errno.
        if (out.empty()) {
            // A file yet to be written: its folder resolved, its name as given.
            error = Errno();
            const std::size_t slash = p.rfind('/');
            const std::string name = p.substr(slash + 1);
            if (error != ENOENT || name.empty() || name == "." || name == "..")
                return false;
            // A file directly under the root has its slash at 0, so its folder is "/" rather than
            // an empty string.
            out = Resolved(slash == 0 ? "/" : p.substr(0, slash));
            if (out.empty()) {
                error = Errno();
                return false;
            }
            // A separator is added unless the resolved folder already ends in one, as "/" does.
            out += (out.back() == '/' ? "" : "/") + name;
            error = 0;
        }
        real = FromUtf8(out);
        return true;
    }

    ReadResult ReadRegular(std::u16string_view path, std::size_t maxBytes, std::string& bytes,
                           std::uint32_t& error) override {
        bytes.clear();
        error = 0;
        std::string p = Map(path);
        if (p.empty()) {
            error = EINVAL;
            return ReadResult::Failed;
        }
        // Never waits: a pipe that took the name after the look opens at
        // once and is refused below.
        int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = Errno();
            return errno == ENOENT || errno == ENOTDIR ? ReadResult::NotFound : ReadResult::Failed;
        }
        // Every failure after open closes the descriptor and leaves bytes empty.
        auto fail = [&](std::uint32_t code) {
            error = code;
            bytes.clear();
            ::close(fd);
            return ReadResult::Failed;
        };
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return fail(Errno());
        if (!S_ISREG(st.st_mode))
            return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // The size from fstat refuses a large file before any read. The check inside the loop
        // still stops a file that grows while it is being read.
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
            return fail(EFBIG);
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(Errno());
            if (n == 0)
                break;
            if (bytes.size() + static_cast<std::size_t>(n) > maxBytes)
                return fail(EFBIG);
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return ReadResult::Ok;
    }

    std::uint32_t WriteWhole(std::u16string_view path, std::string_view bytes,
                             bool replace) override {
        std::string p = Map(path);
        if (p.empty())
            return EINVAL;
        struct stat st;
        // A final symbolic link is resolved, so its target is written and the link itself stays.
        // The temporary then goes in the target's folder.
        if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            p = Resolved(p);
            if (p.empty())
                return Errno();
        }
        const std::string folder = p.substr(0, p.rfind('/'));
        // A name of our own that no other file has: O_EXCL never opens one
        // that exists, and only that file is ever removed.
        std::string temp;
        int fd = -1;
        // Temporary names are built from the pid and attempt number, such as ".orvctl-4242-0.tmp".
        // EEXIST moves on to the next number and any other error ends the write. After 100 taken
        // names the write fails with EEXIST.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temp = folder + "/.orvctl-" + std::to_string(::getpid()) + "-" +
                   std::to_string(attempt) + ".tmp";
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                return Errno();
        }
        if (fd < 0)
            return EEXIST;
        std::uint32_t code = 0;
        // The data is synced before any rename, so the final name never points at contents not yet
        // on disk.
        if (!WriteFully(fd, bytes) || ::fsync(fd) != 0)
            code = Errno();
        if (::close(fd) != 0 && code == 0)
            code = Errno();
        // With replace, rename puts the temporary over any existing entry in one step.
        if (code == 0 && replace && ::rename(temp.c_str(), p.c_str()) != 0)
            code = Errno();
        if (code == 0 && !replace) {
            // The name is taken only while still free, on any file system
            // that has hard links.
            if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, p.c_str(), RENAME_NOREPLACE) != 0) {
                // EINVAL or ENOSYS means RENAME_NOREPLACE is not supported there. link then takes
                // the name only if it is free, and the temporary's own name is removed by the
                // unlink below.
                if (errno != EINVAL && errno != ENOSYS)
                    code = Errno();
                else if (::link(temp.c_str(), p.c_str()) != 0)
                    code = Errno();
            }
        }
        ::unlink(temp.c_str()); // gone already once renamed
        // After success the folder is synced so that the new entry itself is on disk. If the
        // folder cannot be opened, that is ignored.
        if (code == 0) {
            int dir = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
        return code;
    }

    // Counts the name's UTF-8 bytes against the folder's _PC_NAME_MAX, or NAME_MAX when that is
    // unknown or the folder cannot be mapped. With a limit of 255, a 247-byte name passes and a
    // 248-byte one fails, since 8 bytes are kept for the temporary.
    std::string NameFault(std::u16string_view folder, std::u16string_view name) override {
        std::string p = Map(folder);
        long most = p.empty() ? -1 : ::pathconf(p.c_str(), _PC_NAME_MAX);
        if (most <= 0)
            most = NAME_MAX;
        const std::size_t bytes = ToUtf8(name).size();
        const std::size_t limit = static_cast<std::size_t>(most);
        if (bytes + kTempNameRoom <= limit)
            return {};
        return "the name is too long for the file system: its file name takes " +
               std::to_string(bytes) + " bytes, and file names there take at most " +
               std::to_string(limit) + " (less " + std::to_string(kTempNameRoom) +
               " kept for the temporary name a save writes)";
    }

    // Checks refused characters first, then whether the map can name the path at all, then a
    // trailing slash or backslash. It does not check that the program exists.
    std::string LaunchFault(std::u16string_view path) override {
        for (char16_t c : path) {
            if (RefusedCharacter(c))
                return "the program path holds \" ? * | < > or a control character; the service "
                       "never starts such a path";
        }
        if (path.empty() || Map(path).empty())
            return "the program path " + ToUtf8(path) +
                   " is not absolute; the service starts only an absolute path (a program or a "
                   ".desktop entry)";
        if (path.back() == u'/' || path.back() == u'\\')
            return "the program path " + ToUtf8(path) + " names a folder, not a program";
        return {};
    }

    // access tests write permission with the real user's ids and also reports EROFS for a
    // read-only file system. A file system with no blocks free for unprivileged use then gives
    // ENOSPC.
    std::uint32_t WriteRefusal(std::u16string_view folder) override {
        std::string p = Map(folder);
        if (p.empty())
            return EINVAL;
        if (::access(p.c_str(), W_OK) != 0)
            return Errno();
        struct statvfs fs;
        if (::statvfs(p.c_str(), &fs) == 0 && fs.f_bavail == 0)
            return ENOSPC;
        return 0;
    }

private:
    // Every look goes through here. A refused character yields an empty path, which each caller
    // turns into BadName or EINVAL before any system call.
    std::string Map(std::u16string_view path) const {
        for (char16_t c : path) {
            if (RefusedCharacter(c))
                return {};
        }
        return m_map(path);
    }

    std::function<std::string(std::u16string_view)> m_map;
    bool m_showCore;
};

} // namespace

std::unique_ptr<INativeFiles>
MakePosixNativeFiles(std::function<std::string(std::u16string_view)> map, bool showCorePaths) {
    return std::make_unique<PosixNativeFiles>(std::move(map), showCorePaths);
}

} // namespace orv::ctl
