// Digitizing against the simulated card: captures against the disk picture
// under the simulator's converter model, averaging, the level adjustments,
// the switch to the large intervals and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "card/digitize/digitizer.h"
#include "card/digitize/sim_rig.h"
#include "card/registers.h"
#include "win/kernel/shell_hooks.h"

namespace orv::digitize {
namespace {

using rig::SimRig;
using rig::expectedSample;

struct Sizes {
    int width, height;
};

Sizes sizeFor(const card::Geometry& g, int code)
{
    // Codes 1 and 2 pick the full and half sizes, and whatever else comes in falls through to
    // quarter. An eighth-resolution size therefore cannot be had here, and the thumbnail tests
    // write out their own dimensions.
    const card::Size s = code == 1 ? g.full : code == 2 ? g.half : g.quarter;
    return {s.width, s.height};
}

// Largest difference between a captured image and the converter model, for
// a converter whose high reference is `high` (the standard pairs when 0).
int worstDifference(const MemoryImage& img, const sim::Frame& pic, sim::Standard s, int code, int high = 0)
{
    // Scales a level by the ratio of the standard reference span to the actual one, with the low
    // reference taken as 76. The standard spans are 235 - 76 = 159 in colour and 89 in grey. A
    // grey high of 153 gives 89 / 77, about 1.156, so level 100 becomes 116. Results above 255 are
    // clamped, as a sample is one byte.
    auto convert = [&](int level, bool colour) {
        if (high == 0)
            return level;
        const double gain = colour ? 159.0 / (high - 76) : 89.0 / (high - 76);
        return static_cast<int>(std::min(255L, std::lround(level * gain)));
    };
    int worst = 0;
    for (int r = 0; r < img.height(); ++r)
        for (int x = 0; x < img.width(); ++x) {
            // Colour pixels take four bytes with the components at 1 to 3, hence the + 1. Grey
            // images hold one byte a pixel and are compared with component index 3 of the model,
            // which stands for the grey sample.
            if (img.colour()) {
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(img.row(r)[4 * x + 1 + c] -
                                                     convert(expectedSample(pic, s, code, x, r, c), true)));
            } else {
                worst = std::max(worst,
                                 std::abs(img.row(r)[x] - convert(expectedSample(pic, s, code, x, r, 3), false)));
            }
        }
    return worst;
}

// The tuple holds standard, resolution code and colour, in the order in which Combine lists its
// generators below. Reordering one without the other would break the unpacking.
class DigitizeStill : public ::testing::TestWithParam<std::tuple<sim::Standard, int, bool>> {};

TEST_P(DigitizeStill, GivesTheDiskPicture)
{
    const auto [standard, code, colour] = GetParam();
    SimRig rig(sim::Model::TK900, standard);
    const sim::Frame pic = rig::structuredPicture(standard);
    rig.machine.disk().recordFrame(1, pic, 0);
    rig.openCard();

    const Sizes size = sizeFor(rig.card.geometry(), code);
    MemoryImage img(size.width, size.height, colour);
    // The braces fill StillRequest in the order code, colour, autoLevel, multiGrab. The colour
    // flag has to agree with the type the image was built with.
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {code, colour, false, false}), card::kOk);
    // The converter at the standard references maps levels one to one.
    EXPECT_EQ(worstDifference(img, pic, standard, code), 0);
    // Colour pixels keep their first byte zero.
    if (colour) {
        // Looks at the last pixel of the last row, so the zero byte must have been written right
        // up to the end of the picture.
        EXPECT_EQ(img.row(size.height - 1)[4 * (size.width - 1)], 0);
    }
}

// Two standards, three codes and both colour settings make twelve runs.
INSTANTIATE_TEST_SUITE_P(EveryResolution, DigitizeStill,
                         ::testing::Combine(::testing::Values(sim::Standard::Pal, sim::Standard::Ntsc),
                                            ::testing::Values(1, 2, 4), ::testing::Bool()));

