// A block font for tests: every character but a space is a 2 x 4 block of ink
// at (0, 1) of a 3 x 5 cell. It stands in for the host's fonts, whose glyph
// shapes the text tool never depends on.
#pragma once

#include "imaging/text.h"

namespace orv::imaging::test {

class BlockFace final : public FontFace {
public:
    int lineHeight() const override { return 5; }
    int extent(std::string_view line) const override { return 3 * static_cast<int>(line.size()); }
    void draw(TextMask& mask, int x, int y, std::string_view line) const override {
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == ' ') continue;
            for (int dy = 1; dy < 5; ++dy)
                for (int dx = 0; dx < 2; ++dx) mask.setInk(x + 3 * static_cast<int>(i) + dx, y + dy);
        }
    }
};

class BlockFonts final : public FontServices {
public:
    int screenPixelsPerInchY() const override { return 96; }
    std::unique_ptr<FontFace> createFont(const TextFont& font) override {
        last = font;
        if (fail) return nullptr;
        return std::make_unique<BlockFace>();
    }
    TextFont last;
    bool fail = false;
};

}  // namespace orv::imaging::test
