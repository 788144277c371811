// The parts of the primitive table both families share: logical colours,
// text, and the walk of image display over source lines, zoom and
// orientation.
#include "primitives.h"

#include <algorithm>

namespace orv::dosapp {

// Logical colour -1 means leave the screen alone, so it is tested before the colour table is
// consulted.
void Primitives::FillRect(int x, int y, int width, int height, int logical, int style)
{
    if (logical == -1)
        return;
    fill(x, y, width, height, d_.colours().choiceOf(logical), style);
}

void Primitives::DrawText(int x, int y, std::string_view text, int logical)
{
    const uint8_t choice = d_.colours().choiceOf(logical);
    const auto& font = d_.font();
    for (size_t i = 0; i < text.size(); ++i) {
        const int cx = x + static_cast<int>(i) * 8;
        // Characters only move further right from here, so the rest of the text is off the screen
        // too.
        if (cx >= screenWidth())
            break;
        // The cast keeps codes above 127 from becoming negative font indexes.
        const uint8_t c = static_cast<uint8_t>(text[i]);
        for (int row = 0; row < 8; ++row)
            if (const uint8_t bits = font[c * 8 + row]; bits && y + row >= 0 && y + row < screenHeight())
                glyphRow(cx, y + row, bits, choice);
    }
}

// Must run before ImageLines. Zoom counts in quarters: 4 shows one pixel per source pixel, 8
// doubles them (factor_ 2), 2 takes every second one and 1 every fourth (step_ 4).
void Primitives::ImageBegin(const ImageParams& p)
{
    img_ = p;
    factor_ = std::max(p.zoom / 4, 1);
    step_ = p.zoom >= 4 ? 1 : (p.zoom >= 2 ? 2 : 4);
    // Rounds up so that a partial step still shows: 101 columns at step 4 give 26.
    shownCols_ = (p.width + step_ - 1) / step_;
    shownLines_ = (p.height + step_ - 1) / step_;
    // No more than the screen from (x, y) can show.
    const bool rotated = p.orientation & 1;
    // A rotated image runs its source columns down the screen, so the limits swap.
    const int across = std::max(rotated ? screenHeight() - p.y : screenWidth() - p.x, 0) / factor_;
    int down = std::max(rotated ? screenWidth() - p.x : screenHeight() - p.y, 0) / factor_;
    int acrossShown = across;
    // One in four is dropped later, so a third more source lines fit: 350 screen lines take 466.
    if (squeezeVertically()) {
        if (rotated)
            acrossShown = across * 4 / 3;
        else
            down = down * 4 / 3;
    }
    shownCols_ = std::min(shownCols_, acrossShown);
    shownLines_ = std::min(shownLines_, down);
    // Start each image with empty error lines (planar) and a fresh pass.
    std::vector<uint8_t> none;
    quantise(nullptr, 0, none);
}

// Returns -1 when there is nothing more to show, 0 when this source line is skipped, and otherwise
// the screen lines (or columns, if rotated) it filled.
int Primitives::ImageLines(int line)
{
    if (line < 0 || line >= img_.height || img_.block == kNoBlock)
        return -1;
    if (line % step_ != 0)
        return 0;
    const int shown = line / step_;
    if (shown >= shownLines_)
        return -1;
    const bool rotated = img_.orientation & 1;
    const bool squeeze = squeezeVertically();
    if (squeeze && !rotated && shown % 4 == 3)
        return 0;  // EGA: of every four lines one is left out
    const int bpp = img_.colour ? 3 : 1;
    const uint32_t first = img_.startOffset + static_cast<uint32_t>(line) * img_.lineLength;
    // Reaches just to the end of the last sampled pixel: 10 colour columns at step 2 need (9 * 2 +
    // 1) * 3 = 57 bytes.
    const uint32_t bytes = static_cast<uint32_t>(((shownCols_ - 1) * step_ + 1) * bpp);
    // Hinting at the rest of the image lets one window serve the lines that follow.
    const uint32_t rest = static_cast<uint32_t>(img_.height - line) * img_.lineLength;
    const uint8_t* src = d_.mab().getPtr(img_.block, first, bytes, rest, true, false);
    line_.resize(static_cast<size_t>(shownCols_) * bpp);
    for (int j = 0; j < shownCols_; ++j)
        for (int c = 0; c < bpp; ++c)
            line_[static_cast<size_t>(j) * bpp + c] = src[static_cast<size_t>(j) * step_ * bpp + c];
    quantise(line_.data(), shownCols_, row_);

    const int f = factor_;
    // Closes the gaps left by dropped entries: 0, 1, 2, 4, 5 become 0, 1, 2, 3, 4.
    auto squeezed = [squeeze](int i) { return squeeze ? i - i / 4 : i; };
    if (!rotated) {
        const int lines = squeeze ? squeezed(shownLines_ - 1) + 1 : shownLines_;
        const int sy = squeezed(shown);
        // Orientation 2 turns the image by 180 degrees: lines fill from the bottom and columns are
        // mirrored below.
        const int y0 = img_.y + (img_.orientation == 2 ? (lines - 1 - sy) : sy) * f;
        std::vector<uint8_t> screen(static_cast<size_t>(shownCols_) * f);
        for (int j = 0; j < shownCols_; ++j) {
            const uint8_t v = row_[img_.orientation == 2 ? shownCols_ - 1 - j : j];
            std::fill_n(screen.begin() + static_cast<ptrdiff_t>(j) * f, f, v);
        }
        for (int k = 0; k < f; ++k)
            putRow(img_.x, y0 + k, screen.data(), static_cast<int>(screen.size()));
        return f;
    }
    const int cols = squeeze ? squeezed(shownCols_ - 1) + 1 : shownCols_;
    // Orientation 1 puts the first line at the right and runs its columns downwards; orientation 3
    // starts at the left and runs them upwards.
    const int x0 = img_.x + (img_.orientation == 1 ? shownLines_ - 1 - shown : shown) * f;
    for (int j = 0; j < shownCols_; ++j) {
        if (squeeze && j % 4 == 3)
            continue;
        const int sj = squeezed(j);
        const int y0 = img_.y + (img_.orientation == 1 ? sj : cols - 1 - sj) * f;
        fill(x0, y0, f, f, row_[j], 0);
    }
    return f;
}

}  // namespace orv::dosapp
