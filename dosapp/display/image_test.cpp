#include "test_machine.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace orv;
using namespace orv::dosapp;
using orv::dos::Adapter;
using orv::dosapp::testing::TestMachine;

namespace {

std::unique_ptr<TestMachine> detected(Adapter a, DisplayOptions o = {})
{
    auto m = std::make_unique<TestMachine>(a);
    EXPECT_EQ(m->display->DetectDisplay(o), 1);
    m->display->LoadPalette();
    return m;
}

uint16_t picture(TestMachine& m, int w, int h, int bpp, const std::function<uint8_t(int x, int y, int c)>& f)
{
    uint16_t block = kNoBlock;
    m.mab->allocate(static_cast<uint32_t>(w * h * bpp), block);
    uint8_t* p = m.mab->getPtr(block, 0, static_cast<uint32_t>(w * h * bpp), 0, false, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c)
                p[(y * w + x) * bpp + c] = f(x, y, c);
    return block;
}

ImageParams params(uint16_t block, int w, int h, bool colour, int zoom = 4, int orientation = 0)
{
    ImageParams p;
    p.x = 16;
    p.y = 8;
    p.width = w;
    p.height = h;
    p.block = block;
    p.lineLength = static_cast<uint32_t>(w * (colour ? 3 : 1));
    p.zoom = zoom;
    p.orientation = orientation;
    p.colour = colour;
    return p;
}

// Draws the whole image; returns the screen lines per source line.
std::vector<int> show(TestMachine& m, const ImageParams& p)
{
    m.prims().ImageBegin(p);
    m.prims().ImagePalette();
    std::vector<int> drawn;
    for (int line = 0;; ++line) {
        const int n = m.prims().ImageLines(line);
        if (n < 0)
            break;
        drawn.push_back(n);
    }
    return drawn;
}

}  // namespace

TEST(ImageDisplay, ErrorDiffusionOnAPlanarScreen)
{
    auto m = detected(Adapter::Vga);
    // One line worked by hand: 84 -> 0 (error 84: 31 onward); 116 -> 1 (31: 11 onward);
    // 266 -> 3 (kept at the top level, 11: 4 onward); 4 -> 0.
    const uint8_t row[4] = {84, 85, 255, 0};
    const uint16_t b = picture(*m, 4, 2, 1, [&](int x, int y, int) { return y == 0 ? row[x] : uint8_t{0}; });
    show(*m, params(b, 4, 2, false));
    EXPECT_EQ(m->pixel(16, 8), 0);
    EXPECT_EQ(m->pixel(17, 8), 1);
    EXPECT_EQ(m->pixel(18, 8), 3);
    EXPECT_EQ(m->pixel(19, 8), 0);
    // The second line got 31 + 0, 21 + 11, ... from above: 31 -> 0 (11 on), 11+32 -> 0, ...
    EXPECT_EQ(m->pixel(16, 9), 0);

    // A mid grey dithers to levels 1 and 2 in about the right proportion.
    const uint16_t g = picture(*m, 64, 16, 1, [](int, int, int) { return uint8_t{128}; });
    show(*m, params(g, 64, 16, false));
    int sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t v = m->pixel(16 + x, 8 + y);
            ASSERT_LE(v, 3);  // a grey picture uses only choices 0 to 3
            sum += v * 85;
        }
    EXPECT_NEAR(sum / (64.0 * 16), 128.0, 6.0);
    // Changing choice 2 changes how the picture looks, not which choices it uses.
    int x2 = -1, y2 = -1;
    for (int y = 0; y < 16 && x2 < 0; ++y)
        for (int x = 0; x < 64 && x2 < 0; ++x)
            if (m->pixel(16 + x, 8 + y) == 2) {
                x2 = 16 + x;
                y2 = 8 + y;
            }
    ASSERT_GE(x2, 0);
    const uint32_t before = m->pc->video().pixelRgb(x2, y2);
    m->prims().SetColour(2, egaNumber(3, 0, 0));
    EXPECT_EQ(m->pixel(x2, y2), 2);
    EXPECT_NE(m->pc->video().pixelRgb(x2, y2), before);
    EXPECT_EQ(m->pc->video().pixelRgb(x2, y2), 0xFF0000u);
}

