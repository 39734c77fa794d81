/*
 * Gathers and delivers edit notices: Merge folds a later notice into an earlier one so that one
 * redraw covers both, and widens the slot, keys or colour set to all where the two disagree.
 * ChangeNotices keeps each listener once and hands a notice to every one of them in order.
 */
#include "editing/change_notice.h"

#include <algorithm>
#include <cstddef>

namespace orv {

bool ChangeNotice::Touches(int key) const {
    return keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end();
}

void ChangeNotice::Merge(const ChangeNotice& later) {
    // An empty later notice changes nothing.
    if (later.parts == 0)
        return;
    if (parts == 0) {
        *this = later;
        return;
    }
    if (slot != later.slot)
        slot = kNoSlot;
    // For example, keys {5} on slot 2 merged with colours of keys {5, 7} in set 1 on slot 2 gives
    // keys {5, 7}, colour set 1 and both parts.
    const unsigned keyed = kChangedKeys | kChangedColours;
    // An empty list means every key: it stays so once either side says it.
    const bool allKeys = ((parts & keyed) != 0 && keys.empty()) ||
                         ((later.parts & keyed) != 0 && later.keys.empty());
    if (allKeys) {
        keys.clear();
    } else {
        for (int key : later.keys) {
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
    }
    if ((later.parts & kChangedColours) != 0) {
        if ((parts & kChangedColours) == 0)
            colourSet = later.colourSet;
        else if (colourSet != later.colourSet)
            colourSet = kAllSets;
    }
    parts |= later.parts;
}

void ChangeNotices::Listen(ChangeListener* listener) {
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void ChangeNotices::Forget(ChangeListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

void ChangeNotices::Tell(const ChangeNotice& notice) const {
    // A notice with no parts reaches no listener.
    if (notice.parts == 0)
        return;
    // By index: a listener told may add another.
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->OnChanged(notice);
}

} // namespace orv
