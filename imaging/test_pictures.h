// Small pictures for the imaging tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "imaging/rows.h"

namespace orv::imaging::test {

// A picture whose every sample is f(x, y, channel); channel 0 for grey,
// 1 to 3 (R, G, B) for colour, where byte 0 is 0.
inline MemoryImage makePicture(int w, int h, int type, const std::function<int(int, int, int)>& f) {
    MemoryImage img(w, h, type);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img.row(y);
        for (int x = 0; x < w; ++x) {
            if (type == kRgb32) {
                row[4 * x] = 0;
                for (int c = 1; c < 4; ++c) row[4 * x + c] = static_cast<uint8_t>(f(x, y, c));
            } else {
                row[x] = static_cast<uint8_t>(f(x, y, 0));
            }
        }
    }
    return img;
}

// A picture where every sample differs from its neighbours.
inline MemoryImage makeNumbered(int w, int h, int type) {
    return makePicture(w, h, type, [](int x, int y, int c) { return (x * 7 + y * 31 + c * 85) & 0xFF; });
}

inline int sample(const MemoryImage& img, int x, int y, int channel = 0) {
    return img.row(y)[x * bytesPerPixel(img.type()) + channel];
}

}  // namespace orv::imaging::test
