// Host fonts: DejaVu Sans comes with the system packages (fonts-dejavu-core).
#include "win/fonts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orv::win;

namespace {

LOGFONT dejaVu(int height, int weight = 400, bool italic = false)
{
    LOGFONT lf;
    lf.lfFaceName = "DejaVu Sans";
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    return lf;
}

struct Mask {
    int w, h;
    std::vector<uint8_t> bits;
    Mask(int width, int height) : w(width), h(height), bits(static_cast<size_t>(width) * height, 0) {}
    int ink(int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const
    {
        int n = 0;
        for (int y = y0; y < (y1 < 0 ? h : y1); ++y)
            for (int x = x0; x < (x1 < 0 ? w : x1); ++x)
                n += bits[static_cast<size_t>(y) * w + x] != 0;
        return n;
    }
};

TEST(HostFont, MetricsFollowTheLogicalFont)
{
    const auto font = HostFont::Create(dejaVu(-20));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FaceName(), "DejaVu Sans");
    EXPECT_GE(font->Height(), 20);
    EXPECT_LT(font->Height(), 30);
    EXPECT_GT(font->Ascent(), font->Height() / 2);
    EXPECT_GT(font->Extent("WWW"), font->Extent("iii"));
    EXPECT_EQ(font->Extent(""), 0);
    EXPECT_EQ(font->Extent("ab"), font->Extent("a") + font->Extent("b"));
    // Bold is wider; a cell height is honoured as the whole character height.
    EXPECT_GT(HostFont::Create(dejaVu(-20, 700))->Extent("Hello"), font->Extent("Hello"));
    EXPECT_LE(HostFont::Create(dejaVu(20))->Height(), 20);
    EXPECT_GE(HostFont::Create(dejaVu(20))->Height(), 18);
    // A missing face is replaced by another font, not refused.
    LOGFONT missing = dejaVu(-16);
    missing.lfFaceName = "No Such Face 123";
    const auto other = HostFont::Create(missing);
    ASSERT_NE(other, nullptr);
    EXPECT_GT(other->Extent("x"), 0);
}

TEST(HostFont, DrawsOneBitInkInsideTheCell)
{
    const auto font = HostFont::Create(dejaVu(-24));
    ASSERT_NE(font, nullptr);
    const int w = font->Extent("I"), h = font->Height();
    Mask m(w + 20, h + 10);
    font->Draw(m.bits.data(), m.w, m.h, 10, 5, "I");
    // All ink lies in the cell at (10, 5); the letter stands between the
    // top of the cell and its baseline.
    EXPECT_GT(m.ink(), 2 * h / 3);
    EXPECT_EQ(m.ink(10, 5, 10 + w, 5 + h), m.ink());
    EXPECT_EQ(m.ink(0, 5 + font->Ascent() + 1, m.w, m.h), 0);
    for (uint8_t b : m.bits)
        EXPECT_LE(b, 1);
    // Drawing partly off the mask keeps the part that lands on it.
    Mask whole(w, h), clipped(w, h);
    font->Draw(whole.bits.data(), w, h, 0, 0, "I");
    font->Draw(clipped.bits.data(), w, h, 0, -h / 2, "I");
    EXPECT_GT(clipped.ink(), 0);
    EXPECT_EQ(clipped.ink(0, h - h / 2, w, h), 0);
    EXPECT_EQ(clipped.ink(0, 0, w, h - h / 2), whole.ink(0, h / 2, w, h));
    font->Draw(clipped.bits.data(), w, h, w + 5, 0, "I");  // wholly outside: nothing
    font->Draw(clipped.bits.data(), w, h, -1000, -1000, "I");
}

}  // namespace