TEST(Digitize, RegisterElevenSetUpGivesTheDiskPictureToo)
{
    for (sim::Standard standard : {sim::Standard::Pal, sim::Standard::Ntsc}) {
        const bool pal = standard == sim::Standard::Pal;
        SimRig rig(sim::Model::TK400, standard);
        rig.machine.disk().recordField(1, rig::structuredPicture(standard, 1), 0);
        // The expected picture is what the disk plays back, not what was handed to recordField, so
        // the comparison covers digitizing alone and leaves out whatever recording does to the
        // picture.
        const sim::Frame played = rig.machine.disk().play(1);
        rig.openCard(0);
        for (int code : {1, 2, 4})
            for (bool colour : {true, false}) {
                SCOPED_TRACE(::testing::Message() << (pal ? "PAL" : "NTSC") << " code " << code
                                                  << (colour ? " colour" : " grey"));
                const Sizes size = sizeFor(rig.card.geometry(), code);
                MemoryImage img(size.width, size.height, colour);
                ASSERT_EQ(rig.digitizer.digitizeStill(img, {code, colour, false, false}), card::kOk);
                // The high reference is read from the card's own pair for the kind of capture,
                // because this set-up need not use the standard references. The model then applies
                // the matching gain instead of the one-to-one mapping.
                const int high = colour ? rig.card.colourPair().high : rig.card.monoPair().high;
                // Every line window of the record starts on the picture's first
                // pixel, the grey quarter offset 14 and the NTSC colour offsets
                // included.
                EXPECT_EQ(worstDifference(img, played, standard, code, high), 0);
            }
        // Thumbnails at the record's eighth offset line up as well.
        const int tw = pal ? 94 : 78, th = pal ? 68 : 57;
        std::vector<uint8_t> thumb(static_cast<size_t>(tw) * th * 4);
        ASSERT_EQ(rig.digitizer.digitizeThumbnail(thumb.data(), tw, th, false), card::kOk);
        // The same colour gain as in worstDifference, worked out again because a thumbnail is a
        // bare byte array and not a MemoryImage.
        const double gain = 159.0 / (rig.card.colourPair().high - 76);
        int worst = 0;
        for (int r = 0; r < th; ++r)
            for (int x = 0; x < tw; ++x)
                for (int c = 0; c < 3; ++c) {
                    const long want = std::min(255L, std::lround(expectedSample(played, standard, 8, x, r, c) * gain));
                    // Pixel x of row r starts at (r * tw + x) * 4, with red, green and blue in the
                    // three bytes after the first. Rows follow each other without padding.
                    worst = std::max(worst, std::abs(thumb[(r * tw + x) * 4 + 1 + c] - static_cast<int>(want)));
                }
        EXPECT_EQ(worst, 0) << (pal ? "PAL" : "NTSC") << " thumbnail";
    }
}

TEST(Digitize, FullColourCaptureTakesAboutTheVideoTimeOfItsPasses)
{
    SimRig rig;
    rig.machine.disk().recordFrame(1, rig::structuredPicture(sim::Standard::Pal), 0);
    rig.openCard();
    // Allocating the line buffers before the line count and the clock are read keeps that work out
    // of the measured stretch.
    rig.digitizer.allocateLineBuffers();
    MemoryImage img(760, 552, true);
    const uint64_t lines = rig.machine.card().linesDelivered();
    const uint64_t start = rig.nowUs();
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {1, true, false, false}), card::kOk);
    // Each of the three components reads 553 lines, one more than the 552 rows of the image, which
    // makes 1659 in all.
    EXPECT_EQ(rig.machine.card().linesDelivered() - lines, 3u * 553u);
    // 54 passes, each waiting for its lines to air; one frame of slack for
    // the phase of the signal at the start.
    const double limit = rig::minimalCaptureUs(sim::Standard::Pal, 34, 553, 18, 1, 3);
    const double took = static_cast<double>(rig.nowUs() - start);
    // The slack of 40,000 microseconds is one PAL frame at 25 frames a second. The upper bound
    // allows ten per cent over the computed minimum, so a capture that waited for extra frames in
    // many passes would fail here.
    EXPECT_GT(took, limit - 40'000);
    EXPECT_LT(took, limit * 1.1);
}

