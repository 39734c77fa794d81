// What an edit changed, told to whoever shows it: a window's page redraws the
// keys or the colour set that changed rather than everything, and a page out
// of view gathers what it missed until it is shown.
#pragma once

#include <vector>

namespace orv {

// The parts of what the editing layer keeps, as bits of ChangeNotice::parts.
enum ChangedPart : unsigned {
    kChangedKeys = 1u << 0,     // key assignments
    kChangedLighting = 1u << 1, // effect, option, level, colour
    kChangedColours = 1u << 2,  // per-key colours and colour set names
    kChangedLinks = 1u << 3,    // linked programs
    kChangedName = 1u << 4,     // the profile's name (its file and list entry)
    kChangedSettings = 1u << 5, // config.ini's settings, not a slot's
    kChangedProfile =
        kChangedKeys | kChangedLighting | kChangedColours | kChangedLinks | kChangedName,
    kChangedEverything = kChangedProfile | kChangedSettings,
};

struct ChangeNotice {
    static constexpr int kNoSlot = -1;
    static constexpr int kAllSets = -1;

    int slot = kNoSlot;       // the slot whose profile changed; kNoSlot for settings alone
    unsigned parts = 0;       // ChangedPart bits
    std::vector<int> keys;    // keys and colours: the keys touched; empty for all of them
    int colourSet = kAllSets; // colours: the set touched

    bool Has(unsigned part) const { return (parts & part) != 0; }
    // Whether the notice can concern `key` (every key when it names none).
    bool Touches(int key) const;
    // Whether the notice can concern colour set `set`.
    bool TouchesSet(int set) const { return colourSet == kAllSets || colourSet == set; }
    // Takes in what `later` changed too, so that one redraw covers both; a
    // notice of several slots is about every slot.
    void Merge(const ChangeNotice& later);
};

class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    virtual void OnChanged(const ChangeNotice& notice) = 0;
};

// The listeners of one editing session (a window): the models and settings
// edits tell them what they changed on disk.
class ChangeNotices {
public:
    void Listen(ChangeListener* listener);
    void Forget(ChangeListener* listener);
    void Tell(const ChangeNotice& notice) const;

private:
    std::vector<ChangeListener*> m_listeners;
};

} // namespace orv