TEST(ImageDisplay, ColourPicturesGoThroughTheNearestColourTable)
{
    auto m = detected(Adapter::Vga);
    // Pure primaries at full level: the nearest choices of the default colours.
    const uint16_t b = picture(*m, 3, 1, 3, [](int x, int, int c) { return uint8_t{x == c ? uint8_t{255} : uint8_t{0}}; });
    show(*m, params(b, 3, 1, true));
    EXPECT_EQ(m->pixel(16, 8), m->display->nearest(3, 0, 0));
    EXPECT_EQ(m->pixel(17, 8), m->display->nearest(0, 3, 0));
    EXPECT_EQ(m->pixel(18, 8), m->display->nearest(0, 0, 3));
}

TEST(ImageDisplay, EgaSqueezesFourLinesIntoThree)
{
    auto m = detected(Adapter::Ega);
    const uint16_t b = picture(*m, 8, 8, 1, [](int, int y, int) { return static_cast<uint8_t>(y % 2 ? 255 : 0); });
    const auto drawn = show(*m, params(b, 8, 8, false));
    EXPECT_EQ(drawn, (std::vector<int>{1, 1, 1, 0, 1, 1, 1, 0}));
    // Screen lines 8..13 show source lines 0, 1, 2, 4, 5, 6.
    const int expect[6] = {0, 3, 0, 0, 3, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m->pixel(16, 8 + i), expect[i]) << i;
}

TEST(ImageDisplay, ZoomStepsAndOrientations)
{
    auto m = detected(Adapter::Tseng4000);
    // Preview grey on 256 colours: entry 16 + v / 8.
    const uint16_t b = picture(*m, 3, 2, 1, [](int x, int y, int) { return static_cast<uint8_t>((y * 3 + x) * 40); });
    auto entry = [](int x, int y) { return static_cast<uint8_t>(16 + (y * 3 + x) * 40 / 8); };
    for (int o = 0; o < 4; ++o) {
        ImageParams p = params(b, 3, 2, false, 4, o);
        p.preview = true;
        m->prims().FillRectRaw(0, 0, 64, 64, 0);
        show(*m, p);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                int sx = 0, sy = 0;
                switch (o) {
                case 0: sx = x, sy = y; break;
                case 1: sx = 1 - y, sy = x; break;  // from the right edge
                case 2: sx = 2 - x, sy = 1 - y; break;
                default: sx = y, sy = 2 - x; break;  // from the bottom
                }
                EXPECT_EQ(m->pixel(16 + sx, 8 + sy), entry(x, y)) << "orientation " << o << " at " << x << "," << y;
            }
    }
    // Zoom 8: squares of two; zoom 2: every second pixel and line.
    ImageParams p = params(b, 3, 2, false, 8);
    p.preview = true;
    show(*m, p);
    EXPECT_EQ(m->pixel(16 + 5, 8 + 3), entry(2, 1));
    EXPECT_EQ(m->pixel(16 + 2, 8 + 0), entry(1, 0));
    const uint16_t wide = picture(*m, 8, 4, 1, [](int x, int y, int) { return static_cast<uint8_t>(x * 16 + y * 128); });
    p = params(wide, 8, 4, false, 2);
    p.preview = true;
    m->prims().FillRectRaw(0, 0, 64, 64, 0);
    const auto drawn = show(*m, p);
    EXPECT_EQ(drawn, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(m->pixel(16 + 1, 8), 16 + 32 / 8);          // source pixel 2
    EXPECT_EQ(m->pixel(16 + 3, 8 + 1), 16 + static_cast<uint8_t>(96 + 256) / 8);  // source (6, 2)
    EXPECT_EQ(m->pixel(16 + 4, 8), 0);                    // four shown pixels only
    // Full-quality grey uses the 64-step ramp loaded into entries 192..255.
    p = params(b, 3, 2, false);
    show(*m, p);
    EXPECT_EQ(m->pixel(17, 8), 255 - 40 / 4);
    EXPECT_EQ(m->pc->video().dacEntry(255 - 10), (std::array<uint8_t, 3>{10, 10, 10}));
    EXPECT_FALSE(m->display->paletteLoaded());
}

