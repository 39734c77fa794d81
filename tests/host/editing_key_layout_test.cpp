// The keyboard picture's shape: every key of the matrix on the board once,
// none over another, in the order the matrix has them, with the sizes a
// full-size board's keycaps have.
#include "base/wstr.h"
#include "editing/key_layout.h"
#include "device/key_names.h"
#include "device/key_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orv::testing {
namespace {

using config::g_KeyLayout;
using config::KeyPlace;

std::string Name(int key) {
    return ToUtf8(g_KeyNames[key]);
}

bool Overlap(const KeyPlace& a, const KeyPlace& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// A quarter unit column or row of the board no key may cover: the gaps
// between the blocks, and under the function row.
bool InGap(const KeyPlace& k) {
    const auto spans = [](int from, int size, int cell) {
        return from <= cell && cell < from + size;
    };
    return spans(k.x, k.width, 60) || spans(k.x, k.width, 73) || spans(k.y, k.height, 4) ||
           spans(k.y, k.height, 5);
}

TEST(ConfigKeyLayoutTest, EveryKeyIsOnTheBoardOnceWithANameOfItsOwn) {
    std::set<std::string> names;
    for (int key = 0; key < kKeyCount; ++key) {
        const KeyPlace& k = g_KeyLayout[key];
        EXPECT_GE(k.width, config::kQuartersPerUnit) << Name(key);
        EXPECT_GE(k.height, config::kQuartersPerUnit) << Name(key);
        EXPECT_LE(k.x + k.width, config::kLayoutWidth) << Name(key);
        EXPECT_LE(k.y + k.height, config::kLayoutHeight) << Name(key);
        EXPECT_FALSE(InGap(k)) << Name(key) << " lies across a gap between the blocks";
        ASSERT_NE(k.legend, nullptr);
        ASSERT_NE(k.name, nullptr);
        // Screen readers, and the tests, find a key by its name.
        EXPECT_TRUE(names.insert(k.name).second) << "two keys are called " << k.name;
        for (int other = 0; other < key; ++other) {
            EXPECT_FALSE(Overlap(k, g_KeyLayout[other]))
                << Name(key) << " lies over " << Name(other);
        }
    }
}

// A key in the wrong row or out of order shows its legend on another key's
// place. The keys other layouts have fill holes of the board instead.
TEST(ConfigKeyLayoutTest, KeysSitInTheirMatrixRowInTheMatrixOrder) {
    const int rowTop[kMatrixRows] = {0, 6, 10, 14, 18, 22};
    int usual = 0;
    for (int key = 0; key < kKeyCount; ++key) {
        const KeyPlace& k = g_KeyLayout[key];
        if (k.extra)
            continue;
        ++usual;
        const int row = g_KeyPositions[key] / kMatrixColumns;
        const int column = g_KeyPositions[key] % kMatrixColumns;
        EXPECT_EQ(k.y, rowTop[row]) << Name(key);
        for (int other = 0; other < kKeyCount; ++other) {
            if (g_KeyLayout[other].extra || g_KeyPositions[other] / kMatrixColumns != row)
                continue;
            if (g_KeyPositions[other] % kMatrixColumns < column) {
                EXPECT_LT(g_KeyLayout[other].x, k.x) << Name(other) << " after " << Name(key);
            }
        }
    }
    EXPECT_EQ(usual, 104); // a US full-size board with Fn in place of the right Super
}

// Each row of the main block is fifteen units, without a hole.
TEST(ConfigKeyLayoutTest, MainBlockRowsAreFilled) {
    for (int top : {6, 10, 14, 18, 22}) {
        int width = 0;
        for (const KeyPlace& k : g_KeyLayout) {
            if (k.x < 60 && k.y <= top && top < k.y + k.height)
                width += k.width;
        }
        EXPECT_EQ(width, 60) << "row at " << top;
    }
}

TEST(ConfigKeyLayoutTest, KeysHaveTheirKeycapsSizes) {
    struct Case {
        const char16_t* key;
        double width, height; // key units
        const char* legend;
    };
    const Case cases[] = {
        {u"A", 1, 1, "A"},
        {u"Esc", 1, 1, "Esc"},
        {u"Backspace", 2, 1, "Backspace"},
        {u"Tab", 1.5, 1, "Tab"},
        {u"Backslash", 1.5, 1, "\\"},
        {u"CapsLock", 1.75, 1, "Caps Lock"},
        {u"Enter", 2.25, 1, "Enter"},
        {u"LeftShift", 2.25, 1, "Shift"},
        {u"RightShift", 2.75, 1, "Shift"},
        {u"LeftCtrl", 1.25, 1, "Ctrl"},
        {u"LeftWin", 1.25, 1, "Super"},
        {u"LeftAlt", 1.25, 1, "Alt"},
        {u"RightAlt", 1.25, 1, "Alt"},
        {u"RightCtrl", 1.25, 1, "Ctrl"},
        {u"Space", 6.25, 1, ""},
        {u"Num0", 2, 1, "0"},
        {u"NumPlus", 1, 2, "+"},
        {u"NumEnter", 1, 2, "Enter"},
        {u"PageUp", 1, 1, "PgUp"},
        {u"Up", 1, 1, "\u2191"},
    };
    for (const Case& c : cases) {
        const int key = FindKeyByName(c.key);
        ASSERT_GE(key, 0) << ToUtf8(c.key);
        const KeyPlace& k = g_KeyLayout[key];
        EXPECT_EQ(k.width, c.width * config::kQuartersPerUnit) << ToUtf8(c.key);
        EXPECT_EQ(k.height, c.height * config::kQuartersPerUnit) << ToUtf8(c.key);
        EXPECT_STREQ(k.legend, c.legend) << ToUtf8(c.key);
    }
}

} // namespace
} // namespace orv::testing
