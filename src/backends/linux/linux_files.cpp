#include "backends/linux/linux_files.h"

#include "backends/common/posix_files.h"
#include "backends/linux/linux_backends.h"

namespace orv::linux_ {

namespace {

class LinuxFileSystem final : public posix::PosixFileSystem {
    std::string MapPath(std::u16string_view path) const override { return PosixPath(path); }
};

} // namespace

std::string PosixPath(std::u16string_view path) {
    if (path.empty() || (path[0] != u'/' && path[0] != u'\\') || posix::RefusedName(path))
        return {};
    // The names the core appends with '\' are the Windows-format data
    // folder's (another program of the suite may have named a profile file
    // in another case); a path the user names, with '/', is taken as it is.
    std::string out;
    posix::AppendMatchedNames(out, path, posix::NameMatch::AfterBackslash);
    return out;
}

IFileSystem& LinuxFiles() {
    static LinuxFileSystem files;
    return files;
}

} // namespace orv::linux_