TEST(Digitize, MultiGrabReadsEachComponentFourTimesAndAverages)
{
    SimRig rig;
    const sim::Frame pic = rig::structuredPicture(sim::Standard::Pal, 1);
    rig.machine.disk().recordFrame(1, pic, 0);
    rig.openCard();
    MemoryImage img(190, 138, true);
    const uint64_t lines = rig.machine.card().linesDelivered();
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {4, true, false, true}), card::kOk);
    // Four grabs of three components at 138 lines make 1656 lines. This count shows that the
    // averaging really read the card again, which equal grabs could not show through the picture.
    EXPECT_EQ(rig.machine.card().linesDelivered() - lines, 4u * 3u * 138u);
    // Four equal grabs average to the picture itself.
    EXPECT_EQ(worstDifference(img, pic, sim::Standard::Pal, 4), 0);

    MemoryImage grey(190, 138, false);
    ASSERT_EQ(rig.digitizer.digitizeStill(grey, {4, false, false, true}), card::kOk);
    EXPECT_EQ(worstDifference(grey, pic, sim::Standard::Pal, 4), 0);
}

// Card I/O that adds a different offset to the pixels of each successive
// grab of `linesPerGrab` lines, as a noisy signal would.
class GrabOffsets final : public ports::PortIo {
public:
    // Keeps a reference to the wrapped port object, which must outlive this one. The line count
    // starts at construction, so the offsets line up with the grabs only if no other block read
    // comes through here first.
    GrabOffsets(ports::PortIo& inner, int linesPerGrab, std::array<int, 4> offsets)
        : inner_(inner), linesPerGrab_(linesPerGrab), offsets_(offsets)
    {
    }
    uint8_t in8(uint16_t p) override { return inner_.in8(p); }
    void out8(uint16_t p, uint8_t v) override { inner_.out8(p, v); }
    uint16_t in16(uint16_t p) override { return inner_.in16(p); }
    void out16(uint16_t p, uint16_t v) override { inner_.out16(p, v); }
    void ins16(uint16_t p, uint16_t* dst, size_t n) override
    {
        inner_.ins16(p, dst, n);
        // Each block read counts as one line. With 138 lines per grab, calls 0 to 137 use the
        // first offset, 138 to 275 the second, and call 552 starts again at the first.
        const int add = offsets_[(lines_++ / linesPerGrab_) % 4];
        for (size_t i = 0; i < n; ++i) {
            // A word carries two pixels, so each byte is raised and clamped on its own. Adding to
            // the whole word would let an overflow of the low pixel carry into the high one. With
            // offset 3, 0x6464 becomes 0x6767.
            const int lo = std::min(255, (dst[i] & 0xFF) + add), hi = std::min(255, (dst[i] >> 8) + add);
            dst[i] = static_cast<uint16_t>(hi << 8 | lo);
        }
    }

private:
    ports::PortIo& inner_;
    int linesPerGrab_;
    std::array<int, 4> offsets_;
    int lines_ = 0;
};

TEST(Digitize, MultiGrabAveragesFourDifferentGrabs)
{
    SimRig rig;
    rig.machine.disk().recordField(1, rig::flatPicture(sim::Standard::Pal, 100, 100, 100), 0);
    // Offsets 1, 2, 3 and 6 average to 3; the last grab alone would give 6.
    GrabOffsets io(rig.bus, 138, {1, 2, 3, 6});
    // A separate card is built on the wrapper, since the rig's own card would not pass its reads
    // through it. This test therefore does the start-up itself: init, then the video standard,
    // then the digitizer.
    card::Card card(io, rig.clock, 0x300);
    ASSERT_EQ(card.init(), 0);
    card.setVideoStandard(2);
    Digitizer digitizer(card, rig.clock);
    MemoryImage grey(190, 138, false);
    ASSERT_EQ(digitizer.digitizeStill(grey, {4, false, false, true}), card::kOk);
    // The level is 100, so the grabs read 101, 102, 103 and 106. Their sum of 412 divides by four
    // to exactly 103, which leaves no doubt about rounding.
    for (uint8_t v : grey.pixels())
        ASSERT_EQ(v, 103);
}

