// What orvctl asks of the system's own files beyond the file services: the
// files a user names on the command line (export's target, import's source)
// are the user's, not the data folder's, so they are looked at before
// anything opens them (a named pipe would hang a read for ever, a link is
// written through, never replaced), written without touching any other
// file, and named in orvctl's lines as this system names them. One backend
// per system: POSIX (Linux, and the host build below its folder of drives)
// and Windows.
#pragma once

#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orv::ctl {

enum class EntryKind {
    Missing,
    File,
    Folder,
    Link, // a symbolic link (a reparse point on Windows), when not followed
    Pipe,
    Device,
    Socket,
    BadName,    // a name this system's file services refuse
    Unreadable, // the look failed; the error says why
};

// "a named pipe" and so on, for a line that says what a path is.
const char* KindName(EntryKind kind);

class INativeFiles {
public:
    virtual ~INativeFiles() = default;

    // A core path as this system names it, for people: on Linux the POSIX
    // path of the entry as it exists on disk.
    virtual std::u16string Shown(std::u16string_view path) = 0;
    // What the path names, following a final link or not. `error` receives
    // the system's code when the look failed (also for Missing).
    virtual EntryKind Kind(std::u16string_view path, bool followLink, std::uint32_t& error) = 0;
    // The path with every link and "." or ".." resolved, in this system's
    // form; a final name that does not exist is kept as it is. False (and
    // `error`) when its folder cannot be resolved.
    virtual bool RealPath(std::u16string_view path, std::u16string& real, std::uint32_t& error) = 0;
    // The whole of a regular file of at most `maxBytes`; anything else (a
    // pipe, a device, a folder) fails at once without being read.
    virtual ReadResult ReadRegular(std::u16string_view path, std::size_t maxBytes,
                                   std::string& bytes, std::uint32_t& error) = 0;
    // Writes `bytes` as the file `path` in one step, through a temporary of
    // its own beside it that no other file can be; unless `replace`, an
    // entry of that name that appeared meanwhile is kept and the write
    // fails. A symbolic link stays: the file it links to is written. 0, or
    // the system's code of the step that failed.
    virtual std::uint32_t WriteWhole(std::u16string_view path, std::string_view bytes,
                                     bool replace) = 0;
    // Why `name` cannot be a file name in `folder` on its file system (too
    // long), with room kept for the temporary name a save writes beside it;
    // empty when it can.
    virtual std::string NameFault(std::u16string_view folder, std::u16string_view name) = 0;
    // Why the service's launcher would never start `path`; empty when it may.
    virtual std::string LaunchFault(std::u16string_view path) = 0;
    // After a write into `folder` failed through the file services (which
    // give no code for writes): the system's code of what stops writes
    // there (no permission, a read-only or full file system); 0 when none
    // is seen.
    virtual std::uint32_t WriteRefusal(std::u16string_view folder) = 0;
};

// The system's own backend. On POSIX, `map` gives the POSIX path of a core
// path (empty when it names nothing), as the file services take it; with
// `showCorePaths`, lines name the core path (the host build, whose paths
// stand for Windows ones).
std::unique_ptr<INativeFiles>
MakePosixNativeFiles(std::function<std::string(std::u16string_view)> map, bool showCorePaths);
std::unique_ptr<INativeFiles> MakeWin32NativeFiles();

} // namespace orv::ctl
