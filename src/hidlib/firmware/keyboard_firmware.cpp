/*
 * Turns a written report into the firmware's reply or slot change. The first two bytes pick the
 * query or command, and only the slot command changes state.
 */
#include "hidlib/firmware/keyboard_firmware.h"

#include "device/reports.h"

namespace orv::hid {

namespace {

constexpr std::uint8_t kSlots = 6;

} // namespace

KeyboardFirmware::Taken KeyboardFirmware::Take(const std::uint8_t* report, std::size_t length) {
    Taken taken;
    // A null report, or one shorter than two bytes, gives an empty Taken with no slot change.
    if (report == nullptr || length < 2)
        return taken;
    if (report[0] == kGroupSettings && report[1] == kCmdFirmwareQuery) {
        if (answersQueries)
            taken.reply = {kGroupSettings, kCmdFirmwareQuery, versionA, versionB};
    } else if (report[0] == kGroupSettings && report[1] == kCmdSlotQuery) {
        // A stored slot 0 is reported as 6 while slotZeroAsSix is set; every other slot is
        // reported as it is.
        if (answersQueries && answersSlotQuery)
            taken.reply = {kGroupSettings, kCmdSlotQuery,
                           static_cast<std::uint8_t>(slot == 0 && slotZeroAsSix ? 6 : slot)};
    } else if (length >= 3 && report[0] == kGroupSlot && report[1] == kCmdSelectSlot &&
               report[2] < kSlots) {
        slot = report[2];
        taken.slotTaken = true;
    }
    return taken;
}

} // namespace orv::hid
