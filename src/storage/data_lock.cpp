/*
 * Takes nest through two thread-local values: the outermost take tries to lock the folder and
 * records whether it succeeded, while inner takes only copy that result. The folder lock is
 * released when the outermost take's m_lock is destroyed.
 */
#include "storage/data_lock.h"

#include "base/wstr.h"
#include "platform/platform.h"
#include "storage/paths.h"

namespace orv {

namespace {

// Takes on this thread, and whether the outermost one got the lock.
thread_local int t_depth = 0;
thread_local bool t_held = false;

} // namespace

CDataFolderLock::CDataFolderLock() {
    if (t_depth++ > 0) {
        m_held = t_held;
        return;
    }
    m_outer = true;
    std::u16string_view folder = FieldText(g_szDataDir);
    // With no data folder set, nothing is locked and no message is written.
    if (!folder.empty())
        m_lock = Files().LockFolder(folder, kDataLockWaitMs);
    if (!m_lock && !folder.empty())
        Debug().Write(u"Orvane_Hid: the data folder's lock could not be had; writing without it\n");
    t_held = m_held = m_lock != nullptr;
}

CDataFolderLock::~CDataFolderLock() {
    --t_depth;
    if (m_outer)
        t_held = false;
}

} // namespace orv
