// The keyboard picture's layout: every key in a cell of its own (a Grid
// with two keys on one cell draws one over the other and loses its click),
// the wide keys widened, the gaps at the rows' ends left as gaps.
#include "base/wstr.h"
#include "device/key_names.h"
#include "programs/config/key_layout.h"

#include <gtest/gtest.h>

#include <array>

namespace orv::testing {
namespace {

using config::KeyCellOf;

TEST(ConfigKeyLayoutTest, EveryKeyHasCellsOfItsOwnInsideTheMatrix) {
    std::array<int, kMatrixSize> owner{};
    owner.fill(-1);
    for (int key = 0; key < kKeyCount; ++key) {
        const config::KeyCell cell = KeyCellOf(key);
        ASSERT_GE(cell.row, 0);
        ASSERT_LT(cell.row, kMatrixRows);
        ASSERT_GE(cell.column, 0);
        ASSERT_GE(cell.width, 1);
        ASSERT_LE(cell.column + cell.width, kMatrixColumns) << "key " << key;
        EXPECT_EQ(cell.row * kMatrixColumns + cell.column, g_KeyPositions[key]) << "key " << key;
        for (int c = cell.column; c < cell.column + cell.width; ++c) {
            int& taken = owner[cell.row * kMatrixColumns + c];
            EXPECT_EQ(taken, -1) << "keys " << taken << " and " << key << " share a cell";
            taken = key;
        }
    }
}

TEST(ConfigKeyLayoutTest, KeysWidenOverGapsBetweenKeysButNotAtARowsEnd) {
    struct Case {
        const char16_t* key;
        int width;
    };
    const Case cases[] = {
        {u"Space", 3}, // the empty cells up to the next key
        {u"A", 1},     // a neighbour right beside it
        {u"Pause", 1}, // the row's last key: the cells after it are a gap
    };
    for (const Case& c : cases) {
        const int key = FindKeyByName(c.key);
        ASSERT_GE(key, 0);
        EXPECT_EQ(KeyCellOf(key).width, c.width) << ToUtf8(c.key);
    }
}

} // namespace
} // namespace orv::testing
