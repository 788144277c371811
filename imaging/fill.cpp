/*
 * Fills a rectangle with a vertical gradient. The ramp of each component is worked out first, one
 * value per row; then each row is painted in a single value and progress is stepped. Equal colours
 * give a constant ramp, hence a plain fill.
 */
#include "imaging/fill.h"

#include <cstdlib>

#include "imaging/geometry.h"

namespace orv::imaging {

std::vector<int> gradientRamp(int top, int bottom, int rows) {
    std::vector<int> out;
    if (rows <= 0) return out;
    out.reserve(static_cast<size_t>(rows));
    const int step = (bottom - top) / rows;
    // Division truncates towards zero, so absolute values give a remainder of 0 to rows - 1 in
    // either direction.
    const int rest = std::abs(bottom - top) - std::abs(step) * rows;
    const int towards = bottom > top ? 1 : -1;
    int v = top;
    int acc = 0;
    for (int i = 0; i < rows; ++i) {
        out.push_back(v);
        acc += rest;
        v += step;
        // For 0 to 255 in 4 rows, step is 63 and rest 3: acc runs 3, 6, 5, so the values are 0,
        // 63, 127, 191.
        if (acc > rows) {
            v += towards;
            acc -= rows;
        }
    }
    return out;
}

void fillRect(RowImage& image, Rect rect, Rgb top, Rgb bottom, RowProgress* progress) {
    const int type = image.type();
    const int bpp = bytesPerPixel(type);
    const int h = rect.height();
    std::vector<int> r, g, b;
    if (type == kRgb32) {
        r = gradientRamp(top.r, bottom.r, h);
        g = gradientRamp(top.g, bottom.g, h);
        b = gradientRamp(top.b, bottom.b, h);
    } else {
        g = gradientRamp(luminance(top), luminance(bottom), h);
    }
    for (int i = 0; i < h; ++i) {
        const Rgb c = type == kRgb32 ? Rgb{static_cast<uint8_t>(r[i]), static_cast<uint8_t>(g[i]),
                                           static_cast<uint8_t>(b[i])}
                                     : Rgb{};
        const uint32_t value = type == kRgb32 ? borderValue(type, c) : static_cast<uint32_t>(g[i]);
        fillRowPixels(image.writeRow(rect.top + i) + rect.left * bpp, rect.width(), type, value);
        stepProgress(progress);
    }
}

}  // namespace orv::imaging
