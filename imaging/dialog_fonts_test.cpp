// The text tool over the host's fonts (DejaVu Sans from fonts-dejavu-core).
#include "imaging/dialog_fonts.h"

#include <gtest/gtest.h>

#include "win/fonts.h"
#include "win/gdi.h"

namespace orv::imaging {
namespace {

// Counts the inked pixels of a rectangle whose right and bottom edges are excluded, so
// neighbouring areas share no pixel.
int InkIn(const TextMask& m, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += m.ink(x, y);
    return n;
}

TEST(HostFontServices, RendersAlignedLinesAtTheScreenResolution) {
    // Starts from the current settings and changes just the resolution, which has to be set before
    // any font size is worked out from it.
    win::ScreenSettings screen = win::Screen();
    screen.logPixelsY = 96;
    win::SetScreen(screen);
    HostFontServices fonts;
    EXPECT_EQ(fonts.screenPixelsPerInchY(), 96);
    TextFont font;
    font.face = "DejaVu Sans";
    font.weight = 700;

    // The same font made directly gives the expected measures. Its height is 12 * 96 / 72 = 16,
    // and the minus sign asks for character height, not cell height.
    win::LOGFONT lf;
    lf.lfFaceName = font.face;
    lf.lfHeight = -16;  // 12 points at 96 pixels per inch
    lf.lfWeight = 700;
    const auto host = win::HostFont::Create(lf);
    ASSERT_NE(host, nullptr);
    const int line = host->Height();
    const int wide = host->Extent("Wide line");

    for (TextAlign align : {TextAlign::Left, TextAlign::Right}) {
        const auto mask = renderText(fonts, font, 12, align, "ii\rWide line\r");
        ASSERT_TRUE(mask.has_value());
        EXPECT_EQ(mask->width, wide);
        // Two lines, although the text ends in a carriage return: the last one opens no third
        // line.
        EXPECT_EQ(mask->height, 2 * line);
        // The short first line sits at the side of its alignment.
        const int left = InkIn(*mask, 0, 0, wide / 2, line);
        const int right = InkIn(*mask, wide / 2, 0, wide, line);
        if (align == TextAlign::Left) {
            EXPECT_GT(left, 0);
            EXPECT_EQ(right, 0);
        } else {
            EXPECT_EQ(left, 0);
            EXPECT_GT(right, 0);
        }
        // "Wide line" must leave more ink than "ii", which shows that the lines come in the right
        // order.
        EXPECT_GT(InkIn(*mask, 0, line, wide, 2 * line), InkIn(*mask, 0, 0, wide, line));
        EXPECT_FALSE(inkBox(*mask).empty());
    }
}

}  // namespace
}  // namespace orv::imaging
