/*
 * Changes pixel values row by row: inversion, conversion to grey, and mapping through 256-entry
 * tables. The table builders do the arithmetic once per possible value, so the row loops only look
 * values up. A caller builds a table and hands it to applyTone, which picks the line art or the
 * per-channel row function. In colour pixels byte 0 is carried along and never mapped.
 */
#include "imaging/tone.h"

#include <cstring>
#include <vector>

namespace orv::imaging {

void invertRow(uint8_t* row, int count, int type) {
    if (type == kRgb32) {
        // Bytes 1 to 3 of each four-byte pixel; byte 0 keeps its value.
        uint32_t mask;
        // The mask is laid out as bytes and copied into the integer, so it hits the same three
        // bytes on either byte order. Using memcpy also avoids any demand on the row's alignment.
        const uint8_t m[4] = {0, 0xFF, 0xFF, 0xFF};
        std::memcpy(&mask, m, 4);
        for (int i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, row + 4 * i, 4);
            v ^= mask;
            std::memcpy(row + 4 * i, &v, 4);
        }
    } else {
        for (int i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
}

void invertRect(RowImage& image, Rect rect, RowProgress* progress) {
    const int bpp = bytesPerPixel(image.type());
    for (int y = rect.top; y < rect.bottom; ++y) {
        // The offset is in bytes, so the left edge is scaled by the pixel size. Inverting the same
        // rectangle twice restores it.
        invertRow(image.writeRow(y) + rect.left * bpp, rect.width(), image.type());
        stepProgress(progress);
    }
}

MonoTables makeMonoTables() {
    MonoTables t;
    const float wr = 0.299f, wg = 0.587f, wb = 0.114f;
    for (int i = 0; i < 256; ++i) {
        // Each weight is rounded on its own. The largest entries are 76, 150 and 29, which add up
        // to exactly 255, so the sum of three lookups always fits a byte. The rounding can shift a
        // grey slightly: (4, 4, 4) becomes 1 + 2 + 0 = 3.
        t.red[i] = static_cast<uint8_t>(0.5L + static_cast<long double>(wr) * i);
        t.green[i] = static_cast<uint8_t>(0.5L + static_cast<long double>(wg) * i);
        t.blue[i] = static_cast<uint8_t>(0.5L + static_cast<long double>(wb) * i);
    }
    return t;
}

void convertToMono(RowImage& src, RowImage& dst, const MonoTables& t, RowProgress* progress) {
    const int w = src.width();
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* in = src.readRow(y);
        // One byte per pixel is written, so dst must be a grey picture at least as large as src.
        // It must also be a separate picture, since this request could end the life of the address
        // in.
        uint8_t* out = dst.writeRow(y);
        if (src.type() == kRgb32) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = in + 4 * x;
                out[x] = static_cast<uint8_t>(t.red[p[1]] + t.green[p[2]] + t.blue[p[3]]);
            }
        } else {
            std::memcpy(out, in, static_cast<size_t>(w));
        }
        stepProgress(progress);
    }
}

ToneTable lineArtTable(int threshold) {
    ToneTable t;
    // The threshold itself turns white: with 128, 127 gives 0 and 128 gives 255.
    for (int i = 0; i < 256; ++i) t[i] = i < threshold ? 0 : 255;
    return t;
}

ToneTable posterizeTable(int levels) {
    ToneTable t{};
    // Fewer than two levels would divide by zero in the step below.
    if (levels < 2) levels = 2;
    const int step = 255 / (levels - 1);
    const int run = 255 / levels;
    uint8_t level = 0;
    int count = 0;
    for (int i = 0; i < 256; ++i) {
        // Four levels give step 85 and run 63. The first run counts from 0 and later ones restart
        // at 1, so each holds 64 entries: 0, 85, 170 and 255.
        if (count <= run) {
            t[i] = level;
            ++count;
        } else {
            level = static_cast<uint8_t>(level + step);
            t[i] = level;
            count = 1;
        }
    }
    return t;
}

ToneTable contrastTable(int level, int adjustment) {
    ToneTable t;
    for (int i = 0; i < 256; ++i) {
        // The adjustment is a percentage slope around input 128, which itself maps to level. With
        // level 128 and adjustment 200, input 100 gives 72, while 10 and 200 fall outside the
        // range and are clamped to 0 and 255.
        const int v = static_cast<int>(static_cast<double>(adjustment) * (i - 128) * 0.01 + level);
        t[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
}

void lineArtRow(const uint8_t* in, uint8_t* out, int count, int type, const ToneTable& t) {
    if (type == kRgb32) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = in + 4 * i;
            // The plain mean of the three colours picks the entry, so (200, 100, 50) looks up 116
            // and all three channels get the same result.
            const uint8_t v = t[(p[1] + p[2] + p[3]) / 3];
            uint8_t* o = out + 4 * i;
            o[0] = p[0];
            o[1] = o[2] = o[3] = v;
        }
    } else {
        for (int i = 0; i < count; ++i) out[i] = t[in[i]];
    }
}

void mapRow(const uint8_t* in, uint8_t* out, int count, int type, const ToneTable& t) {
    if (type == kRgb32) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = in + 4 * i;
            uint8_t* o = out + 4 * i;
            o[0] = p[0];
            // Each channel is mapped independently, so unequal channels can change their
            // proportions and with them the hue.
            o[1] = t[p[1]];
            o[2] = t[p[2]];
            o[3] = t[p[3]];
        }
    } else {
        for (int i = 0; i < count; ++i) out[i] = t[in[i]];
    }
}

void applyTone(RowImage& src, int srcLeft, int srcTop, RowImage& dst, Rect rect, ToneKind kind,
               const ToneTable& table, RowProgress* progress) {
    // The type of dst is used for both pictures, so src must have the same one.
    const int type = dst.type();
    const int bpp = bytesPerPixel(type);
    const bool sameImage = &src == &dst;
    // Within one picture the writeRow request may invalidate the source address, so the source
    // pixels are copied out first. The buffer is allocated once and reused for each row; with two
    // pictures it stays empty.
    std::vector<uint8_t> copy(sameImage ? static_cast<size_t>(rect.width()) * bpp : 0);
    for (int i = 0; i < rect.height(); ++i) {
        const uint8_t* in = src.readRow(srcTop + i) + srcLeft * bpp;
        if (sameImage) {
            std::memcpy(copy.data(), in, copy.size());
            in = copy.data();
        }
        uint8_t* out = dst.writeRow(rect.top + i) + rect.left * bpp;
        if (kind == ToneKind::LineArt)
            lineArtRow(in, out, rect.width(), type, table);
        else
            mapRow(in, out, rect.width(), type, table);
        stepProgress(progress);
    }
}

}  // namespace orv::imaging
