/*
 * Records saved edits as undo steps and puts them back or forward on disk. Record turns each edit
 * into a Step, keeping a file as its after bytes plus a Before difference. Push appends the step,
 * cuts any redo branch and trims the oldest steps to the step and byte bounds. Undo and Redo hand
 * the step at m_done to Apply. Apply checks every value, rename and file against the side it
 * should be on now, then writes them through PutValue and PutWholeFile.
 */
#include "editing/edit_history.h"

#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/profile_edit.h"
#include "storage/profile_file.h"

#include <algorithm>

namespace orv {

ReplaceOutcome ReplaceWholeFile(std::u16string_view path, std::string_view expected,
                                std::string_view wanted) {
    std::string replaced;
    const ReplaceOutcome outcome = Files().ReplaceChecked(path, expected, wanted, false, replaced);
    // Only a Done with bytes handed back in `replaced` goes on: those bytes are written back over
    // ours, and the result becomes Changed, or Failed when that write fails.
    if (outcome != ReplaceOutcome::Done || replaced.empty())
        return outcome;
    return Files().ReplaceContent(path, replaced) ? ReplaceOutcome::Changed
                                                  : ReplaceOutcome::Failed;
}

namespace {

// A key missing from the file reads as this, which no write produces.
constexpr std::u16string_view kMissing = u"\n";

std::optional<std::string> Bytes(std::u16string_view path) {
    std::string bytes;
    // Any read other than Ok gives nothing, whether the file is missing or unreadable, and callers
    // compare that against an expected nullopt.
    return Files().ReadAll(path, bytes) == ReadResult::Ok ? std::optional(std::move(bytes))
                                                          : std::nullopt;
}

// What the value is on one side of its edit: nothing when it was missing.
std::optional<std::u16string> ValueAt(const ValueChange& change, bool after) {
    if (after)
        return change.after;
    return change.added ? std::nullopt : std::optional(change.before);
}

bool ValueHolds(const ValueChange& change, bool after) {
    // A missing key reads as kMissing, so a value that should be absent holds only while the key
    // is gone.
    const std::u16string now =
        CIniFile(change.path).ReadString(change.section, change.key, kMissing);
    const std::optional<std::u16string> wanted = ValueAt(change, after);
    return wanted ? now == *wanted : now == kMissing;
}

bool PutValue(const ValueChange& change, bool after) {
    const CIniFile ini(change.path);
    const std::optional<std::u16string> wanted = ValueAt(change, after);
    const bool written = wanted
                             ? ini.WriteString(change.section, change.key, *wanted) != 0
                             : ini.RemoveKey(change.section, change.key, change.sectionAdded) != 0;
    // A write or removal counts only when reading the value back shows the wanted side.
    return written && ValueHolds(change, after);
}

std::optional<std::string> FileAt(const FileChange& change, bool after) {
    if (after)
        return change.after;
    return change.created ? std::nullopt : std::optional(change.before);
}

std::size_t ValueBytes(const ValueChange& change) {
    // This counts two bytes per UTF-16 unit of the five strings: path 10, section 5, key 3, before
    // 2 and after 2 units count 44.
    return 2 * (change.path.size() + change.section.size() + change.key.size() +
                change.before.size() + change.after.size());
}

// The profile file of a rename, on one side of it.
FileChange RenamedFile(const RenameChange& change, bool after) {
    return {ProfileFilePath(after ? change.after : change.before), change.fileBefore,
            change.fileAfter, change.fileCreated};
}

} // namespace

ReplaceOutcome PutWholeFile(std::u16string_view path, const std::optional<std::string>& expected,
                            const std::optional<std::string>& wanted) {
    if (!expected) {
        // When both sides are absent, the result is Done while the file is still missing and
        // Changed once something exists there.
        if (!wanted)
            return Bytes(path) ? ReplaceOutcome::Changed : ReplaceOutcome::Done;
        // A failed creation is reported as Changed rather than Failed.
        return Files().CreateNew(path, *wanted) ? ReplaceOutcome::Done : ReplaceOutcome::Changed;
    }
    if (wanted)
        return ReplaceWholeFile(path, *expected, *wanted);
    // The file is removed only when its whole current bytes match; otherwise nothing is removed.
    if (Bytes(path) != expected)
        return ReplaceOutcome::Changed;
    return Files().RemoveFile(path) ? ReplaceOutcome::Done : ReplaceOutcome::Failed;
}

std::optional<std::string> EditHistory::StepFile(const Step& step, std::size_t file, bool after) {
    const FileChange& change = step.files[file];
    // The after side, and a created file's missing before side, come straight from the FileChange;
    // only an existing file's before bytes are rebuilt.
    if (after || change.created)
        return FileAt(change, after);
    const Before& before = step.befores[file];
    // Before is rebuilt as after's first head bytes, then middle, then after's last tail bytes:
    // after "abXYcd" with head 2, middle "Q" and tail 2 gives "abQcd".
    std::string bytes = change.after.substr(0, before.head);
    bytes += before.middle;
    bytes.append(change.after, change.after.size() - before.tail, before.tail);
    return bytes;
}

void EditHistory::Push(Step step) {
    // Steps past m_done are the redo branch; a new step discards them and their bytes before it
    // goes on.
    for (std::size_t i = m_done; i < m_steps.size(); ++i)
        m_bytes -= m_steps[i].bytes;
    m_steps.resize(m_done);
    m_bytes += step.bytes;
    m_steps.push_back(std::move(step));
    m_done = m_steps.size();
    // The oldest steps go until the rest fits; the newest one always stays.
    std::size_t drop = 0;
    // With kMaxSteps at 500, pushing a 501st step drops exactly one, and m_done falls with it; a
    // lone step larger than kMaxBytes still stays.
    while (m_steps.size() - drop > 1 &&
           (m_steps.size() - drop > kMaxSteps || m_bytes > kMaxBytes)) {
        m_bytes -= m_steps[drop].bytes;
        ++drop;
    }
    if (drop > 0) {
        m_steps.erase(m_steps.begin(), m_steps.begin() + static_cast<std::ptrdiff_t>(drop));
        m_done -= drop;
    }
}

void EditHistory::Record(std::vector<FileChange> files) {
    Step step;
    for (FileChange& change : files) {
        Before before;
        // A created file has no before bytes, so its Before stays empty and StepFile never reads
        // it.
        if (!change.created) {
            const std::string& a = change.after;
            const std::string& b = change.before;
            const std::size_t shorter = std::min(a.size(), b.size());
            while (before.head < shorter && a[before.head] == b[before.head])
                ++before.head;
            // The tail is capped at shorter minus head so that the two ends never overlap: before
            // "abQcd" against after "abXYcd" gives head 2, tail 2 and middle "Q".
            while (before.tail < shorter - before.head &&
                   a[a.size() - 1 - before.tail] == b[b.size() - 1 - before.tail])
                ++before.tail;
            before.middle = b.substr(before.head, b.size() - before.head - before.tail);
        }
        // The full before bytes are dropped once the difference holds them, so a step keeps only
        // after plus middle.
        change.before.clear();
        change.before.shrink_to_fit();
        // The path counts two bytes per UTF-16 unit.
        step.bytes += 2 * change.path.size() + change.after.size() + before.middle.size();
        step.befores.push_back(std::move(before));
    }
    step.files = std::move(files);
    Push(std::move(step));
}

void EditHistory::Record(ValueChange change) {
    Step step;
    step.bytes = ValueBytes(change);
    step.values.push_back(std::move(change));
    Push(std::move(step));
}

void EditHistory::Record(RenameChange change) {
    Step step;
    // Names count two bytes per unit, the file bytes one each, and each list value adds its own
    // count.
    step.bytes = 2 * (change.before.size() + change.after.size()) + change.fileBefore.size() +
                 change.fileAfter.size();
    for (const ValueChange& value : change.list)
        step.bytes += ValueBytes(value);
    step.renames.push_back(std::move(change));
    Push(std::move(step));
}

void EditHistory::Clear() {
    m_steps.clear();
    m_done = 0;
    m_bytes = 0;
}

EditResult EditHistory::Apply(const Step& step, bool back) {
    // The data folder's lock is held across every check and write below.
    CDataFolderLock lock;
    // The side of its edit that each file is on now: `back` is "after".
    const bool now = back, wanted = !back;
    // Every file is checked before any is written, so a step is put back
    // whole or not at all as far as our own programs go; ReplaceChecked then
    // still catches a write that another program slips in between.
    for (const ValueChange& change : step.values) {
        if (!ValueHolds(change, now))
            return EditResult::Stale;
    }
    for (const RenameChange& change : step.renames) {
        const FileChange file = RenamedFile(change, now);
        // A rename holds only while the slot's profile still has this side's name and its file
        // still has this side's bytes.
        if (ReadSlotProfile(change.slot).name != (now ? change.after : change.before) ||
            Bytes(file.path) != FileAt(file, now))
            return EditResult::Stale;
        for (const ValueChange& value : change.list)
            if (!ValueHolds(value, now))
                return EditResult::Stale;
    }
    for (std::size_t i = 0; i < step.files.size(); ++i) {
        if (Bytes(step.files[i].path) != StepFile(step, i, now))
            return EditResult::Stale;
    }
    for (const RenameChange& change : step.renames) {
        // Renaming to the wanted name moves the file and list entry; any result other than Renamed
        // ends the apply as Failed.
        if (RenameSlotProfile(change.slot, wanted ? change.after : change.before) !=
            RenameResult::Renamed)
            return EditResult::Failed;
        // The file went with the name; the bytes the rename wrote into it
        // go too, and a slot's list entry that it added.
        const FileChange file = RenamedFile(change, wanted);
        // The expected bytes are whatever the rename just left, so the file is set to the recorded
        // bytes, or removed when undoing a rename that created it.
        if (PutWholeFile(file.path, Bytes(file.path), FileAt(file, wanted)) != ReplaceOutcome::Done)
            return EditResult::Failed;
        for (const ValueChange& value : change.list)
            if (!PutValue(value, wanted))
                return EditResult::Failed;
    }
    for (const ValueChange& change : step.values) {
        if (!PutValue(change, wanted))
            return EditResult::Failed;
    }
    for (std::size_t i = 0; i < step.files.size(); ++i) {
        switch (
            PutWholeFile(step.files[i].path, StepFile(step, i, now), StepFile(step, i, wanted))) {
        case ReplaceOutcome::Done:
            break;
        case ReplaceOutcome::Changed:
            return EditResult::Stale;
        case ReplaceOutcome::Failed:
            return EditResult::Failed;
        }
    }
    return EditResult::Saved;
}

EditResult EditHistory::Undo() {
    if (!CanUndo())
        return EditResult::Refused;
    // m_done moves only on Saved; Stale, Failed or any other result leaves the position where it
    // was.
    const EditResult result = Apply(m_steps[m_done - 1], true);
    if (result == EditResult::Saved)
        --m_done;
    return result;
}

EditResult EditHistory::Redo() {
    if (!CanRedo())
        return EditResult::Refused;
    const EditResult result = Apply(m_steps[m_done], false);
    if (result == EditResult::Saved)
        ++m_done;
    return result;
}

} // namespace orv
