#include "editing/key_layout.h"

namespace orv::config {

namespace {

// Rows' tops: the function row, then the five rows of the main block half a
// unit below it.
constexpr std::uint8_t kRow0 = 0, kRow1 = 6, kRow2 = 10, kRow3 = 14, kRow4 = 18, kRow5 = 22;

constexpr KeyPlace Key(int x, int y, const char* legend, const char* name, int width = 4,
                       int height = 4) {
    return {legend,
            name,
            static_cast<std::uint8_t>(x),
            static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(height),
            false};
}

constexpr KeyPlace Extra(int x, int y, const char* legend, const char* name) {
    KeyPlace place = Key(x, y, legend, name);
    place.extra = true;
    return place;
}

} // namespace

// Blocks (in quarters): the main block 0..60, the block of six and the arrows
// 61..73, the keypad 74..90. In the function row Esc stands alone, then three
// groups of four half a unit apart.
// clang-format off
const KeyPlace g_KeyLayout[kKeyCount] = {
    // Row 0: keys 0..15.
    Key(0, kRow0, "Esc", "Escape"),
    Key(8, kRow0, "F1", "F1"), Key(12, kRow0, "F2", "F2"), Key(16, kRow0, "F3", "F3"),
    Key(20, kRow0, "F4", "F4"),
    Key(26, kRow0, "F5", "F5"), Key(30, kRow0, "F6", "F6"), Key(34, kRow0, "F7", "F7"),
    Key(38, kRow0, "F8", "F8"),
    Key(44, kRow0, "F9", "F9"), Key(48, kRow0, "F10", "F10"), Key(52, kRow0, "F11", "F11"),
    Key(56, kRow0, "F12", "F12"),
    Key(61, kRow0, "PrtSc", "Print Screen"), Key(65, kRow0, "ScrLk", "Scroll Lock"),
    Key(69, kRow0, "Pause", "Pause"),
    // Row 1: keys 16..36.
    Key(0, kRow1, "`", "Grave Accent"),
    Key(4, kRow1, "1", "1"), Key(8, kRow1, "2", "2"), Key(12, kRow1, "3", "3"),
    Key(16, kRow1, "4", "4"), Key(20, kRow1, "5", "5"), Key(24, kRow1, "6", "6"),
    Key(28, kRow1, "7", "7"), Key(32, kRow1, "8", "8"), Key(36, kRow1, "9", "9"),
    Key(40, kRow1, "0", "0"), Key(44, kRow1, "-", "Minus"), Key(48, kRow1, "=", "Equals"),
    Key(52, kRow1, "Backspace", "Backspace", 8),
    Key(61, kRow1, "Ins", "Insert"), Key(65, kRow1, "Home", "Home"),
    Key(69, kRow1, "PgUp", "Page Up"),
    Key(74, kRow1, "Num\nLock", "Num Lock"), Key(78, kRow1, "/", "Keypad Divide"),
    Key(82, kRow1, "*", "Keypad Multiply"), Key(86, kRow1, "\u2212", "Keypad Minus"),
    // Row 2: keys 37..57.
    Key(0, kRow2, "Tab", "Tab", 6),
    Key(6, kRow2, "Q", "Q"), Key(10, kRow2, "W", "W"), Key(14, kRow2, "E", "E"),
    Key(18, kRow2, "R", "R"), Key(22, kRow2, "T", "T"), Key(26, kRow2, "Y", "Y"),
    Key(30, kRow2, "U", "U"), Key(34, kRow2, "I", "I"), Key(38, kRow2, "O", "O"),
    Key(42, kRow2, "P", "P"), Key(46, kRow2, "[", "Left Bracket"),
    Key(50, kRow2, "]", "Right Bracket"), Key(54, kRow2, "\\", "Backslash", 6),
    Key(61, kRow2, "Del", "Delete"), Key(65, kRow2, "End", "End"),
    Key(69, kRow2, "PgDn", "Page Down"),
    Key(74, kRow2, "7", "Keypad 7"), Key(78, kRow2, "8", "Keypad 8"),
    Key(82, kRow2, "9", "Keypad 9"), Key(86, kRow2, "+", "Keypad Plus", 4, 8),
    // Row 3: keys 58..73.
    Key(0, kRow3, "Caps Lock", "Caps Lock", 7),
    Key(7, kRow3, "A", "A"), Key(11, kRow3, "S", "S"), Key(15, kRow3, "D", "D"),
    Key(19, kRow3, "F", "F"), Key(23, kRow3, "G", "G"), Key(27, kRow3, "H", "H"),
    Key(31, kRow3, "J", "J"), Key(35, kRow3, "K", "K"), Key(39, kRow3, "L", "L"),
    Key(43, kRow3, ";", "Semicolon"), Key(47, kRow3, "'", "Apostrophe"),
    Key(51, kRow3, "Enter", "Enter", 9),
    Key(74, kRow3, "4", "Keypad 4"), Key(78, kRow3, "5", "Keypad 5"),
    Key(82, kRow3, "6", "Keypad 6"),
    // Row 4: keys 74..90.
    Key(0, kRow4, "Shift", "Left Shift", 9),
    Key(9, kRow4, "Z", "Z"), Key(13, kRow4, "X", "X"), Key(17, kRow4, "C", "C"),
    Key(21, kRow4, "V", "V"), Key(25, kRow4, "B", "B"), Key(29, kRow4, "N", "N"),
    Key(33, kRow4, "M", "M"), Key(37, kRow4, ",", "Comma"), Key(41, kRow4, ".", "Period"),
    Key(45, kRow4, "/", "Slash"), Key(49, kRow4, "Shift", "Right Shift", 11),
    Key(65, kRow4, "\u2191", "Up"),
    Key(74, kRow4, "1", "Keypad 1"), Key(78, kRow4, "2", "Keypad 2"),
    Key(82, kRow4, "3", "Keypad 3"), Key(86, kRow4, "Enter", "Keypad Enter", 4, 8),
    // Row 5: keys 91..103. The space bar's keycap is blank.
    Key(0, kRow5, "Ctrl", "Left Ctrl", 5), Key(5, kRow5, "Super", "Left Super", 5),
    Key(10, kRow5, "Alt", "Left Alt", 5), Key(15, kRow5, "", "Space", 25),
    Key(40, kRow5, "Alt", "Right Alt", 5), Key(45, kRow5, "Fn", "Fn", 5),
    Key(50, kRow5, "Menu", "Menu", 5), Key(55, kRow5, "Ctrl", "Right Ctrl", 5),
    Key(61, kRow5, "\u2190", "Left"), Key(65, kRow5, "\u2193", "Down"),
    Key(69, kRow5, "\u2192", "Right"),
    Key(74, kRow5, "0", "Keypad 0", 8), Key(82, kRow5, ".", "Keypad Decimal"),
    // Keys 104..110. The ISO and JIS keys take the hole between Enter and the
    // keypad, the spare positions the hole of their own matrix cell (left of
    // Up) and the ones above the keypad, beside the keypad's comma.
    Extra(61, kRow3, "#", "ISO Hash"), Extra(65, kRow3, "< >", "ISO Backslash"),
    Extra(69, kRow3, "Ro", "JIS Ro"), Extra(86, kRow0, ",", "Keypad Comma"),
    Extra(78, kRow0, "X1", "Extra 1"), Extra(61, kRow4, "X2", "Extra 2"),
    Extra(74, kRow0, "X3", "Extra 3"),
};
// clang-format on

} // namespace orv::config
