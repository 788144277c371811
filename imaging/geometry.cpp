/*
 * Moves and scales pictures through readRow and writeRow, one row at a time, with grey pixels of
 * one byte and colour pixels of four. Placing and resizing are split in two: a plan function works
 * out sizes and offsets without touching pixels, and a row loop then carries the plan out. For a
 * resize, axisTaps turns each axis plan into a list of source positions, the vertical stage
 * gathers rows into 16-bit samples, and the horizontal stage writes the finished bytes. No state
 * outlives a call. Rectangles, plans and matching pixel types are taken as given by the row loops,
 * which do not clip them.
 */
#include "imaging/geometry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orv::imaging {

// --- Rotation ---------------------------------------------------------------

int rotateBandCount(int newHeight, int bandRows) {
    bandRows = std::max(1, bandRows);
    // Rounds up, so a partly filled last band counts as a full pass: 10 new rows in bands of 4
    // give (10 + 3) / 4 = 3. A zero height gives 0.
    return (newHeight + bandRows - 1) / bandRows;
}

namespace {

// Source rows are gathered a few at a time so that each band row receives a
// run of consecutive pixels per gather instead of one.
constexpr int kTileRows = 16;

// For each band, copies a narrow strip of source columns into `tile`, 16 rows at a time, and turns
// it into `band`. Destination rows are written only after the whole source has been walked,
// because a single source row contributes just one pixel to each new row. A larger band therefore
// means fewer passes over the source, at the cost of a larger buffer.
template <typename Pixel>
void rotateT(RowImage& src, RowImage& dst, bool left, int bandRows, RowProgress* progress) {
    const int w = src.width();
    const int h = src.height();
    const int newWidth = h;
    const int newHeight = w;
    // A band taller than the new image would only waste memory; cutting it down leaves one pass,
    // which agrees with rotateBandCount.
    bandRows = std::clamp(bandRows, 1, std::max(1, newHeight));
    std::vector<Pixel> band(static_cast<size_t>(bandRows) * newWidth);
    std::vector<Pixel> tile(static_cast<size_t>(kTileRows) * bandRows);

    for (int y0 = 0; y0 < newHeight; y0 += bandRows) {
        const int rows = std::min(bandRows, newHeight - y0);
        // The band's new rows y0 .. y0 + rows - 1 come from a contiguous run of
        // source columns.
        const int col0 = left ? w - (y0 + rows) : y0;
        for (int r0 = 0; r0 < h; r0 += kTileRows) {
            const int tileRows = std::min(kTileRows, h - r0);
            for (int t = 0; t < tileRows; ++t) {
                const auto* row = reinterpret_cast<const Pixel*>(src.readRow(r0 + t));
                // The tile is packed with a stride of `rows`, not `bandRows`, so the reads below
                // must use the same stride in a short last band. The pixels are copied out at
                // once, so no source row pointer is kept across the next readRow.
                std::memcpy(&tile[static_cast<size_t>(t) * rows], row + col0, sizeof(Pixel) * rows);
                stepProgress(progress);
            }
            for (int k = 0; k < rows; ++k) {
                // Band row k is new row y0 + k; its source column index in the tile.
                const int c = left ? rows - 1 - k : k;
                Pixel* out = &band[static_cast<size_t>(k) * newWidth];
                // Rotating left, source row r becomes new column r; rotating right, it becomes
                // column h - 1 - r. With w = 10, y0 = 8 and two rows left, a left turn has col0 =
                // 0, and k = 0 picks c = 1, which is old column 10 - 1 - 8.
                if (left) {
                    for (int t = 0; t < tileRows; ++t) out[r0 + t] = tile[static_cast<size_t>(t) * rows + c];
                } else {
                    for (int t = 0; t < tileRows; ++t)
                        out[h - 1 - (r0 + t)] = tile[static_cast<size_t>(t) * rows + c];
                }
            }
        }
        for (int k = 0; k < rows; ++k)
            std::memcpy(dst.writeRow(y0 + k), &band[static_cast<size_t>(k) * newWidth], sizeof(Pixel) * newWidth);
    }
}

}  // namespace

void rotateImage(RowImage& src, RowImage& dst, bool left, int bandRows, RowProgress* progress) {
    // Only the pixel size matters here, so colour moves as whole 32-bit units and its channel
    // order is kept.
    if (src.type() == kRgb32)
        rotateT<uint32_t>(src, dst, left, bandRows, progress);
    else
        rotateT<uint8_t>(src, dst, left, bandRows, progress);
}

// --- Mirror -----------------------------------------------------------------

