// The fill: one colour, or a vertical gradient from a top to a bottom colour.
#pragma once

#include <vector>

#include "imaging/rows.h"

namespace orv::imaging {

// The values of one component down `rows` rows: the first is `top`; each
// row moves by (bottom - top) / rows, and the remainder is spread out by a
// Bresenham-style accumulator, so the last row stays one step short of
// `bottom`.
std::vector<int> gradientRamp(int top, int bottom, int rows);

// Paints `rect` row by row; grey pictures get the luminance of both colours.
void fillRect(RowImage& image, Rect rect, Rgb top, Rgb bottom, RowProgress* progress);

}  // namespace orv::imaging
