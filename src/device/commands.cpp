// The keyboard's command set: every command is one or more short reports to
// one of the keyboard's collections, with fixed pauses that give the keyboard
// time to act. Nothing is retried. The bytes, collections and pauses are
// named in device/reports.h.
#include "device/usb_driver.h"

#include "platform/platform.h"

#include <cstring>

namespace orv {

namespace {

// The key matrix goes out as 23 chunks of six data bytes, 138 bytes in all; this keeps the chunk
// count and the matrix size from drifting apart, since WriteChunked reads exactly chunks × 6 bytes
// from the data it is given.
static_assert(kKeyMatrixChunks * kChunkBytes == kMatrixSize);
// A macro is 242 bytes plus four zero bytes on the wire, so 41 chunks of six bytes cover the
// 246-byte buffer that WriteMacro builds.
static_assert(kMacroChunks * kChunkBytes == kMacroBlockSize + 4);

int Result(bool ok) {
    return ok ? kCommandDone : kCommandFailed;
}

// The color's low byte is red, the next green, the next blue, and the top byte is dropped. For
// example, 0x00FF8000 writes the bytes 00 80 FF.
void SetColor(std::uint8_t* bytes, std::uint32_t color) {
    bytes[0] = static_cast<std::uint8_t>(color & 0xFF);         // red
    bytes[1] = static_cast<std::uint8_t>((color >> 8) & 0xFF);  // green
    bytes[2] = static_cast<std::uint8_t>((color >> 16) & 0xFF); // blue
}

} // namespace

// Opens the keyboard only when it is not open yet; an open driver answers true without touching
// the device.
bool CUSBDriver::EnsureOpen() {
    return m_bOpened != 0 || OpenDevice();
}

// Once the service is stopping (the clock is interrupted) nothing more goes
// to the keyboard: the rest of a sequence would arrive without its pauses.
bool CUSBDriver::WriteReport(std::uint16_t deviceId, std::uint8_t* report, std::uint32_t length) {
    if (Clock().Interrupted())
        return false;
    return HidLibrary().Write(deviceId, report, length, 0) != 0;
}

bool CUSBDriver::ReadReport(std::uint16_t deviceId, std::uint8_t* report, std::uint32_t length) {
    if (Clock().Interrupted())
        return false;
    return HidLibrary().Read(deviceId, report, length, 0) != 0;
}

bool CUSBDriver::WriteCommand(std::uint8_t (&report)[kCommandReportSize]) {
    return WriteReport(GetDeviceIdByUsage(kUsageCommands), report, kCommandReportSize);
}

// The reply is read into the same eight-byte buffer the query was built in. It follows a 3000 ms
// wait before the write and the command delay after it.
int CUSBDriver::GetFirmwareVersion(std::uint8_t& a, std::uint8_t& b) {
    if (!EnsureOpen())
        return kCommandFailed;
    std::uint8_t report[kCommandReportSize] = {kGroupSettings, kCmdFirmwareQuery};
    const std::uint16_t id = GetDeviceIdByUsage(kUsageCommands);
    Clock().Sleep(kFirmwareQueryPause);
    const bool written = WriteReport(id, report, kCommandReportSize);
    Clock().Sleep(m_nCommandDelay);
    const bool read = ReadReport(id, report, kCommandReportSize);
    // The version bytes are copied even when the write or the read failed, so they count only when
    // the result is kCommandDone.
    a = report[2];
    b = report[3];
    Clock().Sleep(m_nCommandDelay);
    return Result(written && read);
}

int CUSBDriver::GetDeviceSlot(std::uint8_t& slot) {
    if (!EnsureOpen())
        return kCommandFailed;
    // The slot query is written and read as one 264-byte report, with 100 ms between the write and
    // the read.
    std::uint8_t report[kSlotQuerySize] = {kGroupSettings, kCmdSlotQuery};
    const std::uint16_t id = GetDeviceIdByUsage(kUsageCommands);
    const bool written = WriteReport(id, report, kSlotQuerySize);
    Clock().Sleep(kSlotQueryPause);
    const bool read = ReadReport(id, report, kSlotQuerySize);
    // The keyboard may name slot 0 as 6.
    slot = report[2] == 6 ? 0 : report[2];
    Clock().Sleep(m_nCommandDelay);
    return Result(written && read);
}

int CUSBDriver::SetPollingRate(std::uint32_t rate) {
    if (!EnsureOpen())
        return kCommandFailed;
    // The rate is sent as a single set bit; for example, rate 3 sends 0x08.
    std::uint8_t report[kCommandReportSize] = {kGroupSettings, kCmdPollingRate,
                                               static_cast<std::uint8_t>(1u << (rate % 32))};
    const bool written = WriteCommand(report);
    Clock().Sleep(m_nCommandDelay);
    return Result(written);
}

int CUSBDriver::SetKeyMode(std::uint32_t mode) {
    if (!EnsureOpen())
        return kCommandFailed;
    std::uint8_t report[kCommandReportSize] = {kGroupSettings, kCmdKeyMode,
                                               static_cast<std::uint8_t>(mode)};
    const bool written = WriteCommand(report);
    Clock().Sleep(m_nCommandDelay);
    return Result(written);
}

int CUSBDriver::SetDeviceSlot(std::uint32_t slot) {
    // Unlike the other commands, this one does not open the keyboard. It fails unless the keyboard
    // is already open.
    if (m_bOpened == 0)
        return kCommandFailed;
    std::uint8_t report[kCommandReportSize] = {kGroupSlot, kCmdSelectSlot,
                                               static_cast<std::uint8_t>(slot)};
    const bool written = WriteCommand(report);
    Clock().Sleep(m_nCommandDelay);
    return Result(written);
}

// The lighting commands report nothing. A failed open or write goes unseen by the caller, and a
// written effect is followed by a 200 ms pause.
void CUSBDriver::SetLightEffect(std::uint8_t slot, std::uint8_t effect) {
    if (!EnsureOpen())
        return;
    std::uint8_t report[kCommandReportSize] = {kGroupSlot, kCmdLightEffect, slot, effect};
    WriteCommand(report);
    Clock().Sleep(kLightingPause);
}

void CUSBDriver::SetLightColor(std::uint32_t color, std::uint8_t slot) {
    if (!EnsureOpen())
        return;
    // Byte 3 carries the fixed marker 04, and the color fills bytes 4 to 6.
    std::uint8_t report[kCommandReportSize] = {kGroupSlot, kCmdLightColor, slot, kLightColorMarker};
    SetColor(report + 4, color);
    WriteCommand(report);
    Clock().Sleep(kLightingPause);
}

int CUSBDriver::SetKeyColor(std::uint32_t color, std::uint8_t slot, std::uint8_t position) {
    if (!EnsureOpen())
        return kCommandFailed;
    // The matrix position takes byte 3 and the color bytes 4 to 6; each key is followed by a 20 ms
    // pause.
    std::uint8_t report[kCommandReportSize] = {kGroupSlot, kCmdKeyColor, slot, position};
    SetColor(report + 4, color);
    const bool written = WriteCommand(report);
    Clock().Sleep(kKeyColorPause);
    return Result(written);
}

int CUSBDriver::SendCommand0F() {
    if (!EnsureOpen())
        return kCommandFailed;
    std::uint8_t report[kCommandReportSize] = {kGroupSlot, kCmdPrepareUpload};
    const bool written = WriteCommand(report);
    Clock().Sleep(kLightingPause);
    return Result(written);
}

int CUSBDriver::WriteKeyMatrix(std::uint8_t slot, const std::uint8_t (&matrix)[kMatrixSize]) {
    const std::uint8_t header[kCommandReportSize] = {kGroupSlot, kCmdKeyMatrixHeader, slot};
    return WriteChunked(slot, header, kUsageKeyMatrix, kGroupKeyMatrixChunk, matrix,
                        kKeyMatrixChunks);
}

int CUSBDriver::WriteMacro(std::uint8_t slot, const std::uint8_t (&block)[kMacroBlockSize],
                           std::uint8_t position) {
    // The header carries the position plus one, so matrix position 0 is sent as 1, followed by the
    // marker byte 01.
    const std::uint8_t header[kCommandReportSize] = {kGroupSlot, kCmdMacroHeader, slot,
                                                     static_cast<std::uint8_t>(position + 1),
                                                     kMacroHeaderMarker};
    // On the wire the block is followed by four zero bytes.
    std::uint8_t data[kMacroChunks * kChunkBytes] = {};
    // The block is copied into a zeroed buffer, so the last chunk's final four bytes go out as
    // zeros.
    std::memcpy(data, block, kMacroBlockSize);
    return WriteChunked(slot, header, kUsageMacros, kGroupMacroChunk, data, kMacroChunks);
}

int CUSBDriver::WriteChunked(std::uint8_t slot, const std::uint8_t (&header)[kCommandReportSize],
                             std::uint16_t chunkUsage, std::uint8_t chunkGroup,
                             const std::uint8_t* data, int chunks) {
    if (!EnsureOpen())
        return kCommandFailed;
    // The key matrix and the macros of slot 0 are never written.
    if (slot == 0)
        return kCommandDone;

    std::uint8_t report[kCommandReportSize];
    std::memcpy(report, header, kCommandReportSize);
    // The header goes to the command collection, and the chunks then go to the collection named by
    // chunkUsage.
    const bool written = WriteCommand(report);
    Clock().Sleep(kChunkHeaderPause);

    const std::uint16_t chunkId = GetDeviceIdByUsage(chunkUsage);
    // Chunks are numbered from 1, and each chunk rewrites all eight bytes of the reused report.
    // Chunk i carries data bytes 6·(i−1) to 6·i−1; for example, key-matrix chunk 23 carries bytes
    // 132 to 137.
    for (int i = 1; i <= chunks; ++i) {
        report[0] = chunkGroup;
        report[1] = static_cast<std::uint8_t>(i);
        std::memcpy(report + 2, data + static_cast<std::size_t>(kChunkBytes) * (i - 1),
                    kChunkBytes);
        WriteReport(chunkId, report, kCommandReportSize);
        Clock().Sleep(kChunkPause);
    }
    // Only the header write decides the result; the chunk writes' outcomes are not looked at.
    return Result(written);
}

} // namespace orv
