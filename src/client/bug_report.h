// What an owner pastes into a bug report about the keyboard on Linux: the
// versions, the session, every hidraw node of the keyboard's ids with its
// collections, whether this user may open it and whether the installed udev
// rule tagged it, the service's unit with its last log lines, and a check
// of the data folder. orvctl report and the configuration window's menu
// make the same report here.
//
// It is meant to be shared: it never holds a key report, a window title or
// what a file says beyond its name and the checks (a value whole, its
// checksum right); from the journal only the service's own lines and the
// service manager's are taken, which never carry either.
#pragma once

#include "client/service_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orv::programs {

struct ReportNode {
    std::string node;    // /dev/hidrawN
    std::string syspath; // its sysfs path
    struct Collection {
        std::uint16_t usagePage = 0;
        std::uint16_t usage = 0;
    };
    std::vector<Collection> collections;
    std::string descriptorProblem; // why no collections could be listed; empty when they are
    bool mayOpen = false;
    std::string openProblem; // why not, as the system says it
    // What the installed rule made of it: "tagged" (vendor collections only,
    // opened to the user at the seat), "closed" (the rule's helper left it
    // closed: it carries standard collections too) or "not applied" (the
    // helper never ran on it: no rule, or not yet triggered).
    std::string rule;
};

struct ReportValue {
    std::string key;
    std::string state; // "missing", "cut short", "not hex", "checksum wrong"
};

struct ReportFile {
    std::string name;       // config.ini, Profiles/<profile>.ini
    std::string linkTarget; // where a symbolic link points; empty otherwise
    int slot = -1;          // the slot whose profile it is; -1 for config.ini
    bool present = false;
    bool readable = false;
    std::string problem; // why it cannot be read, or is no whole file of its kind
    int values = 0;      // structure values looked at
    std::vector<ReportValue> faults;
};

struct BugReport {
    std::string serviceVersion; // empty when unknown (no service)
    std::string orvctlVersion;
    std::string configVersion; // empty when the configuration window is not installed
    std::string firmware;
    bool serviceRunning = false;
    bool plugged = false;
    std::string access; // the service's own word on access, when it has one
    std::string sessionType, desktop;
    std::string foregroundSource, foregroundHint;
    std::vector<ReportNode> nodes;
    std::string unitState; // "active (running), enabled" or why unknown
    std::vector<std::string> journal;
    std::string journalProblem;
    std::string dataFolder;
    std::vector<ReportFile> files;
};

// Gathers the report; `state` is the service's, or null when none runs.
// `program` is "orvctl" or "config": the program asking, whose version is
// its own; the other's is asked of its executable.
BugReport GatherBugReport(const ServiceView* state, const std::string& program,
                          const std::string& version);

std::string BugReportText(const BugReport& report);
std::string BugReportJson(const BugReport& report);

} // namespace orv::programs