TEST(Digitize, MultiGrabWithoutMemoryFailsBeforeCapturing)
{
    SimRig rig;
    rig.openCard();
    ASSERT_EQ(rig.digitizer.allocateLineBuffers(), 0);
    // The limit is set only after the line buffers exist, so the allocation that fails is the one
    // for averaging. The 4096 bytes left are far less than one component of a 760 by 552 image,
    // which needs 419,520.
    rig.heap.setLimit(rig.heap.used() + 4096);
    MemoryImage img(760, 552, true);
    const uint64_t lines = rig.machine.card().linesDelivered();
    EXPECT_EQ(rig.digitizer.digitizeStill(img, {1, true, false, true}), kNoMultiGrabMemory);
    EXPECT_EQ(rig.machine.card().linesDelivered(), lines);
    // The retry call must hand the memory result through as it is and not turn it into alert 211,
    // which stands for failed captures.
    EXPECT_EQ(rig.digitizer.digitizeStillWithRetry(img, {1, true, false, true}), kNoMultiGrabMemory);
}

// A picture of level `background` with a patch of `patch` covering w x h
// samples of the eighth-resolution measurement (inside its counted area).
sim::Frame patchPicture(int w, int h, uint8_t background, uint8_t patch)
{
    sim::Frame f = rig::flatPicture(sim::Standard::Pal, background, background, background);
    // Sample n of the measurement covers picture pixels 8n to 8n + 7, so the patch starts at
    // sample 10 in both directions. A patch of 5 by 13 fills x 80 to 119 and y 80 to 183. Writing
    // one value to all three components keeps it neutral.
    for (int y = 80; y < 8 * (10 + h); ++y)
        for (int x = 80; x < 8 * (10 + w); ++x)
            std::memset(f.row(y) + 3 * x, patch, 3);
    return f;
}

TEST(AutoWhiteLevel, FindsTheBrightestPerCentAndLoadsTheTable)
{
    // The two patches differ by a single sample and pin the count at which a bright area is
    // accepted: 65 samples give 240, while 64 are passed over. The result is then 181, the same as
    // for a dark picture, so neither the background level 100 nor level 10 is taken as white.
    const struct {
        const char* what;
        sim::Frame picture;
        bool colour;
        int white;
    } cases[] = {
        {"dark picture", rig::flatPicture(sim::Standard::Pal, 10, 10, 10), true, 181},
        {"dark picture, grey", rig::flatPicture(sim::Standard::Pal, 10, 10, 10), false, 181},
        {"white patch of 65 samples", patchPicture(5, 13, 100, 240), true, 240},
        {"white patch of 64 samples", patchPicture(4, 16, 100, 240), true, 181},
        {"white picture", rig::flatPicture(sim::Standard::Pal, 255, 255, 255), true, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case keeps references and switch state from an earlier case out of
        // the next one.
        SimRig rig;
        rig.machine.disk().recordFrame(1, c.picture, 0);
        rig.openCard();
        rig.digitizer.loadLevelTable(2);
        if (!c.colour)
            rig.digitizer.monoSwitchOn(true);
        MemoryImage img(190, 138, c.colour);
        ASSERT_EQ(rig.digitizer.digitizeStill(img, {4, c.colour, true, false}), card::kOk);
        EXPECT_EQ(rig.digitizer.lastWhiteLevel(), c.white);
        const LevelTable& table = levelTable(kLevelTablePal);
        // The table holds the grey entries in its first 256 places and the colour entries in the
        // next 256. White 240 in colour is looked up at 496, and white 181 in grey at 181.
        EXPECT_EQ(rig.card.currentReferences().high, table[(c.colour ? 0 : 256) + c.white]);
        EXPECT_EQ(rig.card.currentReferences().low, 76);
        // The stored pairs stay as they were.
        EXPECT_EQ(rig.card.colourPair(), (card::RefPair{235, 76}));
        // Also holds for the grey case, which began with the switch on: a capture with the
        // automatic level releases it before returning.
        EXPECT_EQ(rig.digitizer.settleState(), SettleState::Idle);
    }
}

TEST(SettleSwitch, HoldsTheMonochromeSwitchAndWaitsBeforeReleasing)
{
    SimRig rig;
    rig.openCard();
    rig.digitizer.monoSwitchOn(true);
    EXPECT_TRUE(rig.card.control() & card::kCtlMonoSwitch);
    EXPECT_EQ(rig.digitizer.settleState(), SettleState::On);
    // The deadline was set when the switch went on and the clock has not moved since, so it is
    // still running.
    EXPECT_FALSE(rig.digitizer.settled());
    const uint64_t start = rig.nowUs();
    rig.digitizer.settleFinish();
    // 400 ms switched on, then 400 ms switched off.
    EXPECT_GE(rig.nowUs() - start, 800'000u);
    EXPECT_FALSE(rig.card.control() & card::kCtlMonoSwitch);
    EXPECT_EQ(rig.digitizer.settleState(), SettleState::Idle);
    EXPECT_TRUE(rig.digitizer.settled());
}

TEST(SettleSwitch, OnlyACaptureThatDoesNotWaitSeesTheSwitchRing)
{
    SimRig rig;
    const sim::Frame pic = patchPicture(5, 13, 100, 240);
    rig.machine.disk().recordFrame(1, pic, 0);
    rig.openCard();
    MemoryImage img(380, 276, false);
    // Captured at once after switching on: the luminance path still rings.
    rig.digitizer.monoSwitchOn(true);
    // Without autoLevel the capture does not wait for the settle deadline. A caller who has just
    // changed the switch must let the time pass first, as the next step does by moving the clock
    // on by 400 ms.
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {2, false, false, false}), card::kOk);
    EXPECT_GT(worstDifference(img, pic, sim::Standard::Pal, 2), 5);
    // 400 ms later it has settled.
    rig.clock.advanceMicros(400'000);
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {2, false, false, false}), card::kOk);
    EXPECT_EQ(worstDifference(img, pic, sim::Standard::Pal, 2), 0);

    // The automatic level measures at eighth resolution straight after the
    // switch and waits before the capture: neither sees the ringing.
    rig.digitizer.settleFinish();
    rig.digitizer.monoSwitchOn(true);
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {2, false, true, false}), card::kOk);
    EXPECT_EQ(rig.digitizer.lastWhiteLevel(), 240);
    // The model takes the high reference now in force, because the automatic level changed it for
    // this capture. One step of difference is allowed for rounding under the new gain.
    EXPECT_LE(worstDifference(img, pic, sim::Standard::Pal, 2, rig.card.currentReferences().high), 1);
}

