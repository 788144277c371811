// Line reads and the output side of the card layer against the simulated
// card: digitized lines against the disk picture, the line retry, the line
// test, and output words back into a stored picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "card/card.h"
#include "clock/clock.h"
#include "ports/ports.h"
#include "sim/cameras.h"
#include "sim/machine.h"

namespace orv::card {
namespace {

// A small picture with structure in every channel: ramps and a bright block.
sim::Frame testPicture(sim::Standard s)
{
    const sim::VideoTiming& t = sim::timing(s);
    sim::Frame f(t.width, t.height);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            uint8_t* p = f.row(y) + 3 * x;
            // Dividing by the last index makes each ramp end at exactly 255. Red depends on x
            // alone and green on y alone, so a wrong red value points at the column or the level,
            // never at the row.
            p[0] = static_cast<uint8_t>(x * 255 / (t.width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (t.height - 1));
            p[2] = static_cast<uint8_t>((x / 16 + y / 16) % 2 ? 220 : 30);
        }
    return f;
}

// Puts a card and a simulated machine on one virtual clock and bus, stores a known picture on
// track 1 and runs the start-up, so a test can begin reading at once. The picture is kept as the
// reference for later comparisons.
struct Rig {
    explicit Rig(sim::Standard s = sim::Standard::Pal)
        : bus(clock), machine(bus, clock, setup(s)), card(bus, clock, 0x300, CardParams::win())
    {
        picture = testPicture(s);
        machine.disk().recordFrame(1, picture, 0);
        // A constructor cannot use the ASSERT forms, which return from the function, so a failed
        // start-up is reported here but the test body still runs. The same holds for the checks in
        // capture, which returns a value.
        EXPECT_EQ(card.init(), 0);
        card.setVideoStandard(s == sim::Standard::Pal ? 128 : 129);
    }
    // Static because it runs in the initialiser list, while the machine is still being built and
    // the rig is not yet complete.
    static sim::MachineSetup setup(sim::Standard s)
    {
        sim::MachineSetup m;
        m.standard = s;
        return m;
    }
    // One component at full resolution in passes, as the digitizer runs them.
    std::vector<std::vector<uint8_t>> capture(uint8_t channel, RefPair refs, int window)
    {
        const Geometry& g = card.geometry();
        const int n = card.passCount(1);
        const int total = g.lastLine - g.firstLine + 1;
        // Rounds up the lines per pass; the next line counts the passes that need the extra one.
        // With 580 lines and 18 passes, perPass is 33 and fullPasses is 4: 4 * 33 + 14 * 32 = 580.
        // When the lines divide evenly fullPasses is 0 and each pass reads perPass - 1 lines.
        const int perPass = total / n + 1;
        const int fullPasses = (total - (perPass - 1) * n);
        // Each word read below fills two bytes of a row, so twice lineWords(1) must not exceed the
        // full width.
        std::vector<std::vector<uint8_t>> rows(total, std::vector<uint8_t>(g.full.width));
        card.setReferences(refs);
        card.setLineWindow(window);
        card.setResolution(kResFull);
        card.selectChannel(channel);
        card.setPassInterval(n);
        for (int p = 0; p < n; ++p) {
            // The start line counts from the geometry's first line, while rows counts from 0, so
            // the offset appears here and not in the row index below.
            EXPECT_EQ(card.setStartLine(g.firstLine + p), kOk);
            const int lines = p < fullPasses ? perPass : perPass - 1;
            for (int k = 0; k < lines; ++k) {
                std::vector<uint16_t> words(card.lineWords(1));
                EXPECT_EQ(card.readLine(words.data(), words.size()), kOk) << "pass " << p << " line " << k;
                auto& row = rows[p + k * n];
                for (size_t i = 0; i < words.size(); ++i) {
                    // The low byte is the left pixel of the pair and the high byte the right one.
                    row[2 * i] = words[i] & 0xFF;
                    row[2 * i + 1] = words[i] >> 8;
                }
            }
        }
        return rows;
    }
    // Members are built in this order whatever the initialiser list says. The bus needs the clock,
    // and the machine and the card need both, so the clock and then the bus must stay first.
    clock::VirtualClock clock;
    ports::SimBus bus;
    sim::SimulatedMachine machine;
    Card card;
    sim::Frame picture;
};

TEST(CardCapture, FullResolutionPassesMatchTheStoredPicture)
{
    for (const auto standard : {sim::Standard::Pal, sim::Standard::Ntsc}) {
        Rig rig(standard);
        const Geometry& g = rig.card.geometry();
        const int originY = g.originY;
        const uint64_t start = rig.clock.peekMicros();
        // Red varies only along x, so this comparison covers columns and levels. The luminance
        // capture further down also changes from row to row.
        const auto red = rig.capture(kChanRed, rig.card.colourPair(), g.colourOffsets.full);
        // 18 passes cost at least 18 fields of video time.
        EXPECT_GT(rig.clock.peekMicros() - start, 18u * 16'000u);
        int worst = 0;
        for (int r = 0; r < g.full.height; ++r)
            for (int x = 0; x < g.full.width; ++x)
                worst = std::max(worst, std::abs(red[r][x] - rig.picture.row(r + originY)[3 * x]));
        EXPECT_LE(worst, 1) << (standard == sim::Standard::Pal ? "PAL" : "NTSC");

        // Luminance through the monochrome path and its references.
        const auto luma = rig.capture(kChanLuma, rig.card.monoPair(), g.monoOffsets.full);
        worst = 0;
        for (int r = 0; r < g.full.height; r += 7)
            for (int x = 0; x < g.full.width; x += 3) {
                const uint8_t* p = rig.picture.row(r + originY) + 3 * x;
                // The weights add up to 256 and the 128 rounds to nearest, so white stays 255. For
                // 200, 80, 40 the sum is 28688, which gives 112.
                const int y = (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
                worst = std::max(worst, std::abs(luma[r][x] - y));
            }
        EXPECT_LE(worst, 2);
    }
}

TEST(CardCapture, LowerResolutionsSampleMeansOfThePicture)
{
    Rig rig;
    const Geometry& g = rig.card.geometry();
    struct Case {
        int code;
        uint8_t bits;
        int window;
    };
    for (const Case& c : {Case{2, kResHalf, g.colourOffsets.half}, Case{4, kResQuarter, g.colourOffsets.quarter},
                          Case{8, kResEighth, g.eighthOffset}}) {
        rig.card.setReferences(rig.card.colourPair());
        rig.card.setLineWindow(c.window);
        rig.card.setResolution(c.bits);
        rig.card.selectChannel(kChanRed);
        rig.card.setPassInterval(16);
        const int pass = 1;  // the second pass starts one step down
        rig.card.setStartLine(g.firstLine + pass * c.code);
        std::vector<uint16_t> words(rig.card.lineWords(c.code));
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(rig.card.readLine(words.data(), words.size()), kOk);
            // The interval counts picture lines at each resolution, and only the start step grows
            // with the code. At code 4 the third line read, k = 2, is row 4 + 32 = 36.
            const int row = pass * c.code + 16 * k;
            for (int i = 0; i < 2 * static_cast<int>(words.size()); i += 5) {
                int sum = 0;
                // Sample i averages the pixels from i * code up to the next sample. At code 4,
                // sample 5 covers pixels 20 to 23 and sits in the high byte of word 2.
                for (int x = i * c.code; x < (i + 1) * c.code; ++x)
                    sum += rig.picture.row(row)[3 * x];
                const int got = i % 2 ? words[i / 2] >> 8 : words[i / 2] & 0xFF;
                // Adding half the code before dividing rounds to nearest: a sum of 30 at code 4
                // gives 8, not 7.
                ASSERT_NEAR(got, (sum + c.code / 2) / c.code, 1) << "code " << c.code << " sample " << i;
            }
        }
    }
}

TEST(CardCapture, RegisterElevenSetUpLinesUpWithItsOwnOffsets)
{
    Rig rig;
    rig.card.setVideoStandard(0);  // E4h: register 11 = 4, colour offset 45
    const Geometry& g = rig.card.geometry();
    ASSERT_EQ(g.colourOffsets.full, 45);
    const auto blue = rig.capture(kChanBlue, rig.card.colourPair(), g.colourOffsets.full);
    // Blue switches between 220 and 30 every 16 pixels. Steps of seven land on 63, just before an
    // edge, and on 112, just after one, so a shift of one pixel either way breaks the tolerance.
    for (int x = 0; x < g.full.width; x += 7)
        ASSERT_NEAR(blue[20][x], rig.picture.row(20)[3 * x + 2], 1) << x;
}

TEST(CardCapture, ReferencesScaleTheConverter)
{
    Rig rig;
    const Geometry& g = rig.card.geometry();
    // A lower white reference stretches: level 120 reads about 255 * 120 / 143
    // with (219, 76), the start-up colour pair.
    const auto red = rig.capture(kChanRed, {219, 76}, g.colourOffsets.full);
    const int x = 360;
    const int stored = rig.picture.row(10)[3 * x];
    // The divisor 143 is the reference span 219 - 76. Levels that would pass 255 are clamped, as
    // the last column shows: 255 * 159 / 143 is 283, so it must read 255.
    EXPECT_NEAR(red[10][x], std::min(255, stored * 159 / 143), 2);
    EXPECT_EQ(red[10][g.full.width - 1], 255);
}

TEST(CardCapture, LineRetryAndNotAvailable)
{
    Rig rig;
    rig.card.setResolution(kResFull);
    rig.card.setPassInterval(18);
    std::vector<uint16_t> words(380);
    struct Case {
        int failures;
        int result;
    };
    // Up to three refusals are absorbed within one read; the fourth ends it with
    // kLineNotAvailable.
    for (const Case& c : {Case{0, kOk}, Case{1, kOk}, Case{3, kOk}, Case{4, kLineNotAvailable}}) {
        rig.card.setStartLine(100);
        rig.machine.card().failNextLines(c.failures);
        EXPECT_EQ(rig.card.readLine(words.data(), words.size()), c.result) << c.failures;
    }
    // No video: the first refusal ends the read.
    rig.machine.ejectDisk();
    rig.card.setStartLine(100);
    // Clears the forced failures, so the refusal that follows comes from the ejected disk alone.
    rig.machine.card().failNextLines(0);
    EXPECT_EQ(rig.card.readLine(words.data(), words.size()), kLineNotAvailable);
    EXPECT_EQ(rig.card.lineTest(), 0);
    rig.machine.insertDisk();
    EXPECT_EQ(rig.card.lineTest(), 1);
    // The line test leaves its own start line and pass interval behind, so both must be set again
    // before reading lines after it.
    EXPECT_EQ(rig.card.cachedStartLine(), 201);
    EXPECT_EQ(rig.card.cachedPassInterval(), 0);
    // A blank track sends sync but no picture.
    EXPECT_EQ(rig.card.sourceKeyNumber(30), kOk);
    rig.clock.advanceMicros(1'000'000);
    // The video status bit is set here although no line can be read, so that bit alone does not
    // prove that a picture is present.
    EXPECT_NE(rig.card.statusRead() & kStVideo, 0);
    EXPECT_EQ(rig.card.lineTest(), 0);
}

TEST(CardCapture, LinesLockOnlyWithTheStandardAndSliceLevelTheStartUpSets)
{
    for (sim::Standard s : {sim::Standard::Pal, sim::Standard::Ntsc}) {
        SCOPED_TRACE(s == sim::Standard::Pal ? "PAL" : "NTSC");
        Rig rig(s);
        const bool ntsc = s == sim::Standard::Ntsc;
        EXPECT_EQ(rig.card.lineTest(), 1);
        // Register 7 bit 5 counting the other standard: no line is found.
        rig.card.regChangeBits(!ntsc, 0x20, kRegFlags);
        EXPECT_EQ(rig.card.lineTest(), 0);
        // Puts the bit back and tests again, so the slice levels below are tried on a card that is
        // known to lock.
        rig.card.regChangeBits(ntsc, 0x20, kRegFlags);
        EXPECT_EQ(rig.card.lineTest(), 1);
        // Register 8 slices sync between the tip and blanking.
        const struct {
            // The working range is 121 to 199 for PAL and 151 to 199 for NTSC, both ends included;
            // the values just outside each end must fail.
            int value, result;
        } slices[] = {{100, 0}, {ntsc ? 150 : 120, 0}, {ntsc ? 151 : 121, 1}, {199, 1}, {200, 0}};
        for (const auto& c : slices) {
            rig.card.regWrite(kRegTiming, static_cast<uint8_t>(c.value));
            EXPECT_EQ(rig.card.lineTest(), c.result) << "register 8 = " << c.value;
        }
    }
}

TEST(CardCapture, LinkLossDuringALineReturnsTwo)
{
    Rig rig;
    rig.card.setResolution(kResFull);
    rig.card.setPassInterval(18);
    rig.card.setStartLine(50);
    // Armed after the set-up calls, which use the same link, so the missing acknowledge falls
    // inside readLine.
    rig.machine.dropAcknowledges(1);
    std::vector<uint16_t> words(380);
    EXPECT_EQ(rig.card.readLine(words.data(), words.size()), kLinkTimeout);
    EXPECT_TRUE(rig.card.linkUp());
    // Reading back the interval of 18 shows that the link is in step again and the register kept
    // its value.
    EXPECT_EQ(rig.card.regRead(3), 18);
}

// Output lines as the recorder sends them: line start, one blank word, the
// origin's blank words, the pixels, padding and two blank words.
void sendLine(Card& card, int& counter, const std::vector<uint16_t>& pixels, int frameWidth)
{
    // The counter is shared across calls so that even and odd line starts keep alternating from
    // the blank lines into the picture.
    if (counter++ % 2)
        card.oddLineStart();
    else
        card.evenLineStart();
    card.outputWord(kBlankWord);
    for (uint16_t w : pixels)
        card.outputWord(w);
    // Pads the line to frameWidth words in all: one blank, frameWidth - 3 pixels and padding, two
    // blanks. More pixels than frameWidth - 3 would make the line too long.
    for (int i = static_cast<int>(pixels.size()); i < frameWidth - 3; ++i)
        card.outputWord(kBlankWord);
    card.outputWord(kBlankWord);
    card.outputWord(kBlankWord);
}

// Output on, recording started and, as for a monochrome picture on PAL, two
// blank lines in front.
int startMonoRecording(Card& card)
{
    card.outputOn();
    card.recordingStart();
    int counter = 0;
    for (int i = 0; i < 2; ++i)
        sendLine(card, counter, {}, card.geometry().frame.width);
    return counter;
}

TEST(CardOutput, FedLinesBecomeTheStoredPicture)
{
    Rig rig;
    const Geometry& g = rig.card.geometry();
    int counter = startMonoRecording(rig.card);
    // A grey ramp per row.
    const int rows = 38;  // with the two blank lines: colour starts a group of four
    for (int r = 0; r < rows; ++r) {
        std::vector<uint16_t> px(g.full.width);
        // The low byte is luminance and the high byte colour difference, centred on 128, so 0x80
        // there means grey.
        for (int x = 0; x < g.full.width; ++x)
            px[x] = static_cast<uint16_t>(0x8000 | ((x + r) & 0xFF));
        sendLine(rig.card, counter, px, g.frame.width);
    }
    // Four colour lines of one colour: R-Y, R-Y, B-Y, B-Y, luminance two lines late.
    const int R = 200, G = 80, B = 40;
    // Each product is rounded on its own: 60 + 47 + 5 = 112. The colour bytes then become 128 + 62
    // = 190 and 128 - 29 = 99.
    const int Y = int(0.5 + 0.299 * R) + int(0.5 + 0.587 * G) + int(0.5 + 0.114 * B);
    const int crv = 128 + int(0.5 + 0.71 * (R - Y)), cbu = 128 - int(0.5 + 0.402 * (Y - B));
    for (int k = 0; k < 8; ++k) {
        const int c = (k % 4) < 2 ? crv : cbu;
        const int y = k < 2 ? 0 : Y;
        sendLine(rig.card, counter, std::vector<uint16_t>(g.full.width, static_cast<uint16_t>(c << 8 | y)),
                 g.frame.width);
    }
    rig.card.recordingEnd();
    const sim::Frame* out = rig.machine.card().assembledPicture();
    ASSERT_NE(out, nullptr);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < g.full.width; x += 5) {
            const uint8_t* p = out->row(r) + 3 * x;
            ASSERT_EQ(p[0], (x + r) & 0xFF) << r << "," << x;
            ASSERT_EQ(p[1], p[0]);
            ASSERT_EQ(p[2], p[0]);
        }
    // The colour lines carry luminance two lines late, so the group lands on
    // rows 40 to 43.
    for (int r = 40; r < 44; ++r) {
        const uint8_t* p = out->row(r) + 3 * 100;
        EXPECT_NEAR(p[0], R, 3);
        EXPECT_NEAR(p[1], G, 3);
        EXPECT_NEAR(p[2], B, 3);
    }
}

TEST(CardOutput, RecordedPictureDigitizesBackOntoTheSamePixels)
{
    Rig rig;
    const Geometry& g = rig.card.geometry();
    int counter = startMonoRecording(rig.card);
    for (int r = 0; r < g.full.height; ++r) {
        std::vector<uint16_t> px(g.full.width);
        for (int x = 0; x < g.full.width; ++x)
            px[x] = static_cast<uint16_t>(0x8000 | ((x / 8 + r / 8) % 2 ? 210 : 40));
        sendLine(rig.card, counter, px, g.frame.width);
    }
    rig.card.recordingEnd();
    // The camera records the assembled picture as a frame on track 10.
    auto* cam = dynamic_cast<sim::TK900*>(rig.machine.source());
    // The key numbers that follow are sent to this camera model, so the test stops if another
    // source is attached.
    ASSERT_NE(cam, nullptr);
    auto key = [&](int k) { return rig.card.sourceCommandRetry(1, k, 4000); };
    EXPECT_EQ(key(17), kOk);
    EXPECT_EQ(rig.card.sourceCommandRetry(2, 16, 4000), kOk);
    EXPECT_EQ(key(14), kOk);
    EXPECT_EQ(key(28), kOk);  // frame mode
    EXPECT_EQ(rig.card.sourceCommandRetry(3, 10, 4000), kOk);
    EXPECT_EQ(key(13), kOk);
    // Confirms that the recording landed on track 10 as a frame before the test selects that track
    // and reads it back.
    ASSERT_EQ(rig.machine.disk().track(10).mode, sim::TrackMode::FrameFirst);
    rig.clock.advanceMicros(5'000'000);  // the camera is busy recording
    EXPECT_EQ(rig.card.sourceKeyNumber(10), kOk);
    rig.clock.advanceMicros(1'000'000);
    const auto luma = rig.capture(kChanLuma, rig.card.monoPair(), g.monoOffsets.full);
    int worst = 0;
    for (int r = 0; r < g.full.height; ++r)
        for (int x = 0; x < g.full.width; ++x)
            worst = std::max(worst, std::abs(luma[r][x] - ((x / 8 + r / 8) % 2 ? 210 : 40)));
    EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace orv::card
