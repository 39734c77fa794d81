#include "config/edit_history.h"

#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/profile_edit.h"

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
    // Every file is checked before any is written, so a step is put back
    // whole or not at all as far as our own programs go; ReplaceChecked then
    // still catches a write that another program slips in between.
    for (const ValueChange& change : step.values) {
        if (CIniFile(change.path).ReadString(change.section, change.key, {}) !=
            (back ? change.after : change.before))
            return EditResult::Stale;
    }
    for (const RenameChange& change : step.renames) {
        if (ReadSlotProfile(change.slot).name != (back ? change.after : change.before))
            return EditResult::Stale;
    }
    for (const FileChange& change : step.files) {
        std::string bytes;
        if (Files().ReadAll(change.path, bytes) != ReadResult::Ok ||
            bytes != (back ? change.after : change.before))
            return EditResult::Stale;
    }
    for (const ValueChange& change : step.values) {
        const CIniFile ini(change.path);
        const std::u16string& wanted = back ? change.before : change.after;
        if (ini.WriteString(change.section, change.key, wanted) == 0 ||
            ini.ReadString(change.section, change.key, {}) != wanted)
            return EditResult::Failed;
    }
    for (const RenameChange& change : step.renames) {
        if (RenameSlotProfile(change.slot, back ? change.before : change.after) !=
            RenameResult::Renamed)
            return EditResult::Failed;
    }
    for (const FileChange& change : step.files) {
        const std::string& expected = back ? change.after : change.before;
        const std::string& wanted = back ? change.before : change.after;
        switch (ReplaceWholeFile(change.path, expected, wanted)) {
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
