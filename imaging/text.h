// The text tool's pictures: the text mask drawn through the host's fonts,
// its placement on the image and the painting with optional anti-aliasing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/rows.h"

namespace orv::imaging {

// A monochrome mask, one byte per pixel, nonzero where there is ink.
struct TextMask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;

    TextMask() = default;
    TextMask(int w, int h) : width(w), height(h), bits(static_cast<size_t>(w) * h, 0) {}
    bool ink(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && bits[static_cast<size_t>(y) * width + x] != 0;
    }
    void setInk(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height) bits[static_cast<size_t>(y) * width + x] = 1;
    }
};

// The font of the text settings, in the terms of the platform's logical font.
struct TextFont {
    std::string face;
    int height = 0;  // negative: character height in pixels
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
};

// One font made by the host. Glyph shapes are the host's business.
class FontFace {
public:
    virtual ~FontFace() = default;
    virtual int lineHeight() const = 0;                    // character height
    virtual int extent(std::string_view line) const = 0;  // width of the drawn line
    // Inks the line with its top-left corner at (x, y); pixels outside the
    // mask are dropped.
    virtual void draw(TextMask& mask, int x, int y, std::string_view line) const = 0;
};

// Font services the platform layer provides.
class FontServices {
public:
    virtual ~FontServices() = default;
    virtual int screenPixelsPerInchY() const = 0;
    // nullptr when the font cannot be made.
    virtual std::unique_ptr<FontFace> createFont(const TextFont& font) = 0;
};

enum class TextAlign : int { Left = 0, Right = 1, Centre = 2 };

// size x dpi / 72 rounded to nearest, as MulDiv does.
int pointsToPixels(int points, int dpi);

// Splits the stored text into its lines: one per carriage return (13).
std::vector<std::string> textLines(std::string_view text);

// Draws the lines into a new mask: width = widest extent (at least 1), height
// = line height x lines, each line aligned within the width. Empty when the
// font cannot be made or the mask would be absurdly large.
std::optional<TextMask> renderText(FontServices& fonts, const TextFont& font, int points, TextAlign align,
                                   std::string_view text);

// Smallest rectangle of the mask holding all ink; empty when there is none.
Rect inkBox(const TextMask& mask);

// The ink box placed with its top-left at the anchor and kept inside the
// image with a margin of one pixel; `clipped` tells that it had to be cut
// to the image.
struct TextPlacement {
    Rect rect;
    bool clipped = false;
};
TextPlacement placeText(Rect ink, int anchorX, int anchorY, int imageWidth, int imageHeight);

// Moves the text rectangle by (dx, dy), kept inside the image as placement does.
Rect moveText(Rect rect, int dx, int dy, int imageWidth, int imageHeight);

// The ink at image pixel (x, y) of a placed text: inside its rectangle and
// set in the mask at the same place of the ink box.
struct PlacedText {
    const TextMask* mask = nullptr;
    Rect ink;   // in the mask
    Rect rect;  // on the image
    bool at(int x, int y) const {
        if (x < rect.left || y < rect.top || x >= rect.right || y >= rect.bottom) return false;
        return mask->ink(ink.left + x - rect.left, ink.top + y - rect.top);
    }
};

void paintText(RowImage& image, const PlacedText& text, Rgb colour, RowProgress* progress);

// Blends the text colour into the non-ink pixels around the ink, within the
// text rectangle enlarged by one pixel.
int antiAliasCoverage(int sideInk, int diagonalInk);  // 0 when sideInk is 0
void antiAliasText(RowImage& image, const PlacedText& text, Rgb colour);

}  // namespace orv::imaging