TEST(ImageDisplay, AdaptivePaletteSamplesInItsPassesAndMapsTheRest)
{
    auto m = detected(Adapter::Paradise);
    constexpr int W = 40, H = 44;
    // Each pixel's colour names its place: 15 bits of y * W + x in 5-bit components.
    const uint16_t b = picture(*m, W, H, 3, [](int x, int y, int c) {
        const int idx = y * W + x;
        const int five = c == 0 ? idx >> 10 : c == 1 ? (idx >> 5) & 31 : idx & 31;
        return static_cast<uint8_t>(five << 3 | 4);
    });
    m->prims().ImageBegin(params(b, W, H, true));
    m->prims().ImagePalette();
    auto placeOf = [&](int entry) {
        const auto& e = m->display->palette()[entry];
        const int idx = (e[0] / 2) << 10 | (e[1] / 2) << 5 | (e[2] / 2);
        return std::make_pair(idx / W, idx % W);
    };
    // g = 4, h = 2, l = 3, m = 1; first pass from line 4, column 6, eight columns of nine lines.
    EXPECT_EQ(placeOf(48), std::make_pair(4, 6));
    EXPECT_EQ(placeOf(55), std::make_pair(4, 34));
    EXPECT_EQ(placeOf(56), std::make_pair(8, 6));
    EXPECT_EQ(placeOf(48 + 72), std::make_pair(5, 7));   // second pass
    EXPECT_EQ(placeOf(48 + 144), std::make_pair(6, 8));  // third pass
    EXPECT_EQ(placeOf(254), std::make_pair(34, 32));     // the 207th colour fills the palette
    EXPECT_EQ(m->display->nextFreeEntry(), 255);
    EXPECT_EQ(m->pc->video().dacEntry(48), m->display->palette()[48]);
    // Drawing: a sampled pixel gets its own entry; an unsampled one the nearest.
    for (int line = 0; m->prims().ImageLines(line) >= 0; ++line) {
    }
    EXPECT_EQ(m->pixel(16 + 6, 8 + 4), 48);
    const uint8_t near = m->pixel(16 + 7, 8 + 4);
    EXPECT_GE(near, 1);
    const auto& got = m->display->palette()[near];
    const int idx = 4 * W + 7;
    const int dist = std::abs(got[0] - 2 * (idx >> 10)) + std::abs(got[1] - 2 * ((idx >> 5) & 31)) + std::abs(got[2] - 2 * (idx & 31));
    for (int i = 1; i < 255; ++i) {
        const auto& e = m->display->palette()[i];
        const int d = std::abs(e[0] - 2 * (idx >> 10)) + std::abs(e[1] - 2 * ((idx >> 5) & 31)) + std::abs(e[2] - 2 * (idx & 31));
        ASSERT_GE(d, dist) << "entry " << i << " is nearer";
    }
    EXPECT_NE(m->display->inverseMap()[static_cast<size_t>(idx)], 0);  // filled on first use
}

TEST(FullScreen, ResolutionChoice)
{
    struct Case {
        DisplayOptions o;
        int w, h, expect;
    };
    const Case cases[] = {
        {{}, 2000, 2000, 640},
        {{.svga800 = true}, 641, 400, 800},
        {{.svga800 = true}, 640, 460, 640},
        {{.svga800 = true}, 600, 461, 800},
        {{.svga800 = true}, 2000, 2000, 800},
        {{.svga1024 = true}, 801, 500, 1024},
        {{.svga1024 = true}, 800, 600, 800},
        {{.svga1024 = true}, 500, 400, 640},
    };
    for (const Case& c : cases) {
        TestMachine m(Adapter::Trident);
        m.display->DetectDisplay(c.o);
        EXPECT_EQ(m.display->chooseFullScreenWidth(c.w, c.h), c.expect) << c.w << "x" << c.h;
    }
}

TEST(FullScreen, PlanarPaletteChoice)
{
    // A grey picture: the four greys, darkest to lightest, in places 0 to 3.
    std::array<uint32_t, 64> grey{};
    grey[0] = 4;
    grey[21] = 3;
    grey[42] = 2;
    grey[63] = 1;
    auto c = Display::chooseFullScreenColours(grey);
    EXPECT_EQ(c[0], (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(c[1], (std::array<uint8_t, 3>{85, 85, 85}));
    EXPECT_EQ(c[2], (std::array<uint8_t, 3>{170, 170, 170}));
    EXPECT_EQ(c[3], (std::array<uint8_t, 3>{255, 255, 255}));
    // Mostly red and blue: the most counted bins come first after the grey-like places.
    std::array<uint32_t, 64> bins{};
    bins[3] = 1000;   // red 3
    bins[48] = 900;   // blue 3
    bins[5] = 800;    // red 1, green 1
    bins[0] = 10;
    bins[63] = 5;
    bins[42] = 5;     // equal counts keep their index order
    c = Display::chooseFullScreenColours(bins);
    EXPECT_EQ(c[0], (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(c[3], (std::array<uint8_t, 3>{255, 255, 255}));
    // The rest keep the sorted order: red, blue, red-green and the zero counts from bin 1 on.
    std::vector<std::array<uint8_t, 3>> rest(c.begin() + 4, c.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), std::array<uint8_t, 3>{255, 0, 0}), rest.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), std::array<uint8_t, 3>{0, 0, 255}), rest.end());
}

