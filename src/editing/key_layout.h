// The keyboard as it looks: each of the 111 keys' place and size on a
// full-size board, the legend printed on its keycap and its full name (for
// screen readers and tooltips). Without any toolkit, so that the picture's
// shape is tested on its own. Every text people read is here, in one table,
// so that they can be translated in one place.
#pragma once

#include "storage/profile_data.h"

#include <cstdint>

namespace orv::config {

// Places and sizes are in quarters of a key unit (the width of a letter key),
// which every key edge and gap of a full-size board lands on.
constexpr int kQuartersPerUnit = 4;
// The board: 22.5 units wide (the main block, the block of six and the
// arrows, the numeric keypad), 6.5 units tall (the function row half a unit
// above the rest).
constexpr int kLayoutWidth = 90;
constexpr int kLayoutHeight = 26;

struct KeyPlace {
    const char* legend = "";            // what its keycap shows (UTF-8, may hold a line break)
    const char* name = "";              // its full name
    std::uint8_t x = 0, y = 0;          // top left corner, in quarters
    std::uint8_t width = 4, height = 4; // in quarters
    // Not on a US full-size board: the keys of other layouts (ISO, JIS and
    // the Brazilian keypad's comma), and the matrix positions that carry no
    // key code. They fill holes of the board rather than sit where their
    // own layout has them, which the US keys take.
    bool extra = false;
};

// By key index.
extern const KeyPlace g_KeyLayout[kKeyCount];

} // namespace orv::config
