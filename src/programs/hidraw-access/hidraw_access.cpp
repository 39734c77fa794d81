// Run by the keyboard's udev rule for each of its hidraw nodes, as root,
// before the node is given to anyone: it reads the node's report descriptor
// and tells udev whether every top-level collection in it is vendor-defined.
// Only such a node is opened to the user at the seat; a node that also
// carries key reports stays closed, since every program of that user could
// otherwise read what is typed.
//
//   orvane-hidraw-access DESCRIPTOR
//
// DESCRIPTOR is the node's report descriptor as sysfs shows it
// (<hidraw device>/device/report_descriptor). On success it prints, for
// IMPORT{program}:
//   ORVANE_VENDOR_ONLY=1|0  every collection is vendor-defined
//   ORVANE_HAS_VENDOR=1|0   at least one is (what an owner's opt-in rule for
//                           a mixed node asks)
// A descriptor that cannot be read, is larger than any the kernel gives or
// is malformed ends it with 1, a line on standard error and nothing on
// standard output, which leaves the node closed.
#include "hidlib/stacks/hidraw/hid_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The kernel's own limit (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kMaxDescriptor = 4096;

int Fail(const char* path, const std::string& why) {
    std::fprintf(stderr, "orvane-hidraw-access: %s: %s\n", path, why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("Usage: orvane-hidraw-access DESCRIPTOR\n"
                   "Prints ORVANE_VENDOR_ONLY and ORVANE_HAS_VENDOR for a hidraw node's report\n"
                   "descriptor; run by the udev rule of the Orvane keyboard.\n",
                   stderr);
        return 2;
    }
    const char* path = argv[1];
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Fail(path, std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return Fail(path, "not a regular file");
    }
    // One byte more than the limit tells a descriptor too large from one
    // that fills it.
    std::vector<std::uint8_t> bytes(kMaxDescriptor + 1);
    std::size_t size = 0;
    while (size < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return Fail(path, std::strerror(error));
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    close(fd);
    if (size > kMaxDescriptor)
        return Fail(path, "larger than 4096 bytes");
    std::string error;
    const auto parsed = orv::linux_::ParseHidDescriptor(bytes.data(), size, &error);
    if (!parsed)
        return Fail(path, "malformed report descriptor: " + error);
    const bool vendor =
        std::any_of(parsed->collections.begin(), parsed->collections.end(),
                    [](const auto& c) { return orv::linux_::IsVendorUsagePage(c.usagePage); });
    std::printf("ORVANE_VENDOR_ONLY=%d\nORVANE_HAS_VENDOR=%d\n",
                orv::linux_::IsVendorOnly(*parsed) ? 1 : 0, vendor ? 1 : 0);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
