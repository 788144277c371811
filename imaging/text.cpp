/*
 * Turns text into a one-byte-per-pixel mask, finds the box around its ink, fits that box into the
 * image and paints it. The mask is never cut to size: a placed text pairs the ink box with an
 * image rectangle, and looking up an image pixel translates it back into the mask. Painting sets
 * the ink pixels, and the optional second pass blends the colour into their neighbours, judging
 * them by the mask and not by the image.
 */
#include "imaging/text.h"

#include <algorithm>
#include <array>

namespace orv::imaging {

int pointsToPixels(int points, int dpi) {
    const long long p = static_cast<long long>(points) * dpi;
    // Adding 36, half of 72, rounds to nearest, and negative products are rounded by magnitude. At
    // 96 dpi, 11 points give (1056 + 36) / 72 = 15.
    return static_cast<int>(p >= 0 ? (p + 36) / 72 : -((-p + 36) / 72));
}

std::vector<std::string> textLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // A line is stored only when its carriage return is met: "ab\r\rcd" gives "ab" and an
            // empty line, and "cd" is dropped.
            lines.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

std::optional<TextMask> renderText(FontServices& fonts, const TextFont& font, int points, TextAlign align,
                                   std::string_view text) {
    TextFont f = font;
    f.height = -pointsToPixels(points, fonts.screenPixelsPerInchY());
    const auto face = fonts.createFont(f);
    if (!face) return std::nullopt;
    const std::vector<std::string> lines = textLines(text);
    const int lineHeight = std::max(1, face->lineHeight());
    // Starting at 1 keeps the mask at least one column wide when the lines are empty or there are
    // none.
    int width = 1;
    std::vector<int> extents;
    for (const auto& l : lines) {
        extents.push_back(face->extent(l));
        width = std::max(width, extents.back());
    }
    // Computed in 64 bits so that a huge number of lines reaches the limit test below without
    // overflowing.
    const long long height = static_cast<long long>(lineHeight) * static_cast<long long>(lines.size());
    // A monochrome bitmap of the platform is limited to 32767 pixels a side.
    if (width > 32767 || height > 32767) return std::nullopt;
    // No lines give a mask of height 0, whose ink box is empty. A mask within the limits can still
    // take about 1 GB, so the caller must expect bad_alloc.
    TextMask mask(width, static_cast<int>(std::max<long long>(height, 0)));
    for (size_t i = 0; i < lines.size(); ++i) {
        // With width 100 and a line of 61, right alignment starts at 39 and centring at 39 / 2 =
        // 19.
        int x = 0;
        if (align == TextAlign::Right) x = width - extents[i];
        if (align == TextAlign::Centre) x = (width - extents[i]) / 2;
        face->draw(mask, x, lineHeight * static_cast<int>(i), lines[i]);
    }
    return mask;
}

Rect inkBox(const TextMask& mask) {
    // Starts inside out so that the first ink pixel sets all four sides: ink at (3, 5) alone gives
    // 3, 5, 4, 6. Without ink the box stays inverted and is returned as the zero rectangle.
    Rect r{mask.width, mask.height, 0, 0};
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (mask.ink(x, y)) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    if (r.empty()) return {};
    return r;
}

namespace {

// Keeps [lo, hi) inside [1, limit - 1).
void keepInside(int& lo, int& hi, int limit) {
    // Both steps shift the span without changing its length, so it must be no longer than limit -
    // 2; otherwise the second step pushes lo back below 1.
    if (lo <= 0) {
        hi += 1 - lo;
        lo = 1;
    }
    if (hi > limit - 1) {
        lo -= hi - (limit - 1);
        hi = limit - 1;
    }
}

}  // namespace

TextPlacement placeText(Rect ink, int anchorX, int anchorY, int imageWidth, int imageHeight) {
    TextPlacement p;
    Rect& r = p.rect;
    r = {anchorX, anchorY, anchorX + ink.width(), anchorY + ink.height()};
    // An oversized box gives up its anchor and is shortened first, as keepInside needs. On an
    // image 100 wide, ink of 120 becomes 0 to 98 and is then shifted to 1 to 99. The right or
    // bottom part of the ink is what gets lost.
    if (ink.width() > imageWidth - 2) {
        r.left = 0;
        r.right = imageWidth - 2;
        p.clipped = true;
    }
    if (ink.height() > imageHeight - 2) {
        r.top = 0;
        r.bottom = imageHeight - 2;
        p.clipped = true;
    }
    keepInside(r.left, r.right, imageWidth);
    keepInside(r.top, r.bottom, imageHeight);
    return p;
}

Rect moveText(Rect rect, int dx, int dy, int imageWidth, int imageHeight) {
    Rect r{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
    keepInside(r.left, r.right, imageWidth);
    keepInside(r.top, r.bottom, imageHeight);
    return r;
}

void paintText(RowImage& image, const PlacedText& text, Rgb colour, RowProgress* progress) {
    const int type = image.type();
    const uint8_t grey = static_cast<uint8_t>(luminance(colour));
    // Rows and columns are not clipped here, so the rectangle must already lie inside the image,
    // as placeText and moveText arrange.
    for (int y = text.rect.top; y < text.rect.bottom; ++y) {
        uint8_t* row = image.writeRow(y);
        for (int x = text.rect.left; x < text.rect.right; ++x) {
            if (!text.at(x, y)) continue;
            if (type == kRgb32) {
                uint8_t* p = row + 4 * x;
                p[0] = 0;
                p[1] = colour.r;
                p[2] = colour.g;
                p[3] = colour.b;
            } else {
                row[x] = grey;
            }
        }
        stepProgress(progress);
    }
}

int antiAliasCoverage(int sideInk, int diagonalInk) {
    static constexpr std::array<int, 20> kCoverage = {3,  4,  5,  6,  7,  10, 11, 12, 13, 14,
                                                      13, 14, 15, 16, 17, 16, 17, 18, 19, 20};
    if (sideInk <= 0) return 0;
    // With 1 to 4 side neighbours and 0 to 4 diagonal ones the index runs from 0 to 19. Two sides
    // and one diagonal give index 6, which is 11 twentieths of the text colour.
    return kCoverage[static_cast<size_t>(5 * sideInk + diagonalInk - 5)];
}

void antiAliasText(RowImage& image, const PlacedText& text, Rgb colour) {
    const int type = image.type();
    const int h = image.height();
    const int left = std::max(0, text.rect.left - 1);
    const int right = std::min(image.width(), text.rect.right + 1);
    const int top = std::max(0, text.rect.top - 1);
    const int bottom = std::min(h, text.rect.bottom + 1);
    const int grey = luminance(colour);
    // Weighted mean in twentieths, truncated: black ink over 255 with c = 11 gives 255 * 9 / 20 =
    // 114.
    auto blend = [](int ink, int old, int c) { return static_cast<uint8_t>((ink * c + old * (20 - c)) / 20); };
    for (int y = top; y < bottom; ++y) {
        // At the image's top and bottom the missing neighbour row is the row itself.
        const int up = y > 0 ? y - 1 : y;
        const int down = y + 1 < h ? y + 1 : y;
        uint8_t* row = nullptr;
        for (int x = left; x < right; ++x) {
            if (text.at(x, y)) continue;
            const int a = text.at(x - 1, y) + text.at(x + 1, y) + text.at(x, up) + text.at(x, down);
            // Ink touching only at a corner does not colour a pixel; diagonals just strengthen
            // pixels that also have ink at a side.
            if (a == 0) continue;
            const int d = text.at(x - 1, up) + text.at(x + 1, up) + text.at(x - 1, down) + text.at(x + 1, down);
            const int c = antiAliasCoverage(a, d);
            // The row is requested at its first changed pixel, so rows without any change are
            // never opened for writing. The address holds for the rest of the row because no other
            // row is requested meanwhile.
            if (!row) row = image.writeRow(y);
            if (type == kRgb32) {
                uint8_t* p = row + 4 * x;
                p[1] = blend(colour.r, p[1], c);
                p[2] = blend(colour.g, p[2], c);
                p[3] = blend(colour.b, p[3], c);
            } else {
                row[x] = blend(grey, row[x], c);
            }
        }
    }
}

}  // namespace orv::imaging