TEST(BlackLevel, AcceptsReferencesStrictlyBetween60And98)
{
    // The converter's black offset moves the low reference at which black
    // reads zero; the measurement finds it and keeps it only inside 61..97.
    const struct {
        int offset, reference;
        bool applied;
    } cases[] = {{0, 76, true}, {-16, 60, false}, {-15, 61, true}, {21, 97, true}, {22, 98, false}};
    // The reference found is 76 plus the offset, so -16 lands on 60 and 22 on 98, both just
    // outside, while -15 and 21 give 61 and 97, the outermost values accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        SimRig rig;
        rig.machine.disk().recordField(1, rig::structuredPicture(sim::Standard::Pal), 0);
        rig.machine.setBlackOffset(c.offset);
        rig.openCard();
        const BlackLevelResult r = rig.digitizer.measureBlackLevel();
        // A rejected reference still counts as measured. The flag tells whether the measurements
        // succeeded, and applied tells whether the card took the result.
        EXPECT_TRUE(r.measured);
        EXPECT_EQ(r.reference, c.reference);
        EXPECT_EQ(r.applied, c.applied);
        // On rejection both pairs must keep their low reference of 76. On acceptance the grey and
        // colour pairs change together.
        const int expected = c.applied ? c.reference : 76;
        EXPECT_EQ(rig.card.monoPair().low, expected);
        EXPECT_EQ(rig.card.colourPair().low, expected);
    }
}