void mirrorRow(uint8_t* row, int count, int bpp) {
    if (bpp == 4) {
        // Swaps whole four-byte groups so that the channels inside a pixel keep their order. The
        // middle pixel of an odd count stays put, and a count of 0 starts with j = -1 and does
        // nothing.
        for (int i = 0, j = count - 1; i < j; ++i, --j) {
            uint8_t t[4];
            std::memcpy(t, row + 4 * i, 4);
            std::memcpy(row + 4 * i, row + 4 * j, 4);
            std::memcpy(row + 4 * j, t, 4);
        }
    } else {
        std::reverse(row, row + count);
    }
}

void mirrorRect(RowImage& image, Rect rect, RowProgress* progress) {
    const int bpp = bytesPerPixel(image.type());
    for (int y = rect.top; y < rect.bottom; ++y) {
        mirrorRow(image.writeRow(y) + rect.left * bpp, rect.width(), bpp);
        stepProgress(progress);
    }
}

// --- Crop -------------------------------------------------------------------

void copyRect(RowImage& src, Rect rect, RowImage& dst, RowProgress* progress) {
    // The source's pixel size is used for both images, so `dst` must have the same type.
    const int bpp = bytesPerPixel(src.type());
    for (int i = 0; i < rect.height(); ++i) {
        const uint8_t* from = src.readRow(rect.top + i) + rect.left * bpp;
        std::memcpy(dst.writeRow(i), from, static_cast<size_t>(rect.width()) * bpp);
        stepProgress(progress);
    }
}

// --- Border -----------------------------------------------------------------

uint32_t borderValue(int type, Rgb border) {
    if (type != kRgb32) return static_cast<uint32_t>(luminance(border));
    // Built as bytes and copied, not shifted together, so the order in memory is the same on any
    // byte order. fillRowPixels copies the value back the same way.
    const uint8_t px[4] = {0, border.r, border.g, border.b};
    uint32_t v;
    std::memcpy(&v, px, 4);
    return v;
}

void fillRowPixels(uint8_t* row, int count, int type, uint32_t value) {
    if (type == kRgb32) {
        for (int i = 0; i < count; ++i) std::memcpy(row + 4 * i, &value, 4);
    } else {
        // Grey uses the low byte alone, which is where borderValue puts the luminance.
        std::memset(row, static_cast<int>(value & 0xFF), static_cast<size_t>(count));
    }
}

// --- Place ------------------------------------------------------------------

namespace {

// One direction of a placement: a shrinking canvas takes part of the old
// picture, a growing one puts all of it at an offset.
void placeAxis(int oldLength, int newLength, bool centred, int& src, int& dst, int& copy) {
    // Halves are rounded down: 101 to 50 gives d = -51 and src = 25, while 40 to 47 gives d = 7
    // and dst = 3, leaving the odd pixel on the far side. Equal lengths take the second branch and
    // copy everything at offset 0.
    const int d = newLength - oldLength;
    src = dst = 0;
    if (d < 0) {
        copy = newLength;
        if (centred) src = -d / 2;
    } else {
        copy = oldLength;
        if (centred) dst = d / 2;
    }
}

}  // namespace

PlacePlan planPlace(int oldWidth, int oldHeight, int newWidth, int newHeight, bool centred) {
    PlacePlan p;
    placeAxis(oldWidth, newWidth, centred, p.srcX, p.dstX, p.copyWidth);
    placeAxis(oldHeight, newHeight, centred, p.srcY, p.dstY, p.copyHeight);
    return p;
}

void placeImage(RowImage& src, RowImage& dst, bool centred, Rgb border, RowProgress* progress) {
    const int type = dst.type();
    const int bpp = bytesPerPixel(type);
    const PlacePlan p = planPlace(src.width(), src.height(), dst.width(), dst.height(), centred);
    const uint32_t value = borderValue(type, border);
    for (int y = 0; y < dst.height(); ++y) {
        uint8_t* out = dst.writeRow(y);
        // The whole row is filled first and the picture copied over it, so the left and right
        // borders need no separate handling. Rows outside the copied range keep just the fill.
        fillRowPixels(out, dst.width(), type, value);
        const int sy = y - p.dstY;
        if (sy >= 0 && sy < p.copyHeight) {
            // The destination row address stays valid: the source is another image.
            const uint8_t* in = src.readRow(p.srcY + sy);
            std::memcpy(out + p.dstX * bpp, in + p.srcX * bpp, static_cast<size_t>(p.copyWidth) * bpp);
        }
        stepProgress(progress);
    }
}

// --- Resize -----------------------------------------------------------------

