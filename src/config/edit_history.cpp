#include "config/edit_history.h"

#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/profile_edit.h"
#include "storage/profile_file.h"

namespace orv {

ReplaceOutcome ReplaceWholeFile(std::u16string_view path, std::string_view expected,
                                std::string_view wanted) {
    std::string replaced;
    const ReplaceOutcome outcome = Files().ReplaceChecked(path, expected, wanted, false, replaced);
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
    return written && ValueHolds(change, after);
}

std::optional<std::string> FileAt(const FileChange& change, bool after) {
    if (after)
        return change.after;
    return change.created ? std::nullopt : std::optional(change.before);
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
        if (!wanted)
            return Bytes(path) ? ReplaceOutcome::Changed : ReplaceOutcome::Done;
        return Files().CreateNew(path, *wanted) ? ReplaceOutcome::Done : ReplaceOutcome::Changed;
    }
    if (wanted)
        return ReplaceWholeFile(path, *expected, *wanted);
    if (Bytes(path) != expected)
        return ReplaceOutcome::Changed;
    return Files().RemoveFile(path) ? ReplaceOutcome::Done : ReplaceOutcome::Failed;
}

void EditHistory::Push(Step step) {
    m_steps.resize(m_done);
    m_steps.push_back(std::move(step));
    m_done = m_steps.size();
}

void EditHistory::Record(std::vector<FileChange> step) {
    Push({std::move(step), {}, {}});
}

void EditHistory::Record(ValueChange step) {
    Push({{}, {std::move(step)}, {}});
}

void EditHistory::Record(RenameChange step) {
    Push({{}, {}, {std::move(step)}});
}

void EditHistory::Clear() {
    m_steps.clear();
    m_done = 0;
}

EditResult EditHistory::Apply(const Step& step, bool back) {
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
        if (ReadSlotProfile(change.slot).name != (now ? change.after : change.before) ||
            Bytes(file.path) != FileAt(file, now))
            return EditResult::Stale;
        for (const ValueChange& value : change.list)
            if (!ValueHolds(value, now))
                return EditResult::Stale;
    }
    for (const FileChange& change : step.files) {
        if (Bytes(change.path) != FileAt(change, now))
            return EditResult::Stale;
    }
    for (const RenameChange& change : step.renames) {
        if (RenameSlotProfile(change.slot, wanted ? change.after : change.before) !=
            RenameResult::Renamed)
            return EditResult::Failed;
        // The file went with the name; the bytes the rename wrote into it
        // go too, and a slot's list entry that it added.
        const FileChange file = RenamedFile(change, wanted);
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
    for (const FileChange& change : step.files) {
        switch (PutWholeFile(change.path, FileAt(change, now), FileAt(change, wanted))) {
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