TEST(BlackLevel, MeasuredReferenceRestoresThePictureUnderAConverterOffset)
{
    // With black raised by 12 steps a capture at the nominal pair reads
    // every level too high; after the measurement black reads 0 again and the
    // white reference spans 12 steps less.
    SimRig rig;
    const sim::Frame pic = rig::structuredPicture(sim::Standard::Pal);
    rig.machine.disk().recordField(1, pic, 0);
    const sim::Frame played = rig.machine.disk().play(1);
    rig.machine.setBlackOffset(12);
    rig.openCard();
    MemoryImage before(190, 138, false);
    ASSERT_EQ(rig.digitizer.digitizeStill(before, {4, false, false, false}), card::kOk);
    EXPECT_GT(worstDifference(before, played, sim::Standard::Pal, 4), 10);
    const BlackLevelResult r = rig.digitizer.measureBlackLevel();
    ASSERT_TRUE(r.applied);
    EXPECT_EQ(r.reference, 88);
    MemoryImage after(190, 138, false);
    ASSERT_EQ(rig.digitizer.digitizeStill(after, {4, false, false, false}), card::kOk);
    // The measured low of 88 under the unchanged grey high of 165 leaves a span of 77. The model
    // subtracts a fixed 76, so passing 165 - 12 = 153 gives it the same span.
    EXPECT_LE(worstDifference(after, played, sim::Standard::Pal, 4, 165 - 12), 1);
}

TEST(LargeIntervals, SlowFirstCaptureSwitchesAfterTheNextThumbnail)
{
    SimRig rig;
    const sim::Frame pic = rig::structuredPicture(sim::Standard::Pal);
    rig.machine.disk().recordFrame(1, pic, 0);
    rig.openCard();
    // One above 40, the highest count that still passes as fast at full resolution. The counter is
    // set before the first capture because that is the one that gets checked.
    rig.machine.setCaptureCounter(41);
    MemoryImage img(760, 552, false);
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {1, false, false, false}), card::kOk);
    // The slow capture only marks the switch as pending. Card and buffers stay at interval 18
    // until the thumbnail has been taken, and then both change to 28 together.
    EXPECT_TRUE(rig.digitizer.switchPending());
    EXPECT_FALSE(rig.card.largePassCounts());
    EXPECT_EQ(rig.digitizer.bufferInterval(), 18);
    EXPECT_EQ(rig.digitizer.bufferBlocks(), 9);

    std::vector<uint8_t> thumb(94 * 68 * 4);
    ASSERT_EQ(rig.digitizer.digitizeThumbnail(thumb.data(), 94, 68, false), card::kOk);
    EXPECT_FALSE(rig.digitizer.switchPending());
    EXPECT_TRUE(rig.card.largePassCounts());
    EXPECT_EQ(rig.card.passCount(1), 28);
    EXPECT_EQ(rig.digitizer.bufferInterval(), 28);
    EXPECT_EQ(rig.digitizer.bufferBlocks(), 7);

    // 28 passes of 20 lines now; the picture is the same.
    const uint64_t start = rig.nowUs();
    // The buffers now have another interval and another number of blocks, so an exact match shows
    // that the rows are still put back in the right order.
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {1, false, false, false}), card::kOk);
    EXPECT_EQ(worstDifference(img, pic, sim::Standard::Pal, 1), 0);
    EXPECT_GT(static_cast<double>(rig.nowUs() - start), rig::minimalCaptureUs(sim::Standard::Pal, 34, 553, 28, 1, 1) - 40'000);

    // A new source restarts the card at the normal intervals; the buffers follow.
    ASSERT_EQ(rig.card.init(), 0);
    rig.card.setVideoStandard(2);
    ASSERT_EQ(rig.digitizer.digitizeStill(img, {1, false, false, false}), card::kOk);
    EXPECT_EQ(rig.digitizer.bufferInterval(), 18);
    EXPECT_EQ(worstDifference(img, pic, sim::Standard::Pal, 1), 0);
}

TEST(LargeIntervals, OnlyTheFirstCaptureOfTheRunIsChecked)
{
    const struct {
        int first, later;
        // The first case sits on the threshold and the second shows that a slow later capture is
        // ignored. In the third a fast second capture does not cancel the pending switch.
        bool large;
    } cases[] = {{40, 0, false}, {0, 255, false}, {41, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " then " << c.later);
        SimRig rig;
        rig.machine.disk().recordField(1, rig::structuredPicture(sim::Standard::Pal), 0);
        rig.openCard();
        std::vector<uint8_t> thumb(94 * 68 * 4);
        MemoryImage img(760, 552, false);
        rig.machine.setCaptureCounter(c.first);
        ASSERT_EQ(rig.digitizer.digitizeStill(img, {1, false, false, false}), card::kOk);
        rig.machine.setCaptureCounter(c.later);
        ASSERT_EQ(rig.digitizer.digitizeStill(img, {1, false, false, false}), card::kOk);
        // The thumbnail has to come last, as a pending switch is carried out after it. Checking
        // the card before this call would show the normal intervals in the third case too.
        ASSERT_EQ(rig.digitizer.digitizeThumbnail(thumb.data(), 94, 68, false), card::kOk);
        EXPECT_EQ(rig.card.largePassCounts(), c.large);
    }
}

