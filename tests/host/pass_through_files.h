// A file system that hands every call to another one. Tests derive from it to
// step in on the one call they are about.
#pragma once

#include "platform/files.h"

namespace orv::testing {

// Forwards each IFileSystem call, arguments and result unchanged, to the wrapped file system. A
// subclass overrides the one call it tests and reaches the real one through m_inner.
class PassThroughFiles : public IFileSystem {
public:
    // Only a reference is kept, so the wrapped file system must outlive this object.
    explicit PassThroughFiles(IFileSystem& inner) : m_inner(inner) {}

    bool Exists(std::u16string_view p) override { return m_inner.Exists(p); }
    bool IsDirectory(std::u16string_view p) override { return m_inner.IsDirectory(p); }
    bool MakeDirectory(std::u16string_view p) override { return m_inner.MakeDirectory(p); }
    bool TouchFile(std::u16string_view p) override { return m_inner.TouchFile(p); }
    ReadResult ReadAll(std::u16string_view p, std::string& b) override {
        return m_inner.ReadAll(p, b);
    }
    bool CreateNew(std::u16string_view p, std::string_view b) override {
        return m_inner.CreateNew(p, b);
    }
    bool ReplaceContent(std::u16string_view p, std::string_view b) override {
        return m_inner.ReplaceContent(p, b);
    }
    ReplaceOutcome ReplaceChecked(std::u16string_view p, std::string_view expected,
                                  std::string_view b, bool force, std::string& replaced) override {
        return m_inner.ReplaceChecked(p, expected, b, force, replaced);
    }
    bool MoveEntry(std::u16string_view a, std::u16string_view b) override {
        return m_inner.MoveEntry(a, b);
    }
    bool RemoveFolder(std::u16string_view p) override { return m_inner.RemoveFolder(p); }
    bool RemoveFile(std::u16string_view p) override { return m_inner.RemoveFile(p); }
    ReadResult ReadAllUpTo(std::u16string_view p, std::size_t maxBytes, std::string& b,
                           std::uint32_t& error) override {
        return m_inner.ReadAllUpTo(p, maxBytes, b, error);
    }
    // The lock object comes straight from the wrapped file system, and its ownership passes to the
    // caller.
    std::unique_ptr<IFolderLock> LockFolder(std::u16string_view p, std::uint32_t waitMs) override {
        return m_inner.LockFolder(p, waitMs);
    }

protected:
    // Protected so that an override can call the wrapped file system directly, for example to set
    // up files before forwarding.
    IFileSystem& m_inner;
};

} // namespace orv::testing
