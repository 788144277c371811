/*
 * Paints test pictures from formulas and fills a disk with them. makePicture picks a colour
 * function for the pattern, and paint runs it over each pixel and stores the clamped result as
 * three bytes. makeSampleDisk then records a fixed list of such pictures on rising tracks with
 * rising dates. No clock or random source is used, so each run gives the same disk.
 */
#include "sim/sample.h"

#include <algorithm>
#include <cmath>

namespace orv::sim {
namespace {

// Levels on the 0 to 255 scale, not yet clamped: formulas may overshoot, and level() brings them
// into range.
struct Rgb {
    double r, g, b;
};

// Clamping comes before the narrowing, which would otherwise wrap 256 to 0. The long literals
// match the type lround returns.
uint8_t level(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Calls f with the position as fractions of the picture, from 0 to just below 1, and again in
// pixels. Fractions keep a shape in proportion in both standards; pixels give exact line widths.
template <class F>
Frame paint(Standard s, F f)
{
    const VideoTiming& t = timing(s);
    Frame fr(t.width, t.height);
    for (int y = 0; y < t.height; ++y) {
        uint8_t* row = fr.row(y);
        for (int x = 0; x < t.width; ++x) {
            const Rgb c = f(x / double(t.width), y / double(t.height), x, y);
            row[3 * x] = level(c.r);
            row[3 * x + 1] = level(c.g);
            row[3 * x + 2] = level(c.b);
        }
    }
    return fr;
}

}  // namespace

// The variant v matters to Checkers, Landscape, Portrait and Still only.
Frame makePicture(Pattern p, Standard s, int v)
{
    constexpr double kPi = 3.14159265358979;
    switch (p) {
    case Pattern::ColourBars:
        return paint(s, [](double u, double, int, int) {
            static const Rgb bars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                        {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
            return bars[std::min(7, int(u * 8))];
        });
    case Pattern::GreyRamp:
        return paint(s, [](double u, double w, int, int) {
            // The upper half is a smooth ramp, the lower half eleven steps from 0 to 255. At u =
            // 0.5 the step is floor(5.5) = 5, so 127.5, stored as 128.
            const double g = w < 0.5 ? u * 255 : std::floor(u * 11) * 25.5;
            return Rgb{g, g, g};
        });
    case Pattern::ZonePlate:
        return paint(s, [](double u, double w, int, int) {
            // The factor 0.75 makes the rings circles on a 4:3 picture. The centre is white, and
            // 20 full cycles lie between it and the side edge.
            const double dx = u - 0.5, dy = (w - 0.5) * 0.75;
            const double g = 127.5 + 127.5 * std::cos(kPi * 160 * (dx * dx + dy * dy));
            return Rgb{g, g, g};
        });
    case Pattern::ResolutionChart:
        return paint(s, [](double u, double w, int x, int y) {
            // Wedges of vertical lines of rising frequency and a border frame.
            if (x < 4 || y < 4 || u > 0.995 || w > 0.993)
                return Rgb{235, 235, 235};
            // The border test leaves w at 0.993 or less, so band runs from 0 to 5 and period / 2
            // from 1 to 6: lines are one pixel wide at the top and six at the bottom.
            const int band = int(w * 6);
            const int period = 2 + band * 2;
            const bool line = (x / (period / 2)) % 2 == 0 && u > 0.1 && u < 0.9;
            const double g = line ? 230 : 20;
            return Rgb{g, g, g};
        });
    case Pattern::Checkers:
        return paint(s, [v](double, double, int x, int y) {
            const bool on = ((x / (24 + 8 * v)) + (y / (24 + 8 * v))) % 2 == 0;
            return on ? Rgb{220, 40.0 * v, 40} : Rgb{30, 30, 160};
        });
    case Pattern::Landscape:
        return paint(s, [v](double u, double w, int, int) {
            // The horizon stays between 0.43 and 0.67 of the height; w grows downwards, so smaller
            // values are sky.
            const double hill = 0.55 + 0.08 * std::sin(u * 9 + v) + 0.04 * std::sin(u * 23);
            if (w < hill) {
                const double sky = 140 + 90 * w;
                return Rgb{sky * 0.55, sky * 0.75, sky};
            }
            const double shade = 0.7 + 0.3 * std::sin(u * 40 + w * 30);
            return Rgb{60 * shade, (120 + 20 * v) * shade, 40 * shade};
        });
    case Pattern::Portrait:
        return paint(s, [v](double u, double w, int, int) {
            const double dx = (u - 0.5) / 0.18, dy = (w - 0.42) / 0.3;
            // Below 1 the point is inside the ellipse. The same number darkens the skin towards
            // the rim, red falling from 220 to 190.
            const double face = dx * dx + dy * dy;
            if (face < 1) {
                const double eye = std::min(std::hypot(u - 0.45, w - 0.37), std::hypot(u - 0.55, w - 0.37));
                if (eye < 0.02)
                    return Rgb{40, 30, 30};
                return Rgb{220 - 30 * face, 170 - 30 * face, 140 - 30 * face};
            }
            if (w > 0.75)
                return Rgb{40 + 30.0 * v, 60, 140};
            return Rgb{90, 90 + 20.0 * v, 100};
        });
    case Pattern::Still:
        return paint(s, [v](double u, double w, int, int) {
            // The ball's centre moves to 0.3, 0.5 and 0.7 for variants 0 to 2. At 0.7 it overlaps
            // the green box, and being tested first it lies in front.
            const double cx = 0.3 + 0.2 * v, dx = u - cx, dy = w - 0.6;
            if (dx * dx + dy * dy < 0.02)
                return Rgb{230, 180, 20};
            if (std::abs(u - 0.7) < 0.08 && w > 0.4 && w < 0.85)
                return Rgb{40, 160, 60};
            return w > 0.8 ? Rgb{120, 80, 50} : Rgb{200, 200, 190};
        });
    case Pattern::Sunset:
        return paint(s, [](double u, double w, int, int) {
            // The sun's lower edge is at 0.55 + 0.07 / 0.75 = 0.643, just above the horizon at
            // 0.65.
            const double sun = std::hypot(u - 0.6, (w - 0.55) * 0.75);
            if (w > 0.65)
                return Rgb{20, 30, 60 + 40 * (1 - w)};
            if (sun < 0.07)
                return Rgb{255, 230, 120};
            return Rgb{250 - 80 * (1 - w), 120 + 60 * w, 60 + 40 * (1 - w)};
        });
    case Pattern::Grid:
        return paint(s, [](double, double, int x, int y) {
            const bool line = x % 48 < 2 || y % 48 < 2;
            // The dot has a radius of just under four pixels around the middle of each 48-pixel
            // cell.
            const bool dot = (x % 48 - 24) * (x % 48 - 24) + (y % 48 - 24) * (y % 48 - 24) < 16;
            const double g = line || dot ? 235 : 16;
            return Rgb{g, g, g};
        });
    }
    // Each named pattern has returned by now; only a value outside the enum gets here.
    return Frame(timing(s).width, timing(s).height);
}

Disk makeSampleDisk(Standard s)
{
    Disk d(s);
    struct Entry {
        Pattern p;
        int variant;
        bool frame;
    };
    // Tracks in order; a frame takes two tracks. Zero entries leave blanks.
    const Entry entries[] = {
        {Pattern::ColourBars, 0, true},  {Pattern::GreyRamp, 0, false},       {Pattern::ZonePlate, 0, true},
        {Pattern::ResolutionChart, 0, true}, {Pattern::Landscape, 0, false},  {Pattern::Portrait, 0, true},
        {Pattern::Checkers, 0, false},   {Pattern::Still, 0, false},          {Pattern::Sunset, 0, true},
        {Pattern::Grid, 0, false},       {Pattern::Landscape, 1, true},       {Pattern::Portrait, 1, false},
        {Pattern::Checkers, 1, true},    {Pattern::Still, 1, false},          {Pattern::ZonePlate, 1, false},
        {Pattern::Landscape, 2, false},  {Pattern::Portrait, 2, true},        {Pattern::Sunset, 1, false},
        {Pattern::Still, 2, true},       {Pattern::ColourBars, 1, false},
    };
    int track = 1;
    int64_t date = 769'000'000;  // May 1994
    int i = 0;
    for (const Entry& e : entries) {
        // The blanks are tracks 12 and 23, and the last picture lands on track 31. Inserting
        // entries shifts which pictures follow a blank.
        if (i == 7 || i == 14)
            ++track;  // a blank track between pictures
        const Frame pic = makePicture(e.p, s, e.variant);
        if (e.frame) {
            d.recordFrame(track, pic, date);
            track += 2;
        } else {
            d.recordField(track, pic, date);
            track += 1;
        }
        // Seconds: three days plus a varying rest, so dates always rise and times of day differ.
        // After entry 1 the step is 3 days, 1 hour and 7 minutes.
        date += 86'400 * 3 + 3'600 * (i % 5) + 60 * 7 * i;
        ++i;
    }
    return d;
}

}  // namespace orv::sim
