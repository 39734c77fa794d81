/*
 * Answers process enumeration and installer lookups from tables the tests fill. ForEachProcess
 * counts snapshots taken and released so a test can see that they balance; failSnapshot makes it
 * fail before taking one. Installer lookups match shortcut, product and component strings exactly
 * as stored.
 */
#include "backends/host/host_processes.h"

namespace orv::host {

bool HostProcesses::ForEachProcess(const std::function<bool(const ProcessEntry&)>& visit) {
    if (failSnapshot)
        return false;
    ++snapshotsTaken;
    // The result only says the list was non-empty; it is true even when the visitor stops at the
    // first entry.
    bool any = !processes.empty();
    for (const ProcessEntry& entry : processes) {
        if (!visit(entry))
            break;
    }
    // Reached also after the visitor stops the walk, so taken and released stay equal.
    ++snapshotsReleased;
    return any;
}

std::uint32_t HostInstaller::GetShortcutTarget(std::u16string_view shortcut,
                                               std::u16string& product, std::u16string& feature,
                                               std::u16string& component) {
    auto it = shortcuts.find(std::u16string(shortcut));
    // An unknown shortcut leaves the three outputs untouched.
    if (it == shortcuts.end())
        return kFunctionFailed;
    product = it->second.product;
    feature = it->second.feature;
    component = it->second.component;
    // The stored result is returned as is, so a test can make a known shortcut fail while its
    // outputs are still filled.
    return it->second.result;
}

std::int32_t HostInstaller::GetComponentPath(std::u16string_view product,
                                             std::u16string_view component, std::u16string& path) {
    // Keyed by the (product, component) pair.
    auto it = componentPaths.find({std::u16string(product), std::u16string(component)});
    if (it == componentPaths.end()) {
        // The path is cleared for an unknown pair rather than left as the caller passed it.
        path.clear();
        return -1; // unknown
    }
    path = it->second;
    return 3; // installed locally
}

} // namespace orv::host
