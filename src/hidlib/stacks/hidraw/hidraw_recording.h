// A recording of what passes between the service and the keyboard's hidraw
// nodes, in a text form the tests replay (docs/linux-hid.md, "Recordings"):
// comment lines ("# ..."), each opened node's devices in umockdev's text
// form behind "D ", and one line per report with its time:
//
//     # orvane-hid recording 1
//     D P: /devices/pci0000:00/.../hidraw/hidraw3
//     D N: hidraw3
//     3012.4 /dev/hidraw3 write 07 80 00 00 00 00 00 00
//     3033.0 /dev/hidraw3 get-feature 07 80 01 00 ...
//
// Times are milliseconds since the recording began; kinds are "write",
// "set-feature", "get-feature" (the keyboard's answer) and "input".
#pragma once

#include "hidlib/stacks/hidraw/hidraw_stack.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace orv::linux_ {

class HidrawRecorder final : public HidrawTap {
public:
    // Writes to `file` (owned, closed by the destructor); `about` goes into
    // the header as it is, one comment line.
    HidrawRecorder(std::FILE* file, const std::string& about);
    ~HidrawRecorder() override;
    HidrawRecorder(const HidrawRecorder&) = delete;
    HidrawRecorder& operator=(const HidrawRecorder&) = delete;

    void Describe(const std::string& devnode, const std::string& text) override;
    void Report(const std::string& devnode, const char* kind, const std::uint8_t* bytes,
                std::size_t length) override;

private:
    std::mutex m_lock;
    std::FILE* m_file;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace orv::linux_