ResizeAxis planAxis(int source, int target) {
    ResizeAxis a;
    // Enlarging implies a target of at least 2 for a source of at least 1, so the denominator
    // stays above 0. Equal sizes go to the other branch, where factor 1 and numerator 0 make a
    // plain copy.
    if (target > source) {
        a.enlarge = true;
        a.count = target;
        a.numerator = source - 1;
        a.denominator = target - 1;
    } else {
        a.factor = source / target;
        a.count = std::min(source / a.factor, target);
        // The numerator is the remainder to be spread over the blocks: 100 to 30 gives factor 3,
        // count 30 and remainder 10, so ten blocks take a fourth sample and 20 * 3 + 10 * 4 = 100.
        a.numerator = source - a.count * a.factor;
        a.denominator = target;
    }
    return a;
}

ResizePlan planResize(int ws, int hs, int wd, int hd, bool aspect) {
    int wa = wd;
    int ha = hd;
    // Computes the width that fits the full height and the height that fits the full width, each
    // rounded to nearest. The old sizes must not be 0, as they are divisors.
    if (aspect) {
        wa = static_cast<int>(static_cast<double>(ws) * hd / hs + 0.5);
        ha = static_cast<int>(static_cast<double>(hs) * wd / ws + 0.5);
    }
    ResizePlan p;
    // If the height belonging to the full width fits, the width is filled; otherwise the height
    // is. 640 x 480 into 100 x 100 gives ha = 75, hence 100 x 75; 10 x 15 into 8 x 8 gives ha =
    // 12, hence 5 x 8. Without `aspect`, ha equals hd and the whole target is used.
    if (hd >= ha) {
        p.scaledWidth = wd;
        p.scaledHeight = ha;
    } else {
        p.scaledWidth = wa;
        p.scaledHeight = hd;
    }
    // Very flat or narrow pictures could round to 0, which planAxis would then divide by. The
    // target sizes must be at least 1 for these limits to hold.
    p.scaledWidth = std::clamp(p.scaledWidth, 1, wd);
    p.scaledHeight = std::clamp(p.scaledHeight, 1, hd);
    p.borderTop = (hd - p.scaledHeight) / 2;
    p.borderLeft = (wd - p.scaledWidth) / 2;
    p.horizontal = planAxis(ws, p.scaledWidth);
    p.vertical = planAxis(hs, p.scaledHeight);
    return p;
}

namespace {

// One output sample's source: interpolation between `first` and first + 1
// with weight/256 of the latter, or the average of `span` samples from `first`.
struct Tap {
    int first;
    int span;    // averaging only
    int weight;  // interpolation only
};

// Runs the accumulator of one direction once and records, per output sample,
// which source samples it takes.
std::vector<Tap> axisTaps(const ResizeAxis& a, int source) {
    std::vector<Tap> taps;
    taps.reserve(static_cast<size_t>(a.count));
    int acc = 0;
    if (a.enlarge) {
        int next = 1;
        for (int j = 0; j < a.count; ++j) {
            const int w = a.denominator > 0 ? acc * 256 / a.denominator : 0;
            taps.push_back({next - 1, 0, w});
            acc += a.numerator;
            // The strict comparison lets the accumulator rest at the denominator, giving weight
            // 256, which takes all of first + 1. For 8 to 15 (7 over 14) the weights run 0, 128,
            // 256, then 128 from the next sample on, and the last output lands exactly on sample
            // 7.
            if (acc > a.denominator) {
                acc -= a.denominator;
                ++next;
            }
        }
        // The weight never asks for a sample past the end.
        for (auto& t : taps) {
            if (t.first >= source - 1) {
                t.first = source - 1;
                t.weight = 0;
            }
        }
    } else {
        int at = 0;
        for (int j = 0; j < a.count; ++j) {
            int span = a.factor;
            acc += a.numerator;
            // The remainder builds up until it is worth one more sample: 100 to 30 adds 10 each
            // time, so every third block has 4. The second condition allows the extra sample only
            // while one is left.
            if (acc >= a.denominator && at + span < source) {
                acc -= a.denominator;
                ++span;
            }
            span = std::min(span, source - at);
            taps.push_back({at, span, 0});
            at += span;
        }
    }
    return taps;
}

// Horizontal stage: `in` holds one 16-bit sample per byte of a source row,
// `channels` bytes per pixel; `out` receives bytes (byte 0 of colour pixels 0).
void horizontalStage(const uint16_t* in, uint8_t* out, const std::vector<Tap>& taps, bool enlarge, int bpp) {
    // Byte 0 of a colour pixel is not a channel; it is skipped here and written as 0 below.
    const int first = bpp == 4 ? 1 : 0;
    const int n = static_cast<int>(taps.size());
    if (enlarge) {
        for (int j = 0; j < n; ++j) {
            const Tap& t = taps[j];
            const uint16_t* p = in + t.first * bpp;
            uint8_t* o = out + j * bpp;
            if (bpp == 4) o[0] = 0;
            if (t.weight == 0) {
                for (int c = first; c < bpp; ++c) o[c] = static_cast<uint8_t>(p[c]);
            } else {
                const int w = t.weight;
                for (int c = first; c < bpp; ++c)
                    o[c] = static_cast<uint8_t>(((256 - w) * p[c] + w * p[c + bpp]) / 256);
            }
        }
    } else {
        for (int j = 0; j < n; ++j) {
            const Tap& t = taps[j];
            const uint16_t* p = in + t.first * bpp;
            uint8_t* o = out + j * bpp;
            if (bpp == 4) o[0] = 0;
            for (int c = first; c < bpp; ++c) {
                unsigned sum = 0;
                for (int k = 0; k < t.span; ++k) sum += p[k * bpp + c];
                o[c] = static_cast<uint8_t>(sum / static_cast<unsigned>(t.span));
            }
        }
    }
}

}  // namespace

