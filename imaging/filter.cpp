/*
 * Runs the 3 x 3 filters over a rectangle in place. filterRect keeps unfiltered copies of three
 * rows, filterRow splits a row into its channels, and filterChannel weighs each sample against its
 * eight neighbours. The copies are needed because a row already written would otherwise feed
 * filtered values into the row below.
 */
#include "imaging/filter.h"

#include <cstring>
#include <utility>
#include <vector>

namespace orv::imaging {

FilterKernel makeKernel(FilterKind kind) {
    FilterKernel k;
    const int centre = kind == FilterKind::Sharpen ? 24 : 8;
    k.shift = kind == FilterKind::Sharpen ? 4 : 0;
    // The largest product, 255 * 24 = 6120, fits in 16 bits.
    for (int i = 0; i < 256; ++i) k.products[i] = static_cast<int16_t>(i * centre);
    return k;
}

namespace {

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One channel: samples are `stride` bytes apart, `count` of them.
template <int Stride>
void filterChannel(const uint8_t* p, const uint8_t* c, const uint8_t* n, uint8_t* out, int count,
                   const FilterKernel& k) {
    const int s = k.shift;
    auto at = [](const uint8_t* r, int i) { return static_cast<int>(r[i * Stride]); };
    auto result = [&](int i, int l, int r) {
        const int sum = at(p, l) + at(p, i) + at(p, r) + at(c, l) + at(c, r) + at(n, l) + at(n, i) + at(n, r);
        // Arithmetic shift: a negative sum rounds down, as the kernel wants.
        return clampByte((k.products[c[i * Stride]] - sum) >> s);
    };
    // A single column is its own left and right neighbour; the code below would read a second
    // sample.
    if (count == 1) {
        out[0] = result(0, 0, 0);
        return;
    }
    out[0] = result(0, 0, 1);
    for (int i = 1; i < count - 1; ++i) out[i * Stride] = result(i, i - 1, i + 1);
    out[(count - 1) * Stride] = result(count - 1, count - 2, count - 1);
}

}  // namespace

void filterRow(const uint8_t* prev, const uint8_t* cur, const uint8_t* next, uint8_t* out, int count, int type,
               const FilterKernel& k) {
    if (count <= 0) return;
    if (type == kRgb32) {
        // Byte 0 of a colour pixel is no colour channel and is left as it was.
        for (int ch = 1; ch < 4; ++ch) filterChannel<4>(prev + ch, cur + ch, next + ch, out + ch, count, k);
    } else {
        filterChannel<1>(prev, cur, next, out, count, k);
    }
}

void filterRect(RowImage& image, Rect rect, FilterKind kind, RowProgress* progress) {
    if (rect.empty()) return;
    const FilterKernel k = makeKernel(kind);
    const int type = image.type();
    const int bpp = bytesPerPixel(type);
    const size_t bytes = static_cast<size_t>(rect.width()) * bpp;
    const size_t offset = static_cast<size_t>(rect.left) * bpp;
    std::vector<uint8_t> prev(bytes), cur(bytes), next(bytes);
    auto load = [&](std::vector<uint8_t>& buf, int row) { std::memcpy(buf.data(), image.readRow(row) + offset, bytes); };

    const int t = rect.top;
    const int b = rect.bottom;
    load(cur, t);
    // The row above the rectangle is never written, so it can be read directly.
    load(prev, t > 0 ? t - 1 : t);
    for (int i = t; i < b; ++i) {
        if (i + 1 < b)
            load(next, i + 1);
        else if (b < image.height())
            load(next, b);
        else
            next = cur;
        filterRow(prev.data(), cur.data(), next.data(), image.writeRow(i) + offset, rect.width(), type, k);
        stepProgress(progress);
        // After both swaps prev holds the row just filtered, in its unfiltered state, cur holds
        // the following row, and next is the spare buffer that the coming pass overwrites.
        std::swap(prev, cur);
        std::swap(cur, next);
    }
}

}  // namespace orv::imaging