TEST(Thumbnail, EighthResolutionColourIntoFourBytePixels)
{
    SimRig rig;
    const sim::Frame pic = rig::structuredPicture(sim::Standard::Pal, 2);
    rig.machine.disk().recordFrame(1, pic, 0);
    rig.openCard();
    // The fill value makes a first byte that was left alone differ from one written as zero.
    std::vector<uint8_t> thumb(94 * 68 * 4, 0xEE);
    ASSERT_EQ(rig.digitizer.digitizeThumbnail(thumb.data(), 94, 68, false), card::kOk);
    int worst = 0;
    for (int r = 0; r < 68; ++r)
        for (int x = 0; x < 94; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(thumb[(r * 94 + x) * 4 + 1 + c] -
                                                 expectedSample(pic, sim::Standard::Pal, 8, x, r, c)));
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(thumb[0], 0xEE) << "byte 0 of each pixel is left alone";
}

TEST(Live, ColourLeavesRedAndGreenInThePlanesAndBlueInTheBuffers)
{
    SimRig rig;
    const sim::Frame pic = rig::structuredPicture(sim::Standard::Pal, 3);
    rig.machine.disk().recordFrame(1, pic, 0);
    rig.openCard();
    const uint32_t planeBytes = rig.digitizer.livePlaneBytes();
    ASSERT_GE(planeBytes, 190u * 138u);
    std::vector<uint8_t> red(planeBytes), green(planeBytes);
    ASSERT_EQ(rig.digitizer.digitizeLive(red.data(), green.data(), true), card::kOk);
    const uint8_t* base = rig.digitizer.capturePlane();
    for (int r = 0; r < 138; ++r) {
        const uint8_t* blue = rig.digitizer.bufferRow(r);
        ASSERT_NE(blue, nullptr);
        // Red and green use the same layout as the first buffer block, so the offset of a blue row
        // there also finds the row in both planes. Rows are stored by pass and not from top to
        // bottom, so r * 190 would not do. The subtraction is valid only while the rows lie in
        // that first block.
        const size_t at = static_cast<size_t>(blue - base);
        for (int x = 0; x < 190; ++x) {
            ASSERT_EQ(red[at + x], expectedSample(pic, sim::Standard::Pal, 4, x, r, 0)) << r << "," << x;
            ASSERT_EQ(green[at + x], expectedSample(pic, sim::Standard::Pal, 4, x, r, 1)) << r << "," << x;
            ASSERT_EQ(blue[x], expectedSample(pic, sim::Standard::Pal, 4, x, r, 2)) << r << "," << x;
        }
    }
    // A grey capture needs no planes, so null is allowed here. The picture is left in the line
    // buffers, where blue was before.
    ASSERT_EQ(rig.digitizer.digitizeLive(nullptr, nullptr, false), card::kOk);
    EXPECT_EQ(rig.digitizer.bufferRow(60)[100], expectedSample(pic, sim::Standard::Pal, 4, 100, 60, 3));
}

TEST(DigitizeFaults, DroppedAcknowledgeDuringAPassGivesLinkTimeout)
{
    SimRig rig;
    rig.machine.disk().recordField(1, rig::structuredPicture(sim::Standard::Pal), 0);
    rig.openCard();
    int lines = 0;
    win::ScopedWaitCursorHook hook([&] {
        // The test for equality arms the fault once. The counter keeps running through the second
        // capture, which passes 100 no more and so meets no dropped acknowledge.
        if (++lines == 100)
            rig.machine.dropAcknowledges(1);
    });
    MemoryImage img(760, 552, true);
    EXPECT_EQ(rig.digitizer.digitizeStill(img, {1, true, false, false}), card::kLinkTimeout);
    EXPECT_EQ(lines, 101) << "the capture stops at the line that failed";
    // The link was resynchronised: the next capture works.
    EXPECT_EQ(rig.digitizer.digitizeStill(img, {1, true, false, false}), card::kOk);
}