void resizeImage(RowImage& src, RowImage& dst, const ResizePlan& plan, Rgb border, RowProgress* progress) {
    const int type = dst.type();
    const int bpp = bytesPerPixel(type);
    const int rowBytes = src.rowBytes();
    const uint32_t value = borderValue(type, border);
    // Counts and factors come from the plan but the positions are laid out against `src`, so the
    // plan must have been made for this source and this destination size.
    const std::vector<Tap> hTaps = axisTaps(plan.horizontal, src.width());
    const std::vector<Tap> vTaps = axisTaps(plan.vertical, src.height());

    // The two 16-bit work rows: the vertical stage's result and, when
    // interpolating, the previous source row.
    std::vector<uint16_t> samples(static_cast<size_t>(rowBytes));
    std::vector<uint16_t> previous(static_cast<size_t>(rowBytes));
    std::vector<uint32_t> sums(plan.vertical.enlarge ? 0 : static_cast<size_t>(rowBytes));
    // Number of the source row held in `previous`. Neighbouring output rows often share their
    // first row when enlarging, so it is fetched again only when it changes; -1 matches no row and
    // forces the first read.
    int previousRow = -1;

    const int pictureEnd = plan.borderTop + plan.scaledHeight;
    const bool framed = plan.scaledWidth < dst.width();
    for (int y = 0; y < dst.height(); ++y) {
        uint8_t* out = nullptr;
        if (y < plan.borderTop || y >= pictureEnd) {
            fillRowPixels(dst.writeRow(y), dst.width(), type, value);
            stepProgress(progress);
            continue;
        }
        const Tap& t = vTaps[y - plan.borderTop];
        if (plan.vertical.enlarge) {
            if (previousRow != t.first) {
                const uint8_t* r = src.readRow(t.first);
                for (int i = 0; i < rowBytes; ++i) previous[i] = r[i];
                previousRow = t.first;
            }
            if (t.weight == 0) {
                std::copy(previous.begin(), previous.end(), samples.begin());
            } else {
                const uint8_t* next = src.readRow(t.first + 1);
                const int w = t.weight;
                for (int i = 0; i < rowBytes; ++i)
                    samples[i] = static_cast<uint16_t>(((256 - w) * previous[i] + w * next[i]) / 256);
            }
        } else {
            std::fill(sums.begin(), sums.end(), 0u);
            for (int k = 0; k < t.span; ++k) {
                const uint8_t* r = src.readRow(t.first + k);
                for (int i = 0; i < rowBytes; ++i) sums[i] += r[i];
            }
            // Division truncates here and again in the horizontal stage, so the result can be
            // lower than a single division over the whole block would give.
            const unsigned span = static_cast<unsigned>(t.span);
            for (int i = 0; i < rowBytes; ++i) samples[i] = static_cast<uint16_t>(sums[i] / span);
        }
        out = dst.writeRow(y);
        // Needed only when the picture is narrower than the canvas; otherwise the horizontal stage
        // overwrites every pixel of the row.
        if (framed) fillRowPixels(out, dst.width(), type, value);
        horizontalStage(samples.data(), out + plan.borderLeft * bpp, hTaps, plan.horizontal.enlarge, bpp);
        stepProgress(progress);
    }
}

}  // namespace orv::imaging
