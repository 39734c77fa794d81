// Where the keyboard picture puts each key: its cell of the key matrix,
// widened over the empty cells between it and the next key of its row (the
// space bar, the shifts), so that the picture looks like the board without
// a table of key sizes of its own. Without any toolkit, for the tests.
#pragma once

#include "device/key_tables.h"

namespace orv::config {

// Wider than this no key of the board is; a longer run of empty cells is a gap.
constexpr int kMaxKeyWidth = 3;

struct KeyCell {
    int row = 0, column = 0, width = 1;
};

inline KeyCell KeyCellOf(int key) {
    const int position = g_KeyPositions[key];
    KeyCell cell{position / kMatrixColumns, position % kMatrixColumns, 1};
    auto empty = [&](int column) {
        return FindKeyIndex(cell.row * kMatrixColumns + column) == kNoKeyIndex;
    };
    while (cell.width < kMaxKeyWidth && cell.column + cell.width < kMatrixColumns &&
           empty(cell.column + cell.width))
        ++cell.width;
    // The cells after a row's last key stay empty.
    int next = cell.column + cell.width;
    while (next < kMatrixColumns && empty(next))
        ++next;
    if (next == kMatrixColumns)
        cell.width = 1;
    return cell;
}

} // namespace orv::config