// The values written to controller register 8 since the last clearReceived.
std::vector<int> register8Writes(SimRig& rig)
{
    std::vector<int> values;
    const auto& rx = rig.machine.card().received();
    // Stops one short of the end, since a command byte needs its value behind it. The inner
    // increment steps over that value, so it is not taken for a command itself.
    for (size_t i = 0; i + 1 < rx.size(); ++i)
        if (rx[i] == card::kCmdRegWrite + card::kRegTiming)
            values.push_back(rx[++i]);
    return values;
}

TEST(DigitizeFaults, LinesNotAvailableRetryOnTheSecondRegister8ValueThenAlert211)
{
    SimRig rig(sim::Model::TK400);
    rig.openCard(0);  // the register-11 set-up: register 8 is 144, then 158
    rig.machine.setLinesUnavailable(true);
    MemoryImage img(380, 276, true);
    rig.machine.card().clearReceived();
    // The plain capture reports the lost line and leaves register 8 alone. The record is not
    // cleared before the next call, so the list of two writes below also proves that this one made
    // none.
    EXPECT_EQ(rig.digitizer.digitizeStill(img, {2, true, false, false}), card::kLineNotAvailable);
    EXPECT_EQ(rig.digitizer.digitizeStillWithRetry(img, {2, true, false, false}), kAlertDigitizeError);
    // The second value is written for the retry, and the first is put back afterwards even though
    // the retry failed too. The next capture thus starts from 144 again.
    EXPECT_EQ(register8Writes(rig), (std::vector<int>{158, 144}));
    EXPECT_EQ(rig.card.geometry().reg8First, 144);
}

TEST(DigitizeFaults, WeakSyncLocksOnlyAtTheSecondRegister8Value)
{
    // Register 8 is the sync slice level: a source whose sync tip lies above
    // the first value (144) loses every line until the retry raises the slice
    // to 158; one whose tip is above both fails with alert 211.
    const struct {
        std::optional<int> tip;
        int result;
        std::vector<int> reg8Writes;
    } cases[] = {{std::nullopt, card::kOk, {}}, {150, card::kOk, {158, 144}}, {158, kAlertDigitizeError, {158, 144}}};
    // A tip of 150 lies between the two values, so it fails at 144 and locks at 158. A tip of 158
    // shows that being level with the slice is not enough. Without a tip the first capture
    // succeeds and register 8 is never written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.value_or(-1));
        SimRig rig(sim::Model::TK400);
        rig.machine.disk().recordField(1, rig::structuredPicture(sim::Standard::Pal), 0);
        const sim::Frame played = rig.machine.disk().play(1);
        rig.openCard(0);
        rig.machine.setSyncTip(c.tip);
        rig.machine.card().clearReceived();
        MemoryImage img(190, 138, false);
        ASSERT_EQ(rig.digitizer.digitizeStillWithRetry(img, {4, false, false, false}), c.result);
        EXPECT_EQ(register8Writes(rig), c.reg8Writes);
        if (c.result == card::kOk) {
            EXPECT_EQ(worstDifference(img, played, sim::Standard::Pal, 4, rig.card.monoPair().high), 0);
        }
    }
}

TEST(DigitizeFaults, RetrySucceedsWhenOnlyTheFirstCaptureLosesALine)
{
    SimRig rig;
    const sim::Frame pic = rig::structuredPicture(sim::Standard::Pal);
    rig.machine.disk().recordFrame(1, pic, 0);
    rig.openCard();
    rig.machine.card().failNextLines(4);
    MemoryImage img(190, 138, false);
    // The switch is on and the automatic level requested, so the test also covers the release of
    // the switch when the first attempt fails and the second succeeds.
    rig.digitizer.monoSwitchOn(true);
    EXPECT_EQ(rig.digitizer.digitizeStillWithRetry(img, {4, false, true, false}), card::kOk);
    EXPECT_EQ(rig.digitizer.settleState(), SettleState::Idle);
}

}  // namespace
}  // namespace orv::digitize
