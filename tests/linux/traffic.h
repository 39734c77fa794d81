// The keyboard's traffic as a list of reports, from the simulated keyboard's
// log or from what passed on an emulated node, and the first place where two
// such lists disagree: a report's bytes, or the pause before it.
#pragma once

#include "emulated_keyboard.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace orv::linux_test {

struct TrafficReport {
    std::string kind; // "write": to the keyboard; "read": its answer to a query
    std::string hex;  // without the zeros that pad it
    double ms = 0;
};
using Traffic = std::vector<TrafficReport>;

inline std::string Trimmed(std::string hex) {
    while (hex.size() >= 3 && hex.compare(hex.size() - 3, 3, " 00") == 0)
        hex.resize(hex.size() - 3);
    return hex;
}

// The writes and reads of the simulated keyboard's log, from line `from` on.
inline Traffic SimTraffic(const std::string& log, int from) {
    Traffic traffic;
    std::ifstream in(log);
    int number = 0;
    for (std::string line; std::getline(in, line); ++number) {
        if (number < from)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t space = line.find(' ');
        const std::size_t colon = line.find(" : ");
        if (space == std::string::npos || colon == std::string::npos)
            continue;
        const std::string kind = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
        if ((kind != "write" && kind != "read") || line.find(" result=1 ") == std::string::npos)
            continue;
        traffic.push_back(
            {kind, Trimmed(line.substr(colon + 3)), std::stod(line.substr(0, space))});
    }
    return traffic;
}

// What the service wrote to a node (write() and SET_FEATURE) and the answers
// it took (GET_FEATURE), from `fromMs` on.
inline Traffic NodeTraffic(const std::vector<NodeEvent>& events, double fromMs) {
    Traffic traffic;
    for (const NodeEvent& event : events) {
        if (event.ms < fromMs || event.failed)
            continue;
        if (event.kind == NodeEvent::Write || event.kind == NodeEvent::SetFeature)
            traffic.push_back({"write", Trimmed(Hex(event.bytes)), event.ms});
        else if (event.kind == NodeEvent::GetFeature)
            traffic.push_back({"read", Trimmed(Hex(event.bytes)), event.ms});
    }
    return traffic;
}

// How far a pause may stray from the one expected, a loaded machine's
// scheduling: the service's own pauses are tens of milliseconds to seconds.
constexpr double kPauseSlackMs = 120;

// Empty when `actual` holds the reports of `expected` in order, each after a
// pause within kPauseSlackMs of the expected one (the first's is not
// compared); else the first that differs and its time since the first report.
inline std::string Differs(const Traffic& expected, const Traffic& actual) {
    char text[512];
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double at = expected[i].ms - expected[0].ms;
        if (i >= actual.size()) {
            std::snprintf(text, sizeof text, "report %zu (+%.0f ms) missing: %s %s", i + 1, at,
                          expected[i].kind.c_str(), expected[i].hex.substr(0, 60).c_str());
            return text;
        }
        if (expected[i].kind != actual[i].kind || expected[i].hex != actual[i].hex) {
            std::snprintf(text, sizeof text, "report %zu (+%.0f ms): expected %s %s, got %s %s",
                          i + 1, at, expected[i].kind.c_str(),
                          expected[i].hex.substr(0, 60).c_str(), actual[i].kind.c_str(),
                          actual[i].hex.substr(0, 60).c_str());
            return text;
        }
        if (i == 0)
            continue;
        const double pause = expected[i].ms - expected[i - 1].ms;
        const double got = actual[i].ms - actual[i - 1].ms;
        if (std::fabs(got - pause) > kPauseSlackMs) {
            std::snprintf(text, sizeof text,
                          "report %zu (+%.0f ms) %s %s: after a pause of %.0f ms, expected %.0f ms",
                          i + 1, at, actual[i].kind.c_str(), actual[i].hex.substr(0, 40).c_str(),
                          got, pause);
            return text;
        }
    }
    if (actual.size() > expected.size()) {
        std::snprintf(text, sizeof text, "report %zu (+%.0f ms) not expected: %s %s",
                      expected.size() + 1, actual[expected.size()].ms - actual[0].ms,
                      actual[expected.size()].kind.c_str(),
                      actual[expected.size()].hex.substr(0, 60).c_str());
        return text;
    }
    return "";
}

} // namespace orv::linux_test
