/*
 * Writes the recording as text lines to the file it owns: the constructor puts out the header with
 * the UTC start time, Describe adds a node's description line by line behind "D ", and Report adds
 * one timed hex line per report. A mutex keeps lines from several threads whole, and each call
 * flushes, so a recording cut short keeps what came before.
 */
#include "hidlib/stacks/hidraw/hidraw_recording.h"

#include <ctime>

namespace orv::linux_ {

HidrawRecorder::HidrawRecorder(std::FILE* file, const std::string& about) : m_file(file) {
    // If gmtime_r fails the start time is left empty in the header.
    char when[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(m_file,
                 "# orvane-hid recording 1\n"
                 "# %s\n"
                 "# begun %s; times in ms since then (docs/linux-hid.md, \"Recordings\")\n",
                 about.c_str(), when);
    std::fflush(m_file);
}

HidrawRecorder::~HidrawRecorder() {
    std::fclose(m_file);
}

void HidrawRecorder::Describe(const std::string& devnode, const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::fprintf(m_file, "# %s opened\n", devnode.c_str());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::fprintf(m_file, "D %s\n", text.substr(start, end - start).c_str());
        // A trailing newline adds no empty line: "a\nb\n" gives "D a" and "D b".
        start = end + 1;
    }
    std::fflush(m_file);
}

void HidrawRecorder::Report(const std::string& devnode, const char* kind, const std::uint8_t* bytes,
                            std::size_t length) {
    // Measured before taking the lock, from the steady clock, so wall-clock changes do not shift
    // it.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
            .count();
    std::string hex;
    hex.reserve(length * 3);
    char byte[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
        hex += byte;
    }
    // Only the write is under the lock; the hex is built outside it.
    std::lock_guard<std::mutex> guard(m_lock);
    std::fprintf(m_file, "%.1f %s %s%s\n", ms, devnode.c_str(), kind, hex.c_str());
    std::fflush(m_file);
}

} // namespace orv::linux_