TEST(FullScreen, HighResolutionForTheViewAndBackAfterwards)
{
    auto m = detected(Adapter::Trident, {.svga800 = true});
    const uint16_t b = picture(*m, 700, 20, 1, [](int x, int, int) { return static_cast<uint8_t>(x); });
    int widthSeen = 0;
    int polls = 0;
    FullScreenRequest q;
    q.block = b;
    q.imageWidth = 700;
    q.imageHeight = 20;
    q.centreX = 350;
    q.centreY = 10;
    q.inputArrived = [&] {
        widthSeen = m->pc->video().mode().width;
        return ++polls > 40;
    };
    bool redrawn = false;
    q.redraw = [&] { redrawn = true; };
    const auto dac = m->pc->video().dacEntry(200);
    m->display->ShowFullScreen(q);
    EXPECT_EQ(widthSeen, 800);
    EXPECT_EQ(m->pc->video().mode().width, 640);
    EXPECT_TRUE(redrawn);
    EXPECT_EQ(m->pc->video().dacEntry(200), dac);

    // On a planar screen the sixteen registers change for the view and come back.
    auto v = detected(Adapter::Vga);
    const uint16_t g = picture(*v, 40, 30, 1, [](int x, int, int) { return static_cast<uint8_t>(x * 6); });
    std::array<uint8_t, 16> during{};
    FullScreenRequest pq;
    pq.block = g;
    pq.imageWidth = 40;
    pq.imageHeight = 30;
    pq.inputArrived = [&] {
        for (int i = 0; i < 16; ++i)
            during[i] = v->pc->video().paletteRegister(static_cast<uint8_t>(i));
        return true;
    };
    v->display->ShowFullScreen(pq);
    EXPECT_EQ(during[0], egaNumber(0, 0, 0));
    EXPECT_EQ(during[1], egaNumber(1, 1, 1));
    EXPECT_EQ(during[2], egaNumber(2, 2, 2));
    EXPECT_EQ(during[3], egaNumber(3, 3, 3));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(v->pc->video().paletteRegister(static_cast<uint8_t>(i)), v->display->colours().ega[i]);
}

TEST(FullScreen, McgaClassUsesMode13AndComesBack)
{
    auto m = detected(Adapter::Mcga);
    const uint16_t b = picture(*m, 200, 100, 3, [](int x, int y, int c) { return static_cast<uint8_t>(c == 0 ? x : y * 2); });
    AdapterCode during = AdapterCode::Vga;
    uint16_t modeDuring = 0;
    FullScreenRequest q;
    q.block = b;
    q.imageWidth = 200;
    q.imageHeight = 100;
    q.colour = true;
    q.zoom = 8;  // halved to 4, then four fifths of that for a landscape picture: 3
    q.inputArrived = [&] {
        during = m->display->adapter();
        modeDuring = m->pc->video().modeNumber();
        return true;
    };
    m->display->ShowFullScreen(q);
    EXPECT_EQ(during, AdapterCode::Mode13);
    EXPECT_EQ(modeDuring, 0x13);
    EXPECT_EQ(m->display->adapter(), AdapterCode::Mcga);
    EXPECT_EQ(m->pc->video().modeNumber(), 0x12);
    EXPECT_TRUE(m->display->prims().planar());
}

TEST(FullScreen, ASmallPictureIsCentredOnColourOneInAFrame)
{
    auto m = detected(Adapter::Vga);
    const uint16_t b = picture(*m, 40, 20, 1, [](int, int, int) { return uint8_t{255}; });
    FullScreenRequest q;
    q.block = b;
    q.imageWidth = 40;
    q.imageHeight = 20;
    q.zoom = 8;  // halved: one screen pixel per picture pixel
    int shownAtCentre = -1, corner = -1, frame = -1, polls = 0;
    q.inputArrived = [&] {
        shownAtCentre = m->pixel(320, 240);
        corner = m->pixel(0, 0);
        frame = m->pixel(300 - 2, 230 - 2);
        return ++polls > 30;  // a key once the picture is complete
    };
    m->display->ShowFullScreen(q);
    // White maps to the place-3 colour of the full-screen palette: the lightest grey.
    EXPECT_EQ(shownAtCentre, 3);
    EXPECT_EQ(corner, 1);
    EXPECT_EQ(frame, 3);  // the light side of the bevel
    // Without a picture nothing happens.
    bool asked = false;
    m->display->ShowFullScreen({.inputArrived = [&] { return asked = true; }});
    EXPECT_FALSE(asked);
}
