// The 3 x 3 neighbourhood filters: sharpen edges and trace edges.
//
// For a centre sample c and the sum N of its eight neighbours, sharpening
// gives (24c - N) >> 4 and tracing gives 8c - N, clamped to 0..255. At the
// rectangle's left and right edges the missing column is the sample's own;
// above and below, rows outside the rectangle are used where the image has
// them and the edge row itself where it has not.
#pragma once

#include <array>

#include "imaging/rows.h"

namespace orv::imaging {

enum class FilterKind { Sharpen = 13, TraceEdges = 14 };

struct FilterKernel {
    int shift = 0;
    std::array<int16_t, 256> products{};  // i x centre weight
};
FilterKernel makeKernel(FilterKind kind);

// Filters one row: `prev`, `cur`, `next` are unfiltered copies of the
// rectangle's part of three rows, `count` pixels each; `out` is written.
void filterRow(const uint8_t* prev, const uint8_t* cur, const uint8_t* next, uint8_t* out, int count,
               int type, const FilterKernel& k);

// Filters `rect` of `image` in place through three rotating row buffers.
void filterRect(RowImage& image, Rect rect, FilterKind kind, RowProgress* progress);

}  // namespace orv::imaging
