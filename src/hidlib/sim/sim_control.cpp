/*
 * Splits one control command into words, checks the verb and the count and range of its arguments,
 * and calls the matching keyboard operation. Anything that fits no form returns -1.
 */
#include "hidlib/sim/sim_control.h"

#include "hidlib/sim/command_words.h"
#include "hidlib/sim/sim_keyboard.h"

namespace orv::sim {

namespace {

constexpr long kSlotCount = 6;

} // namespace

long RunSimCommand(SimKeyboard& keyboard, const std::string& command) {
    const std::vector<std::string> w = CommandWords(command);
    if (w.empty())
        return -1;
    const std::string& verb = w[0];
    long a = 0, b = 0;
    if (verb == "plug" && w.size() == 1) {
        keyboard.Plug();
        return 0;
    }
    if (verb == "unplug" && w.size() == 1) {
        keyboard.Unplug();
        return 0;
    }
    // The usage may be decimal or 0x-prefixed, up to 0xFFFF. Each byte after it must be exactly
    // two hex digits: 7f gives 0x7F, while 7 or 0x7 makes the whole command fail.
    if (verb == "report" && w.size() >= 3 && CommandNumber(w[1], 0xFFFF, a)) {
        std::vector<std::uint8_t> report;
        for (std::size_t i = 2; i < w.size(); ++i) {
            if (w[i].size() != 2 || !CommandNumber("0x" + w[i], 0xFF, b))
                return -1;
            report.push_back(static_cast<std::uint8_t>(b));
        }
        return keyboard.SendInputReport(static_cast<std::uint16_t>(a), report) ? 1 : 0;
    }
    if (verb == "version" && w.size() == 3 && CommandNumber(w[1], 0xFF, a) &&
        CommandNumber(w[2], 0xFF, b)) {
        keyboard.SetVersion(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
        return 0;
    }
    // Only slots 0 to 5 are accepted, so slot 6 returns -1.
    if (verb == "slot" && w.size() == 2 && CommandNumber(w[1], kSlotCount - 1, a)) {
        keyboard.SetSlot(static_cast<std::uint8_t>(a));
        return 0;
    }
    if (verb == "sixforzero" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        keyboard.SetSlotZeroAsSix(w[1] == "on");
        return 0;
    }
    if (verb == "fail" && (w.size() == 1 || (w.size() == 2 && CommandNumber(w[1], 1000000, a)))) {
        // A bare fail means one failure; a given count may go up to 1000000.
        keyboard.FailNextTransfers(w.size() == 1 ? 1 : static_cast<int>(a));
        return 0;
    }
    if (verb == "get" && w.size() == 2) {
        if (w[1] == "slot")
            return keyboard.Slot();
        if (w[1] == "plugged")
            return keyboard.Plugged() ? 1 : 0;
        if (w[1] == "opened")
            return keyboard.Opened() ? 1 : 0;
        if (w[1] == "version") {
            std::uint8_t va, vb;
            keyboard.Version(va, vb);
            // Both bytes are packed into one value, so version 1 0 reads back as 256.
            return va * 256 + vb;
        }
    }
    // Also reached by get with an unknown name, and by a known verb with the wrong number of
    // words.
    return -1;
}

} // namespace orv::sim
