// The configuration window's one undo history, across every view and file:
// each step holds the whole bytes of the files it changed after the edit and
// what differed before it, so undoing leaves every file exactly as it was.
// It keeps the newest steps within a bound of steps and of bytes; the oldest
// go first, so a long session's paint clicks never take memory without end.
#pragma once

#include "platform/files.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum class EditResult {
    Saved,     // on disk, and in the history
    Unchanged, // the edit changes no byte of the record: nothing written
    Stale,     // the file changed behind the window: nothing written, the window took it up
    Refused,   // bad input, or nothing to undo or redo: nothing written
    Failed,    // the file could not be written, or read back as written
};

struct FileChange {
    std::u16string path;
    std::string before, after; // the file's whole bytes around the edit
    bool created = false;      // there was no file before: undo removes it again
};

// Replaces a whole file that must still hold `expected`. Changed, with the
// file as the other program left it, when it no longer does, also when
// another program's write slipped in at the very switch: that write is put
// back rather than lost under ours.
ReplaceOutcome ReplaceWholeFile(std::u16string_view path, std::string_view expected,
                                std::string_view wanted);

// Makes the file hold `wanted`, or removes it when that is nothing; it must
// still hold `expected` (nothing: be missing), else Changed, writing nothing.
ReplaceOutcome PutWholeFile(std::u16string_view path, const std::optional<std::string>& expected,
                            const std::optional<std::string>& wanted);

// One value of an INI file that others write too (config.ini, where the
// service keeps the current slot): undone on its own, so that their writes
// since do not make the undo stale.
struct ValueChange {
    std::u16string path, section, key;
    std::u16string before, after; // the value's text around the edit
    // The edit added the key (and its section): undo removes them again.
    bool added = false, sectionAdded = false;
};

// A slot's profile given a new name: its file moved and its list entry
// changed, undone by the same rename back. The rename also writes the name
// into the file, and may give a slot that had none a list entry of its own:
// the file's bytes and the list's values come back as they were too.
struct RenameChange {
    int slot = 0;
    std::u16string before, after;      // the profile's names
    std::string fileBefore, fileAfter; // the profile file around the rename
    bool fileCreated = false;          // there was no file before
    std::vector<ValueChange> list;     // config.ini's profile list values
};

class EditHistory {
public:
    // What the history keeps at most: steps, and bytes of file contents and
    // values held for them.
    static constexpr std::size_t kMaxSteps = 500;
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

    // A step just saved; it ends any redo branch.
    void Record(std::vector<FileChange> step);
    void Record(ValueChange step);
    void Record(RenameChange step);
    // Forgets every step (a file the history cannot put back was written).
    void Clear();

    bool CanUndo() const { return m_done > 0; }
    bool CanRedo() const { return m_done < m_steps.size(); }

    // Put the files of the last step back, or forward again, under the data
    // folder's lock. Stale, writing nothing, when any of them no longer holds
    // what the step left (another program wrote it since). Views reload
    // after either.
    EditResult Undo();
    EditResult Redo();

    // The steps kept, and the bytes they hold (within the bounds above).
    std::size_t Steps() const { return m_steps.size(); }
    std::size_t HeldBytes() const { return m_bytes; }

private:
    // A file's bytes before an edit, kept as what differs from those after
    // it: a painted key changes a few bytes of a file of hundreds of KB.
    struct Before {
        std::size_t head = 0, tail = 0; // bytes shared with `after` at each end
        std::string middle;             // what stood between them
    };
    struct Step {
        std::vector<FileChange> files; // `before` left empty: see `befores`
        std::vector<Before> befores;   // one per file
        std::vector<ValueChange> values;
        std::vector<RenameChange> renames;
        std::size_t bytes = 0;
    };
    void Push(Step step);
    EditResult Apply(const Step& step, bool back);
    static std::optional<std::string> StepFile(const Step& step, std::size_t file, bool after);

    std::vector<Step> m_steps;
    std::size_t m_done = 0;  // steps in effect
    std::size_t m_bytes = 0; // held by m_steps
};

} // namespace orv
